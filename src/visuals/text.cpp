// The text overlay: the script typed onto the screen one glyph per request,
// in colour 255, over the rotozoomer's picture.
#include "assets/asset_image.h"
#include "platform/pc.h"
#include "visuals/text_rules.h"
#include "visuals/visual_state.h"
#include "visuals/visuals.h"

namespace {

const uint8_t INK = 0xFF;  // in the font, and the text's colour on the screen

// Only ink is written, so overlapping boxes keep each other's ink. Ink that
// would fall outside the 320 x 200 screen is dropped: past the right edge it
// would otherwise land on the next row, past the bottom outside the frame
// buffer.
void draw_glyph(uint8_t slot, uint16_t left, uint16_t top)
{
    const uint8_t* glyph = asset_image.font + uint32_t{slot} * GLYPH_BYTES;
    uint8_t* screen = frame_buffer();
    for (uint16_t k = 0; k < GLYPH_SIZE; ++k) {
        const uint32_t y = uint32_t{top} + k;
        if (y >= SCREEN_HEIGHT) {
            return;
        }
        for (uint16_t m = 0; m < GLYPH_SIZE; ++m) {
            const uint32_t x = uint32_t{left} + m;
            if (glyph[k * GLYPH_SIZE + m] == INK && x < SCREEN_WIDTH) {
                screen[y * SCREEN_WIDTH + x] = INK;
            }
        }
    }
}

}  // namespace

void draw_next_glyph()
{
    // The script runs from script[1] for script_length bytes; script[0] is
    // the byte before it, where text_pos rests until the first page starts.
    uint32_t script_end = 1 + uint32_t{asset_image.script_length};
    if (script_end > 1 + SCRIPT_CAPACITY) {
        script_end = 1 + SCRIPT_CAPACITY;
    }
    // A position past the script reads nothing: the request does nothing.
    while (text_cursor.text_pos < script_end) {
        const uint8_t c = asset_image.script[text_cursor.text_pos];
        if (c == PAGE_END) {
            return;  // stays on the "$" until the next page steps past it
        }
        if (c == SCRIPT_END) {
            visual_state.quit = 1;
            return;  // stays on the "g"
        }
        if (is_glyph_byte(c)) {
            draw_undrawn_passes();  // the ink goes over them
            draw_glyph(static_cast<uint8_t>(c - FIRST_LETTER), text_cursor.text_x, text_cursor.text_y);
            text_cursor.text_x = static_cast<uint16_t>(text_cursor.text_x + GLYPH_ADVANCE);
            ++text_cursor.text_pos;
            return;
        }
        // Spaces and line breaks move the cursor and go on to the next byte
        // in the same request. Any other byte, such as the 0 before the
        // script, has no meaning and is passed over the same way, moving
        // nothing.
        move_past_space(c, text_cursor.text_x, text_cursor.text_y);
        ++text_cursor.text_pos;
    }
}
