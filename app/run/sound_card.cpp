/*
 * Makes the GF1 card in two parts: the card itself, for the machine to own, and an adapter that
 * passes the host's audio calls on to it.
 */
#include "app/run/sound_card.h"

#include "machine/gf1/gf1.h"

namespace app {

namespace {

class Gf1Card final : public CardAudio {
public:
    explicit Gf1Card(machine::Gf1& gf1) : gf1_(gf1) {}
    unsigned rate() const override { return gf1_.output_rate(); }
    void render_until(machine::Picoseconds now) override { gf1_.render_until(now); }
    void drain(std::vector<std::int16_t>& out) override { gf1_.drain(out); }

private:
    // Not owned: the card must outlive this adapter.
    machine::Gf1& gf1_;
};

}  // namespace

SoundCard make_sound_card(machine::Gf1Seam seam)
{
    auto gf1 = std::make_unique<machine::Gf1>(seam);
    SoundCard result;
    result.adapter = std::make_unique<Gf1Card>(*gf1);
    result.audio = result.adapter.get();
    result.card = std::move(gf1);
    return result;
}

}  // namespace app
