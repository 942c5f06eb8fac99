// Drives a GF1 card through its ports the way the demo does, on a virtual
// clock that advances by one bus cycle per port access.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/gf1/gf1.h"

namespace gf1_test {

using machine::Picoseconds;

inline constexpr Picoseconds BUS_CYCLE = 1'000'000;  // 1 us per port access
inline constexpr Picoseconds DELAY = 7 * BUS_CYCLE;  // seven reads of port 300h

// Ports relative to the card's base.
inline constexpr std::uint16_t MIX_CONTROL = 0x000;
inline constexpr std::uint16_t VOICE_SELECT = 0x102;
inline constexpr std::uint16_t REGISTER_SELECT = 0x103;
inline constexpr std::uint16_t DATA_LOW = 0x104;
inline constexpr std::uint16_t DATA_HIGH = 0x105;
inline constexpr std::uint16_t DRAM_IO = 0x107;

// Voice Control values the demo writes.
inline constexpr std::uint8_t PLAY_ONCE = 0x00;
inline constexpr std::uint8_t STOP = 0x02;
inline constexpr std::uint8_t LOOP = 0x08;

// Current Volume: the card's top level, and the demo's values for channel
// volumes 16, 32 and 64.
inline constexpr std::uint16_t TOP_VOLUME = 0xFFF0;
inline constexpr std::uint16_t VOLUME_16 = 0xD1F1;
inline constexpr std::uint16_t VOLUME_32 = 0xE0F1;
inline constexpr std::uint16_t VOLUME_64 = 0xEFF1;

// Output of one sample unit (of 128) of a voice at top volume panned hard to
// one side: a full-scale voice at unity gain reaches half the range, 16384,
// so that the demo's four music channels fit at its loudest volume, one
// exponent step (half) below the top; top volume is 511/512 of unity.
inline constexpr double UNIT_AT_TOP = 16384.0 / 128.0 * 511.0 / 512.0;

struct Note {
    std::uint32_t current = 0;  // DRAM addresses
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t frequency = 1024;
    std::uint16_t volume = TOP_VOLUME;
    std::uint8_t pan = 0;
    std::uint8_t mode = LOOP;
};

class Driver {
public:
    explicit Driver(machine::Gf1Seam seam = machine::Gf1Seam::loop) : card(seam) {}

    machine::Gf1 card;
    Picoseconds now = 0;

    void out8(std::uint16_t port, std::uint8_t value)
    {
        card.write8(port, value, now);
        now += BUS_CYCLE;
    }
    void out16(std::uint16_t port, std::uint16_t value)
    {
        card.write16(port, value, now);
        now += BUS_CYCLE;
    }
    std::uint8_t in8(std::uint16_t port)
    {
        const std::uint8_t value = card.read8(port, now);
        now += BUS_CYCLE;
        return value;
    }
    void reg8(std::uint8_t reg, std::uint8_t value)
    {
        out8(REGISTER_SELECT, reg);
        out8(DATA_HIGH, value);
    }
    void reg16(std::uint8_t reg, std::uint16_t value)
    {
        out8(REGISTER_SELECT, reg);
        out16(DATA_LOW, value);
    }

    void set_dram_address(std::uint32_t address)
    {
        reg16(0x43, static_cast<std::uint16_t>(address));
        reg8(0x44, static_cast<std::uint8_t>(address >> 16));
    }
    void poke(std::uint32_t address, std::uint8_t value)
    {
        set_dram_address(address);
        out8(DRAM_IO, value);
    }
    std::uint8_t peek(std::uint32_t address)
    {
        set_dram_address(address);
        return in8(DRAM_IO);
    }
    void upload(std::uint32_t address, const std::vector<std::int8_t>& bytes)
    {
        for (std::int8_t b : bytes)
            poke(address++, static_cast<std::uint8_t>(b));
    }

    // The demo's card initialisation; `active_voices` CFh gives 16 voices.
    void init(std::uint8_t active_voices = 0xCF)
    {
        out8(MIX_CONTROL, 0x08);
        reg8(0x4C, 0x00);
        now += DELAY;
        reg8(0x4C, 0x01);
        now += DELAY;
        for (std::uint8_t reg : {0x41, 0x45, 0x49}) {
            reg8(reg, 0x00);
            now += DELAY;
        }
        reg8(0x0E, active_voices);
        now += DELAY;
        for (std::uint8_t v = 0; v < 32; ++v) {
            out8(VOICE_SELECT, v);
            now += DELAY;
            reg8(0x00, 0x03);
            for (std::uint8_t reg : {0x01, 0x02, 0x03, 0x04, 0x05})
                reg16(reg, 0);
            for (std::uint8_t reg : {0x06, 0x07, 0x08})
                reg8(reg, 0);
            reg8(0x0D, 0x03);
            reg16(0x09, 0);
            reg16(0x0A, 0);
            reg16(0x0B, 0);
            reg8(0x0C, 7);
        }
        reg8(0x4C, 0x07);
        now += DELAY;
    }

    void select(std::uint8_t voice) { out8(VOICE_SELECT, voice); }
    // The demo's repeated Voice Control write. It begins at the next frame
    // start when both writes would not fit in the current frame, so that a
    // voice starts in the frame in which play() begins.
    void set_mode(std::uint8_t mode)
    {
        const std::uint64_t frame = card.frame_at(now);
        if (card.frame_at(now + DELAY + 3 * BUS_CYCLE) != frame)
            now = card.frame_time(frame + 1);
        reg8(0x00, mode);
        now += DELAY;
        out8(DATA_HIGH, mode);
    }
    void set_address(std::uint8_t high_reg, std::uint32_t address)
    {
        reg16(high_reg, static_cast<std::uint16_t>(address >> 7));
        reg16(static_cast<std::uint8_t>(high_reg + 1), static_cast<std::uint16_t>((address & 0x7F) << 9));
    }
    // A note as the demo starts one: stop, addresses, volume, frequency,
    // pan, then the voice mode.
    void play_note(std::uint8_t voice, const Note& note)
    {
        select(voice);
        set_mode(STOP);
        set_address(0x0A, note.current);
        set_address(0x02, note.start);
        set_address(0x04, note.end);
        reg16(0x09, note.volume);
        reg16(0x01, note.frequency);
        reg8(0x0C, note.pan);
        set_mode(note.mode);
    }

    // Discards the output before the frame that `now` falls in, then returns
    // the next `frames` frames from that one on (interleaved left, right)
    // and moves `now` to the start of the frame after them.
    std::vector<std::int16_t> play(std::uint64_t frames)
    {
        card.render_until(now);
        std::vector<std::int16_t> out;
        card.drain(out);
        out.clear();
        now = card.frame_time(card.frame_at(now) + frames);
        card.render_until(now);
        card.drain(out);
        return out;
    }
};

inline std::vector<std::int16_t> side(const std::vector<std::int16_t>& frames, bool right)
{
    std::vector<std::int16_t> out;
    for (std::size_t i = right ? 1 : 0; i < frames.size(); i += 2)
        out.push_back(frames[i]);
    return out;
}

inline int peak(const std::vector<std::int16_t>& samples)
{
    int p = 0;
    for (std::int16_t s : samples)
        p = std::max(p, s < 0 ? -int{s} : int{s});
    return p;
}

}  // namespace gf1_test
