#include "app/session.h"
#include <vector>

#if __has_include("machine/gf1/gf1.h")
#include "machine/gf1/gf1.h"
#define ZANTO_HAVE_GF1 1
#endif

namespace app {

namespace {
// Until the synthesizer is in the tree, the slot holds a card that answers
// like sample memory and makes no sound.
class SilentCard final : public machine::IsaCard {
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

private:
    std::uint8_t reg_ = 0;
    std::uint32_t address_ = 0;
    std::vector<std::uint8_t> dram_ = std::vector<std::uint8_t>(1 << 20, 0);
};
} // namespace

std::unique_ptr<machine::IsaCard> make_sound_card()
{
#ifdef ZANTO_HAVE_GF1
    return std::make_unique<machine::Gf1>();
#else
    return std::make_unique<SilentCard>();
#endif
}

} // namespace app
