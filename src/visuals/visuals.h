// The picture: texture composition, the rotozoomer, the palette fade and
// upload, and the typed text.
#pragma once

#include <stdint.h>

// Fills every transparent (0xFF) byte of overlay texture `overlay`
// (0..3) with the background texture's byte at the same offset.
void compose_texture(uint8_t overlay);

// Draws the `parity` half of the screen from current_texture, angle, zoom
// and origin.
void draw_rotozoom();

// Recomputes work_palette from channel 0's volume and selects it.
void fade_palette();

// Waits for the start of a vertical retrace, then sends palette_source.
void upload_palette();

// Interprets the script from text_pos up to one glyph, a "$" or the "g".
void draw_next_glyph();
