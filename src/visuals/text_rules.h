// The typing rules of the text script: what each byte does, and how the
// cursor moves past it. The text overlay types by them, the frame loop
// starts a page by them, and the asset preview draws the pages by them.
#pragma once

#include <stdint.h>

// Script bytes.
enum : uint8_t {
    PAGE_END = '$',
    SCRIPT_END = 'g',
    WORD_SPACE = ' ',
    HALF_SPACE = '_',
    NEW_LINE = '#',
    FIRST_LETTER = 'A',
    LAST_LETTER = 'Z',
};

enum : uint16_t {
    GLYPH_ADVANCE = 26,
    WORD_SPACE_WIDTH = 26,
    HALF_SPACE_WIDTH = 13,
    LINE_START = 4,  // the cursor's column at the start of a page and of a line
    PAGE_TOP = 4,    // the cursor's row at the start of a page
    LINE_ADVANCE = 32,
};

// Whether script byte `c` is a glyph: a letter of the font.
inline bool is_glyph_byte(uint8_t c) { return c >= FIRST_LETTER && c <= LAST_LETTER; }

// Moves the cursor past script byte `c` when it is a space, a half space or
// a line break; any other byte moves nothing here (a glyph moves it by
// GLYPH_ADVANCE once drawn).
inline void move_past_space(uint8_t c, uint16_t& x, uint16_t& y)
{
    if (c == WORD_SPACE) {
        x = static_cast<uint16_t>(x + WORD_SPACE_WIDTH);
    } else if (c == HALF_SPACE) {
        x = static_cast<uint16_t>(x + HALF_SPACE_WIDTH);
    } else if (c == NEW_LINE) {
        x = LINE_START;
        y = static_cast<uint16_t>(y + LINE_ADVANCE);
    }
}
