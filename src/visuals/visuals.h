// The picture: texture composition, the rotozoomer, the palette fade and
// upload, and the typed text.
#pragma once

#include <stdint.h>

#include "visuals/rotozoom_sweep.h"

// Fills every transparent (0xFF) byte of overlay texture `overlay`
// (0..3) with the background texture's byte at the same offset.
void compose_texture(uint8_t overlay);

// Draws the `parity` half of the screen from current_texture, angle, zoom
// and origin. With no display attached the pass is kept undrawn in its
// stead (see UndrawnPasses).
void draw_rotozoom();

// Draws the passes kept undrawn, oldest first, and forgets them: what the
// screen would hold had every pass been drawn. The text overlay calls it
// before it writes to the screen; the host calls it before it looks.
void draw_undrawn_passes();

// Recomputes work_palette from channel 0's volume and selects it.
void fade_palette();

// Waits for the start of a vertical retrace, then sends palette_source.
void upload_palette();

// Interprets the script from text_pos up to one glyph, a "$" or the "g".
void draw_next_glyph();

// The rotozoomer's passes made while no display was attached, at most one
// for each half of the screen: a pass covers its whole half and reads
// nothing of the screen, so only the latest of each half can still show.
struct UndrawnPasses {
    RotozoomPass pass[2];  // by parity
    uint8_t held;          // bit p: pass[p] waits to be drawn
    uint8_t latest;        // the parity kept last
};
extern UndrawnPasses undrawn_passes;

// A rotation table: one signed entry per 1/256 of a turn, in -256..256
// (256 stands for 1.0).
struct RotationTable {
    int16_t entry[256];
    constexpr int16_t operator[](uint8_t index) const { return entry[index]; }
};

// For index i and angle 2 pi i / 256: 256 sin, 256 cos and -256 cos, each
// rounded to the nearest integer.
extern const RotationTable sin_table;
extern const RotationTable cos_table;
extern const RotationTable neg_cos_table;

// The texture-coordinate steps of one rotozoomer pass, in 1/256 texel.
struct RotozoomSteps {
    int16_t du_dx;  // along a row, from one sample to the next
    int16_t dv_dx;
    int16_t du_dy;  // from one row to the next
    int16_t dv_dy;
};

// The steps for `angle` and `zoom`: each table entry times zoom, shifted
// right by 8 with rounding toward minus infinity, kept as a signed word.
RotozoomSteps rotozoom_steps(uint8_t angle, uint16_t zoom);
