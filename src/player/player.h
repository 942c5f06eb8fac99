// The music player: module loader, timer interrupt and sequencing, row
// decoding and per-tick effects.
#pragma once

#include <stdint.h>

struct PlayerState {
    uint8_t speed;        // ticks per row
    uint8_t tick;         // ticks since the last row
    uint8_t row_counter;  // row about to be played, counted from 1
    uint8_t order_index;  // position in the order list
    uint16_t read_pos;    // offset in the module of the next packed byte
    uint8_t event_mask;   // command X events for the frame loop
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

extern ChannelState channel_states[32];

void load_module();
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
