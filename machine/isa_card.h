// A card in the emulated PC's sound-card slot. The machine decodes the card's
// port window (base .. base+10Fh) and hands every access to the card as an
// offset from the base, together with the virtual time at which it happens.
// A card knows nothing about the host: no audio device, no files, no clock.
#pragma once

#include <cstdint>
#include <memory>

namespace machine {

// Virtual time in picoseconds since the machine was switched on.
using Picoseconds = std::uint64_t;

// A copy of a card's whole state at a moment, for going back to it.
struct CardState {
    virtual ~CardState() = default;
};

class IsaCard {
public:
    virtual ~IsaCard() = default;

    // A copy of the card's state, or none when the card cannot make one.
    virtual std::unique_ptr<CardState> save() const { return nullptr; }
    // Puts back a state this card saved. The output rendered but not yet
    // taken is dropped: what comes next begins at the restored moment.
    virtual void restore(const CardState& state) { (void)state; }
    // While quiet, the card keeps its voices moving as they would but makes
    // no output, for a run whose sound nobody takes.
    virtual void set_quiet(bool quiet) { (void)quiet; }

    virtual std::uint8_t read8(std::uint16_t offset, Picoseconds now) = 0;
    virtual void write8(std::uint16_t offset, std::uint8_t value, Picoseconds now) = 0;
    virtual void write16(std::uint16_t offset, std::uint16_t value, Picoseconds now) = 0;

    // The machine calls this when it is switched off, so that the card can
    // render its output up to that moment.
    virtual void finish(Picoseconds now) { (void)now; }
};

}  // namespace machine
