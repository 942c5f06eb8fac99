/*
 * Makes the card for the PC's slot together with the CardAudio through which its sound is pulled.
 * With ZANTO_HAVE_GF1 these are two objects, the synthesizer and an adapter that forwards to it;
 * without it, one SilentCard plays both parts.
 */
#include "app/sound_card.h"

#ifdef ZANTO_HAVE_GF1
#include "machine/gf1/gf1.h"
#endif

namespace app {

namespace {

#ifdef ZANTO_HAVE_GF1
// Holds only a reference: the synthesizer belongs to SoundCard::card and must outlive the
// adapter's use.
class Gf1Card final : public CardAudio {
public:
    explicit Gf1Card(machine::Gf1& gf1) : gf1_(gf1) {}
    unsigned rate() const override { return gf1_.output_rate(); }
    void render_until(machine::Picoseconds now) override { gf1_.render_until(now); }
    void drain(std::vector<std::int16_t>& out) override { gf1_.drain(out); }

private:
    machine::Gf1& gf1_;
};
#else
// Without the synthesizer the slot holds a card that answers like sample
// memory and plays silence at the card's power-on rate.
constexpr unsigned SILENT_RATE = 44100;

class SilentCard final : public machine::IsaCard, public CardAudio {
public:
    std::uint8_t read8(std::uint16_t offset, machine::Picoseconds) override
    {
        return offset == 0x107 ? dram_[address_ & 0xFFFFF] : 0xFF;
    }
    void write8(std::uint16_t offset, std::uint8_t value, machine::Picoseconds) override
    {
        if (offset == 0x103) {
            reg_ = value;
        } else if (offset == 0x105 && reg_ == 0x44) {
            // The address comes in two parts, each write keeping the other: 0x1234 to register
            // 0x43 and 0x02 to 0x44 give 0x21234.
            address_ = (address_ & 0xFFFF) | (std::uint32_t{value} << 16);
        } else if (offset == 0x107) {
            dram_[address_ & 0xFFFFF] = value;
        }
    }
    void write16(std::uint16_t offset, std::uint16_t value, machine::Picoseconds) override
    {
        if (offset == 0x104 && reg_ == 0x43) {
            address_ = (address_ & 0xF0000) | value;
        }
    }
    void finish(machine::Picoseconds now) override { render_until(now); }

    unsigned rate() const override { return SILENT_RATE; }
    void render_until(machine::Picoseconds now) override
    {
        // Counted from time zero, so rounding does not build up over calls. The product needs 128
        // bits: in 64 it would overflow after about 418 seconds.
        std::uint64_t frame = static_cast<std::uint64_t>(static_cast<unsigned __int128>(now) * SILENT_RATE /
                                                         1'000'000'000'000ull);
        if (frame > rendered_) {
            pending_ += frame - rendered_;
            rendered_ = frame;
        }
    }
    void drain(std::vector<std::int16_t>& out) override
    {
        // Two zero samples for each stereo frame, added after whatever `out` already holds.
        out.insert(out.end(), pending_ * 2, 0);
        pending_ = 0;
    }

private:
    std::uint8_t reg_ = 0;
    std::uint32_t address_ = 0;
    std::vector<std::uint8_t> dram_ = std::vector<std::uint8_t>(1 << 20, 0);
    std::uint64_t rendered_ = 0;
    std::uint64_t pending_ = 0;
};
#endif

} // namespace

SoundCard make_sound_card()
{
#ifdef ZANTO_HAVE_GF1
    auto gf1 = std::make_unique<machine::Gf1>();
    SoundCard result;
    result.adapter = std::make_unique<Gf1Card>(*gf1);
    // The plain pointer stays good after the moves, since moving a unique_ptr leaves the object
    // where it is.
    result.audio = result.adapter.get();
    result.card = std::move(gf1);
    return result;
#else
    auto card = std::make_unique<SilentCard>();
    SoundCard result;
    // Taken before the move empties `card`; result.card is the sole owner.
    result.audio = card.get();
    result.card = std::move(card);
    return result;
#endif
}

} // namespace app
