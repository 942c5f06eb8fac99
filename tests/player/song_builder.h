// Small S3M modules and packed rows built inside the tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_image.h"

namespace player_test {

// S3M command number of a letter: A = 1 ... Z = 26.
constexpr std::uint8_t cmd(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }
// Note byte: octave in the high nibble, note 0..11 (or 14 cut, 15 stop) low.
constexpr std::uint8_t note(std::uint8_t octave, std::uint8_t n) { return static_cast<std::uint8_t>(octave << 4 | n); }

struct Entry {
    std::uint8_t channel = 0;
    std::optional<std::uint8_t> note_byte;
    std::uint8_t instrument = 0;
    std::optional<std::uint8_t> volume;
    std::optional<std::uint8_t> command;
    std::uint8_t info = 0;

    Entry& with_note(std::uint8_t n, std::uint8_t ins)
    {
        note_byte = n;
        instrument = ins;
        return *this;
    }
    Entry& with_volume(std::uint8_t v)
    {
        volume = v;
        return *this;
    }
    Entry& with_command(char letter, std::uint8_t i)
    {
        command = cmd(letter);
        info = i;
        return *this;
    }
    Entry& with_command_number(std::uint8_t c, std::uint8_t i)
    {
        command = c;
        info = i;
        return *this;
    }
};

inline Entry on(std::uint8_t channel) { return Entry{channel}; }

// One packed row: the entries in order, then the closing 00h.
inline std::vector<std::uint8_t> packed_row(const std::vector<Entry>& entries)
{
    std::vector<std::uint8_t> out;
    for (const Entry& e : entries) {
        std::uint8_t what = e.channel;
        if (e.note_byte)
            what |= 0x20;
        if (e.volume)
            what |= 0x40;
        if (e.command)
            what |= 0x80;
        out.push_back(what);
        if (e.note_byte) {
            out.push_back(*e.note_byte);
            out.push_back(e.instrument);
        }
        if (e.volume)
            out.push_back(*e.volume);
        if (e.command) {
            out.push_back(*e.command);
            out.push_back(e.info);
        }
    }
    out.push_back(0);
    return out;
}

struct InstrumentSpec {
    std::uint8_t type = 1;
    std::vector<std::uint8_t> sample;     // unsigned 8-bit, as in the file
    std::optional<std::uint32_t> length;  // default: the sample's size
    std::uint32_t loop_beg = 0;
    std::uint32_t loop_end = 0;
    std::uint8_t vol = 64;
    std::uint8_t flags = 0;
    std::uint32_t c2spd = 8363;
};

// Lays out a module as a tracker would: header, order list, parapointers,
// then paragraph-aligned instrument headers, patterns and samples.
struct SongBuilder {
    // Its first two bytes are the length word of every pattern with
    // parapointer 0.
    std::string title;
    std::uint8_t initial_speed = 6;
    std::uint8_t channel_settings[32] = {};
    std::vector<std::uint8_t> orders = {0, 0xFF};
    std::vector<InstrumentSpec> instruments;  // instrument 1 first
    // Each pattern's packed rows (without the length word); an empty one
    // gets parapointer 0.
    std::vector<std::vector<std::uint8_t>> patterns;

    // Where build() put things, as file offsets.
    std::vector<std::uint16_t> instrument_at, pattern_at, sample_at;

    std::vector<std::uint8_t> build()
    {
        std::vector<std::uint8_t> f(0x60, 0);
        std::memcpy(f.data(), title.data(), title.size() < 28 ? title.size() : 28);
        f[0x1C] = 0x1A;
        f[0x1D] = 16;
        put16(f, 0x20, static_cast<std::uint16_t>(orders.size()));
        put16(f, 0x22, static_cast<std::uint16_t>(instruments.size()));
        put16(f, 0x24, static_cast<std::uint16_t>(patterns.size()));
        std::memcpy(&f[0x2C], "SCRM", 4);
        f[0x31] = initial_speed;
        f[0x32] = 125;
        std::memcpy(&f[0x40], channel_settings, 32);
        // Grown first, then filled: GCC 12 misreads an insert at the end of a
        // vector this size as an overrun (-Warray-bounds).
        const std::size_t order_at = f.size();
        f.resize(order_at + orders.size());
        std::copy(orders.begin(), orders.end(), f.begin() + static_cast<std::ptrdiff_t>(order_at));
        const std::size_t ins_paras = f.size();
        f.resize(f.size() + 2 * instruments.size() + 2 * patterns.size());
        const std::size_t pat_paras = ins_paras + 2 * instruments.size();

        instrument_at.clear();
        pattern_at.clear();
        sample_at.clear();
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            align(f);
            instrument_at.push_back(static_cast<std::uint16_t>(f.size()));
            put16(f, ins_paras + 2 * i, static_cast<std::uint16_t>(f.size() >> 4));
            f.resize(f.size() + 80);
        }
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            if (patterns[p].empty()) {
                pattern_at.push_back(0);
                continue;
            }
            align(f);
            pattern_at.push_back(static_cast<std::uint16_t>(f.size()));
            put16(f, pat_paras + 2 * p, static_cast<std::uint16_t>(f.size() >> 4));
            const std::size_t at = f.size();
            f.resize(at + 2);
            put16(f, at, static_cast<std::uint16_t>(2 + patterns[p].size()));
            f.insert(f.end(), patterns[p].begin(), patterns[p].end());
        }
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            const InstrumentSpec& s = instruments[i];
            align(f);
            sample_at.push_back(static_cast<std::uint16_t>(f.size()));
            const std::size_t h = instrument_at[i];
            f[h] = s.type;
            std::memcpy(&f[h + 1], "sample.smp", 10);
            put16(f, h + 0x0E, static_cast<std::uint16_t>(f.size() >> 4));
            put32(f, h + 0x10, s.length.value_or(static_cast<std::uint32_t>(s.sample.size())));
            put32(f, h + 0x14, s.loop_beg);
            put32(f, h + 0x18, s.loop_end);
            f[h + 0x1C] = s.vol;
            f[h + 0x1F] = s.flags;
            put32(f, h + 0x20, s.c2spd);
            std::memcpy(&f[h + 0x4C], "SCRS", 4);
            f.insert(f.end(), s.sample.begin(), s.sample.end());
        }
        return f;
    }

    static void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v)
    {
        f[at] = static_cast<std::uint8_t>(v);
        f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
    {
        put16(f, at, static_cast<std::uint16_t>(v));
        put16(f, at + 2, static_cast<std::uint16_t>(v >> 16));
    }
    static void align(std::vector<std::uint8_t>& f) { f.resize((f.size() + 15) & ~std::size_t{15}); }
};

// Makes `image` the module; every byte of the block past it holds `fill`,
// so that a test can see whether anything was read beyond the image.
inline void install_module(const std::vector<std::uint8_t>& image, std::uint8_t fill = 0)
{
    std::memset(asset_image.module, fill, sizeof asset_image.module);
    std::memcpy(asset_image.module, image.data(), image.size());
    asset_image.module_length = static_cast<std::uint16_t>(image.size());
}

}  // namespace player_test
