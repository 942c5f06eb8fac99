// The music player: module loader, timer interrupt and sequencing, row
// decoding and per-tick effects.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct PlayerState {
    uint8_t speed;        // ticks per row
    uint8_t tick;         // ticks since the last row
    uint8_t row_counter;  // row about to be played, counted from 1
    uint8_t order_index;  // position in the order list
    uint16_t read_pos;    // offset in the module of the next packed byte; 0 = no pattern data
    uint8_t event_mask;   // command X events for the frame loop
    // 1 once advance_row has met the end marker: from then on no pattern
    // data is decoded (play_row only clears the channels' effects).
    uint8_t song_ended;
};

extern PlayerState player_state;

// One record per channel; channel n plays on GF1 voice n.
struct ChannelState {
    uint8_t volume;        // 0..64, index into volume_table; channel 0's is the palette brightness
    uint16_t period;       // current period (S3M period / 4)
    uint16_t base_period;  // period before the last note; target of G, centre of H
    uint8_t instrument;    // instrument of the last note start, 0 = none
    int16_t step;          // slide amount per tick (D, E, F, G)
    uint8_t effect;        // this row's command number, 0 = none
    uint8_t memory;        // last non-zero information byte
    uint8_t vib_pos;       // 0..63
    uint8_t vib_speed;     // 0..15
    uint8_t vib_depth;     // 0..15
};

enum : uint8_t { CHANNEL_COUNT = 32, EFFECT_CHANNELS = 16 };

extern ChannelState channel_states[CHANNEL_COUNT];

// An S3M instrument header, the 80 bytes at its parapointer x 16, field by
// field in file order. The loader fills every byte, used or not.
struct InstrumentHeader {
    uint8_t type;             // 00h: 1 = sampled instrument
    uint8_t file_name[12];    // 01h
    uint8_t memseg_high;      // 0Dh: not read
    uint16_t memseg;          // 0Eh: sample data at memseg x 16 (16 bits)
    uint32_t length;          // 10h: sample bytes
    uint32_t loop_beg;        // 14h
    uint32_t loop_end;        // 18h: first byte after the loop
    uint8_t vol;              // 1Ch: default volume 0..64
    uint8_t reserved;         // 1Dh
    uint8_t pack;             // 1Eh
    uint8_t flags;            // 1Fh: bit 0 = looped sample
    uint32_t c2spd;           // 20h: sample rate of middle C
    uint8_t internal[12];     // 24h
    uint8_t sample_name[28];  // 30h
    uint8_t signature[4];     // 4Ch: "SCRS"
};

enum : uint8_t {
    INSTRUMENT_HEADER_BYTES = 80,
    INSTRUMENT_SAMPLED = 1,
    INSTRUMENT_FLAG_LOOP = 0x01,
    INSTRUMENT_SLOTS = 100,  // 1..99; slot 0 stays zero (Type 0, no sample)
    MAX_INSTRUMENT = 99,
    ORDER_CAPACITY = 255,  // order bytes the loader copies from the module
    PATTERN_SLOTS = 255,   // patterns 0..254
    ORDER_END = 0xFF,
};

static_assert(offsetof(InstrumentHeader, memseg) == 0x0E);
static_assert(offsetof(InstrumentHeader, length) == 0x10);
static_assert(offsetof(InstrumentHeader, vol) == 0x1C);
static_assert(offsetof(InstrumentHeader, flags) == 0x1F);
static_assert(offsetof(InstrumentHeader, c2spd) == 0x20);
static_assert(offsetof(InstrumentHeader, signature) == 0x4C);
static_assert(sizeof(InstrumentHeader) == INSTRUMENT_HEADER_BYTES);

// S3M header offsets read after loading.
enum : uint8_t {
    S3M_HEADER_BYTES = 0x60,
    S3M_INITIAL_SPEED = 0x31,
    S3M_CHANNEL_SETTINGS = 0x40,  // 32 bytes; low nibble = pan of the voice
};

// What load_module takes from the module. All zero until it runs.
struct SongTables {
    uint8_t header[S3M_HEADER_BYTES];
    // Entries 0..OrdNum - 1 as in the module. Every entry from OrdNum on,
    // entry 255 included, holds the end marker FFh, so an 8-bit order_index
    // always lands inside the list and a list without an end marker, or a
    // B target past it, ends the song.
    uint8_t orders[256];
    uint16_t instrument_paras[INSTRUMENT_SLOTS];
    uint16_t pattern_paras[PATTERN_SLOTS];
    InstrumentHeader instruments[INSTRUMENT_SLOTS];
    // Offset of pattern p's first packed byte (just past its length word);
    // 0 for a pattern without entries and for every p from PatNum on, and
    // always 0 in entry 255, so that any order byte indexes it safely. An
    // order naming a pattern whose entry is 0 plays 64 empty rows.
    uint32_t pattern_offsets[256];
    uint32_t sample_addrs[INSTRUMENT_SLOTS];  // GF1 DRAM address of instrument i's sample
    uint32_t dram_next;                       // next free DRAM address
};

extern SongTables song_tables;

// The entry being decoded; gf1_set_addresses takes its three addresses.
struct NoteScratch {
    uint8_t what;            // lead byte
    uint8_t channel;         // lead byte AND 1Fh
    uint8_t note;            // low nibble of the note byte
    uint8_t octave;          // high nibble of the note byte
    uint8_t instrument;      // the entry's instrument byte, or the channel's
    uint8_t volume_changed;  // 1: Current Volume must be rewritten
    uint8_t trigger;         // 0 nothing, 1 start a note, 2 stop the voice
    uint32_t start_addr;     // GF1 DRAM address the voice starts at
    uint32_t loop_addr;      // loop start
    uint32_t end_addr;       // end address
    uint8_t voice_mode;      // Voice Control to start with: 0 once, 8 loop, 2 stop
};

extern NoteScratch note_scratch;

enum : uint32_t {
    FREQUENCY_NUMERATOR = 96145,  // Frequency Control = 96145 / period
    GF1_DRAM_BYTES = 0x100000,    // the card decodes 20 address bits
};

extern const uint16_t volume_table[65];
extern const int16_t vibrato_table[64];

void load_module();
void upload_sample(uint16_t source, uint16_t count);
void start_music();
void stop_music();
void hook_timer();
void unhook_timer();
void timer_handler();
void advance_row();
void play_row();
void update_effects();

// Puts every player record back to its state at program start
// (player_reset_state calls timer_reset_state for the timer's records).
void player_reset_state();
void timer_reset_state();
