// 8-bit colour components from a palette's 6-bit DAC values (0..63), by two
// rules, each kept for what depends on it. Both give 0 for 0 and 255 for
// 63; ten of the 64 values (11..15 and 48..52) come out one step apart.
// - Rounded to nearest, (v * 255 + 31) / 63: every picture the program
//   shows or writes (screenshots, videos, the window, the page, the sync
//   view's palette), whose bytes the runs' output hashes fix.
// - Bit replication, (v << 2) | (v >> 4): the palettes of the PNG files the
//   asset tools write (the shipped textures, their previews, the icons), so
//   that the shipped asset files stay as they are; reading a texture takes
//   its indices only.
// The demo itself uses neither: the DAC takes the 6-bit values.
#pragma once

#include <stdint.h>

inline constexpr uint8_t dac_to_8bit_rounded(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63); }

inline constexpr uint8_t dac_to_8bit_replicated(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
