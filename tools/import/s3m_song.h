// A Scream Tracker 3 module as a tracker reads it: the header's settings,
// the order list, every instrument with its sample as signed 16-bit mono
// frames, every pattern as 64 rows of 32 cells. The importers change a
// song in this form and write it back in the layout the demo reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace importer {

inline constexpr int ROWS = 64;
inline constexpr int CHANNELS = 32;
inline constexpr uint8_t ORDER_END = 0xFF;
inline constexpr uint8_t ORDER_SKIP = 0xFE;

struct Cell {
    int16_t note = -1;       // the note byte, or -1 for no note part
    uint8_t instrument = 0;  // with the note part; 0 = none
    int16_t volume = -1;     // the volume byte, or -1 for none
    uint8_t command = 0;     // 1..26 for A..Z, or 0 for none
    uint8_t info = 0;
    bool empty() const { return note < 0 && volume < 0 && command == 0; }
};

using Row = std::array<Cell, CHANNELS>;
using Pattern = std::array<Row, ROWS>;

struct Instrument {
    uint8_t type = 0;  // 1 = sampled; 0 = empty; 2 and more: AdLib
    std::array<uint8_t, 12> file_name{};
    std::array<uint8_t, 28> name{};
    uint8_t volume = 64;
    bool looped = false;
    uint32_t loop_begin = 0;
    uint32_t loop_end = 0;
    uint32_t c2spd = 8363;
    bool sixteen_bit = false;  // as the file stored it
    bool stereo = false;
    std::vector<int16_t> frames;  // mono, signed 16-bit
};

struct Song {
    std::array<uint8_t, 28> title{};
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t global_volume = 64;
    uint8_t master = 0xB0;                     // bit 7: stereo; the rest the master volume
    bool signed_samples = false;               // Ffi 1
    std::array<uint8_t, CHANNELS> settings{};  // 0..7 left, 8..15 right, 16.. AdLib, 255 off
    std::array<int8_t, CHANNELS> pans{};       // 0..15 from the default pan table, or -1
    std::vector<uint8_t> orders;
    std::vector<Instrument> instruments;           // instrument i is [i - 1]
    std::vector<std::optional<Pattern>> patterns;  // none: no stored data
};

// Reads an S3M file with the file's own 32-bit offsets, each pattern's
// rows up to 64 row ends whatever its stored length says. Returns "" or
// one line naming what makes the file unreadable (without the file's
// name); what is only cut short (a sample or a pattern past the end) is
// read as far as it goes and counted in `cut`.
std::string read_s3m(const uint8_t* data, size_t size, Song& song, std::vector<std::string>* cut = nullptr);

// The file of `song` in the demo's layout: 8-bit unsigned mono samples,
// every pattern with its true stored length (empty patterns share one of
// 64 empty rows), the order list ending in an end marker, a default pan
// table matching the channel settings. Throws std::length_error when it
// takes more than 65,535 bytes.
std::vector<uint8_t> write_s3m(const Song& song);

// The size write_s3m would give, without writing.
size_t s3m_size(const Song& song);

// A signed 16-bit frame as an unsigned 8-bit sample byte, rounded.
uint8_t to_unsigned_8bit(int16_t frame);

}  // namespace importer
