// The demo's spine: start-up, the frame loop and the events that the music
// sends to it, shutdown. Owns the meaning of the event bits (control/events.h);
// the records it drives the picture with are the visuals'
// (visuals/visual_state.h).
#pragma once

#include <stdint.h>

#include "assets/asset_image.h"
#include "control/events.h"
#include "visuals/visual_state.h"

// Index of the origin_table entry that the next EV_BEAT takes; wraps.
extern uint8_t origin_index;

// Passes of the frame loop so far, for the host's report.
extern uint32_t frame_passes;

// 256 distinct signed values spread over the 16-bit range.
extern const int16_t origin_table[256];

// The program's entry. Never returns: every way out ends through dos_exit.
[[noreturn]] void demo_main();

// One pass of the frame loop: one picture, and the events that came with it.
void frame_pass();

// Acts on event_mask and clears it, with interrupts disabled throughout.
void apply_events();

// Puts every fixed record of the demo (all subsystems) into its state at
// program start, so the host can run the demo more than once in a process.
void demo_reset_state();
