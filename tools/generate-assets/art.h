// The picture assets: palettes, textures, font and text script, each made
// by a fixed rule from integer math and fixed PRNG seeds.
#pragma once

#include <cstdint>
#include <string>

namespace gen {

constexpr int PALETTE_BYTES = 768;
constexpr int TEXTURE_SIZE = 256;
constexpr int TEXTURE_BYTES = TEXTURE_SIZE * TEXTURE_SIZE;
constexpr int GLYPH_SIZE = 36;
constexpr int GLYPH_COUNT = 26;
constexpr int GLYPH_BYTES = GLYPH_SIZE * GLYPH_SIZE;
constexpr int FONT_BYTES = GLYPH_BYTES * GLYPH_COUNT;

// Colour 0 black; 1..20 a grey ramp; 21..127 a walk through the colour cube
// on the levels 3, 15, 27, 39, 51, 63; 128..254 black; 255 white.
void make_source_palette(uint8_t out[PALETTE_BYTES]);
// Colours 0..254 grey at min(63, 2 x the source red), colour 255 black.
void make_flash_palette(const uint8_t source[PALETTE_BYTES], uint8_t out[PALETTE_BYTES]);

// A seamless cloud picture over colours 1..127.
void make_background(uint8_t out[TEXTURE_BYTES]);
// Overlay `which` (0..3): 0 where drawn (black), 0xFF where transparent.
void make_overlay(int which, uint8_t out[TEXTURE_BYTES]);

// 26 glyph slots, 0 clear and 0xFF ink.
void make_font(uint8_t out[FONT_BYTES]);

// The four pages of the text, 132 bytes.
std::string make_script();

}  // namespace gen
