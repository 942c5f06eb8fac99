// The records the frame loop drives the picture with and the drawing reads:
// the rotozoomer's and the text's state and the palette sent this pass.
// The frame loop (control/) sets them from the events; the visuals read and
// advance them.
#pragma once

#include <stdint.h>

#include "assets/asset_image.h"

struct VisualState {
    uint8_t angle;             // 1/256 turn; += 12 every pass, wraps
    uint16_t zoom;             // texel distance between samples, 1/256 texel; 64..320
    int16_t zoom_step;         // +128 or -128
    uint16_t origin;           // texture coordinate of the centre, 1/256 texel, both axes
    uint16_t parity;           // which checkerboard half is drawn this pass
    uint8_t texture_counter;   // counts EV_NEXT_TEXTURE, wraps
    uint8_t* current_texture;  // the texture the rotozoomer reads
    uint8_t* textures[OVERLAY_COUNT];
    uint8_t freeze;         // 1 while a text page is shown
    uint8_t glyph_request;  // 1 asks this pass to draw one glyph
    uint8_t quit;           // 1 ends the frame loop
};

struct TextCursor {
    uint16_t text_x;    // pixel column of the next glyph box
    uint16_t text_y;    // pixel row of the next glyph box
    uint16_t text_pos;  // index into asset_image.script (0 = the byte before the script)
};

extern VisualState visual_state;
extern TextCursor text_cursor;
// The palette that upload_palette sends this pass: work_palette or flash_palette.
extern const uint8_t* palette_source;
