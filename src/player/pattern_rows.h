// Packed pattern rows, read the one way the player reads them. The player
// decodes them at row time; the host's sync probe and the asset checks read
// the same rows through this header, so that the three never disagree about
// what an entry holds. With them: the period table and the period of a note
// for an instrument's C2Spd, and the names of command X's event bits.
//
// A row is a run of entries closed by one byte 00h. An entry is a non-zero
// lead byte (the channel in bits 0..4) followed, in this order, by a note
// and an instrument byte, a volume byte, and a command and an information
// byte, each only when the lead byte's bit for it is set.
#pragma once

#include <stdint.h>

// The lead byte's fields.
enum : uint8_t {
    ENTRY_CHANNEL = 0x1F,  // channel 0..31
    ENTRY_NOTE = 0x20,     // a note byte and an instrument byte follow
    ENTRY_VOLUME = 0x40,   // a volume byte follows
    ENTRY_COMMAND = 0x80,  // a command byte and an information byte follow
};

// The note byte's low nibble; its high nibble is the octave.
enum : uint8_t {
    LAST_NOTE = 11,  // 0..11 name C..B
    NOTE_CUT = 14,   // S3M's FEh: the volume falls to 0, the voice runs on
    NOTE_STOP = 15,  // S3M's FFh: the voice stops
};

// The commands, numbered 1..26 for A..Z, that act at row time.
enum : uint8_t {
    CMD_SET_SPEED = 0x01,      // A
    CMD_JUMP_TO_ORDER = 0x02,  // B
    CMD_PATTERN_BREAK = 0x03,  // C
    CMD_VOLUME_SLIDE = 0x04,   // D
    CMD_PORTA_DOWN = 0x05,     // E
    CMD_PORTA_UP = 0x06,       // F
    CMD_TONE_PORTA = 0x07,     // G
    CMD_VIBRATO = 0x08,        // H
    CMD_SAMPLE_OFFSET = 0x0F,  // O
    CMD_SPECIAL = 0x13,        // S: only its low nibble, as the pan
    CMD_DEMO_EVENT = 0x18,     // X: the information goes to the frame loop
};

// One entry as stored. The parts its lead byte does not carry read 0.
struct PatternEntry {
    uint8_t what;        // the lead byte, never 0
    uint8_t channel;     // what AND ENTRY_CHANNEL
    uint8_t note;        // octave in the high nibble, note in the low one
    uint8_t instrument;  // 0 = none
    uint8_t volume;
    uint8_t command;
    uint8_t info;  // 0 stands for the channel's last non-zero one
};

// A place in packed pattern data. Only bytes 0..end - 1 of `bytes` are
// ever read: at or past `end` every byte reads as 00h and `pos` stays at
// `end`, so a row that runs into the end closes there. `overrun` becomes 1
// when that happens, for whoever must tell a cut-short row from a whole one.
struct PatternReader {
    const uint8_t* bytes;
    uint16_t end;
    uint16_t pos;
    uint8_t overrun;
};

inline uint8_t next_pattern_byte(PatternReader& r)
{
    if (r.pos >= r.end) {
        r.overrun = 1;
        return 0;
    }
    return r.bytes[r.pos++];
}

// Reads the entry at `r.pos` into `e` and returns its lead byte, or reads
// the row's closing 00h and returns 0 (leaving `e` as it was).
inline uint8_t read_pattern_entry(PatternReader& r, PatternEntry& e)
{
    const uint8_t what = next_pattern_byte(r);
    if (what == 0) {
        return 0;
    }
    e.what = what;
    e.channel = static_cast<uint8_t>(what & ENTRY_CHANNEL);
    e.note = 0;
    e.instrument = 0;
    e.volume = 0;
    e.command = 0;
    e.info = 0;
    if (what & ENTRY_NOTE) {
        e.note = next_pattern_byte(r);
        e.instrument = next_pattern_byte(r);
    }
    if (what & ENTRY_VOLUME) {
        e.volume = next_pattern_byte(r);
    }
    if (what & ENTRY_COMMAND) {
        e.command = next_pattern_byte(r);
        e.info = next_pattern_byte(r);
    }
    return what;
}

// The S3M format's own octave-0 periods for C..B, falling by about a
// semitone (2^(1/12)) per note as tracker tables round them; a note in
// octave o takes the entry shifted right by o.
inline constexpr uint16_t period_table[LAST_NOTE + 1] = {1712, 1616, 1524, 1440, 1356, 1280,
                                                         1208, 1140, 1076, 1016, 960,  907};

// 8363 x 16: with C2Spd 8363 a note's period is exactly 4 x p.
inline constexpr uint32_t PERIOD_NUMERATOR = 133808;

// The period (S3M period / 4) of `note_byte` played by an instrument of
// `c2spd`: (p x 133808 / C2Spd) >> 2, with p the period_table entry of the
// low nibble shifted right by the high nibble. The product fits 32 bits (at
// most 1712 x 133808); the result is not yet limited to 16 bits. A C2Spd of
// 0 counts as 1; a low nibble past LAST_NOTE names no pitch and gives 0.
inline uint32_t note_period(uint8_t note_byte, uint32_t c2spd)
{
    const uint8_t note = static_cast<uint8_t>(note_byte & 0x0F);
    if (note > LAST_NOTE) {
        return 0;
    }
    const uint32_t p = static_cast<uint16_t>(period_table[note] >> (note_byte >> 4));
    return (p * PERIOD_NUMERATOR / (c2spd != 0 ? c2spd : 1)) >> 2;
}
