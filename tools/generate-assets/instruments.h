// The module's 19 instrument slots and their synthesised samples.
#pragma once

#include <cstdint>
#include <vector>

namespace gen {

struct Instrument {
    bool has_sample = false;    // Type 1; otherwise the slot is empty (Type 0)
    std::vector<uint8_t> data;  // unsigned 8-bit samples
    bool looped = false;
    uint32_t loop_begin = 0;  // first byte of the loop
    uint32_t loop_end = 0;    // first byte after the loop
    uint8_t volume = 64;
    uint32_t c2spd = 8363;  // the rate that plays note C-4 at middle C
};

// Instrument numbers of the song (1-based, as the patterns name them).
enum InstrumentNumber : uint8_t {
    KICK = 1,
    PAD = 3,
    SNARE = 4,
    CLOSED_HAT = 5,
    BASS = 6,
    OPEN_HAT = 7,
    CLAP = 8,
    BLOCK = 9,
    LOW_TOM = 10,
    HIGH_TOM = 11,
    PLUCK = 12,
    STAB = 13,
    SHAKER = 14,
    LEAD = 17,
    TICK = 19,
    INSTRUMENT_SLOTS = 19,
};

// Slot i - 1 holds instrument i.
std::vector<Instrument> make_instruments();

}  // namespace gen
