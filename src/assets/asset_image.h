// The data image: every asset the demo uses, as fixed blocks that live for
// the whole run. The host fills `asset_image` before the demo starts (with
// the embedded default image, another asset folder, or a test's own data);
// the demo only ever reads it, except for the overlay textures, which start-up
// composes in place, and `work_palette`, rewritten every pass.
#pragma once

#include <stdint.h>

enum : uint32_t {
    TEXTURE_BYTES = 65536,  // 256 rows of 256 palette indices
    OVERLAY_COUNT = 4,
    GLYPH_SIZE = 36,  // a glyph slot is 36 x 36 bytes
    GLYPH_BYTES = GLYPH_SIZE * GLYPH_SIZE,
    GLYPH_COUNT = 26,                        // 'A'..'Z'; the 'Q' slot holds a question mark
    FONT_BYTES = GLYPH_BYTES * GLYPH_COUNT,  // 33,696
    PALETTE_BYTES = 768,                     // 256 colours x red, green, blue (0..63)
    MODULE_CAPACITY = 65535,                 // every offset into the module fits 16 bits
    SCRIPT_CAPACITY = 1024,                  // text_script bytes, after the leading 0
};

typedef uint8_t Texture[TEXTURE_BYTES];
typedef uint8_t Palette[PALETTE_BYTES];
typedef uint8_t Font[FONT_BYTES];

struct AssetImage {
    Texture background_texture;
    Texture overlay_textures[OVERLAY_COUNT];
    Font font;
    // The S3M file; module_length bytes of it are valid, the rest is 0.
    uint8_t module[MODULE_CAPACITY];
    uint16_t module_length;
    Palette source_palette;
    Palette flash_palette;
    Palette work_palette;
    // script[0] is the 0 byte that precedes the script; the script itself
    // starts at script[1] and runs for script_length bytes. The bytes after
    // it up to the capacity stay 0.
    uint8_t script[1 + SCRIPT_CAPACITY + 1];
    uint16_t script_length;
};

extern AssetImage asset_image;

// Puts `work_palette` into its initial state: all 0 except colour 255, which
// is white (63, 63, 63). The host calls this after filling the other blocks.
void reset_work_palette();
