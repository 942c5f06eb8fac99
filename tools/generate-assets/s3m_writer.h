// Writes a Scream Tracker 3 module with the file layout the demo's
// memory plan fixes: where each pattern starts and how long the file is.
#pragma once

#include "instruments.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace gen {

constexpr uint8_t NO_NOTE = 0xFF;   // the cell has no note part
constexpr uint8_t NOTE_CUT = 0xFE;  // S3M note cut (^^)
constexpr int CHANNELS = 4;
constexpr int ROWS = 64;

// S3M commands, numbered 1..26 for A..Z.
enum Command : uint8_t { CMD_NONE = 0, CMD_A = 1, CMD_D = 4, CMD_E = 5, CMD_X = 24 };

struct Cell {
    uint8_t note = NO_NOTE;  // octave << 4 | semitone, NOTE_CUT, or NO_NOTE
    uint8_t instrument = 0;  // 0: the channel's last
    int16_t volume = -1;     // 0..64, or -1 for none
    uint8_t command = CMD_NONE;
    uint8_t info = 0;
};

using Pattern = std::array<std::array<Cell, CHANNELS>, ROWS>;

// The packed rows: per row its entries, then 00h. No length word.
std::vector<uint8_t> pack_pattern(const Pattern& pattern);

struct ModuleFile {
    std::vector<uint8_t> orders;
    std::vector<Instrument> instruments;
    std::vector<std::optional<Pattern>> patterns;  // PatNum slots; empty = no data
    std::vector<uint16_t> pattern_paragraphs;      // file offset / 16 of each stored pattern
    uint8_t speed = 6;
    uint8_t tempo = 125;
    std::array<uint8_t, 32> channel_settings{};  // 255 = disabled
    std::array<uint8_t, 32> channel_pans{};      // 0..15, for the default pan table
    uint32_t file_size = 0;                      // the exact size to write
};

// Header, order list, parapointers and default pans; instrument headers
// from the next paragraph on; each stored pattern at its paragraph; the
// samples, each from a paragraph boundary, packed against the end of the
// file. Throws std::logic_error when the parts do not fit that plan.
std::vector<uint8_t> write_s3m(const ModuleFile& module);

}  // namespace gen
