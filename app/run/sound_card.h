// The card for the emulated PC's sound-card slot, and the side of it the
// host pulls the sound from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/gf1/gf1.h"
#include "machine/isa_card.h"

namespace app {

class CardAudio {
public:
    virtual ~CardAudio() = default;
    // Output rate in Hz for the card's registers in force.
    virtual unsigned rate() const = 0;
    // Renders the output up to virtual time `now`.
    virtual void render_until(machine::Picoseconds now) = 0;
    // Appends what was rendered since the last drain (left, right
    // interleaved) and forgets it.
    virtual void drain(std::vector<std::int16_t>& out) = 0;
};

struct SoundCard {
    std::unique_ptr<machine::IsaCard> card;
    std::unique_ptr<CardAudio> adapter;  // when the output side is not the card itself
    CardAudio* audio = nullptr;          // the card's output side
};

// The GF1 synthesizer, blending a loop's last interval as `seam` says.
SoundCard make_sound_card(machine::Gf1Seam seam);

}  // namespace app
