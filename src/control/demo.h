// The demo's spine: start-up, the frame loop and the events that the music
// sends to it, shutdown. Owns VisualState, the TextCursor and the meaning of
// the event bits.
#pragma once

#include <stdint.h>

#include "assets/asset_image.h"

// Bits of PlayerState::event_mask, stored there by command X.
enum : uint8_t {
    EV_BEAT = 0x01,          // flash, jump to the next origin, step the zoom
    EV_NEXT_TEXTURE = 0x02,  // show the next of the four textures
    EV_GLYPH = 0x04,         // type one glyph of the script
    EV_PAGE = 0x08,          // freeze the picture and start a text page
    EV_RESUME = 0x10,        // let the rotozoomer paint over the text again
};

struct VisualState {
    uint8_t angle;            // 1/256 turn; += 12 every pass, wraps
    uint16_t zoom;            // texel distance between samples, 1/256 texel; 64..320
    int16_t zoom_step;        // +128 or -128
    uint16_t origin;          // texture coordinate of the centre, 1/256 texel, both axes
    uint16_t parity;          // which checkerboard half is drawn this pass
    uint8_t texture_counter;  // counts EV_NEXT_TEXTURE, wraps
    uint8_t* current_texture; // the texture the rotozoomer reads
    uint8_t* textures[OVERLAY_COUNT];
    uint8_t freeze;           // 1 while a text page is shown
    uint8_t glyph_request;    // 1 asks this pass to draw one glyph
    uint8_t quit;             // 1 ends the frame loop
};

struct TextCursor {
    uint16_t text_x;    // pixel column of the next glyph box
    uint16_t text_y;    // pixel row of the next glyph box
    uint16_t text_pos;  // index into asset_image.script (0 = the byte before the script)
};

extern VisualState visual_state;
extern TextCursor text_cursor;
// Index of the origin_table entry that the next EV_BEAT takes; wraps.
extern uint8_t origin_index;
// The palette that upload_palette sends this pass: work_palette or flash_palette.
extern const uint8_t* palette_source;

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
