// 8-bit indexed PNG files: the textures and the font as ordinary images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/dac_colour.h"

namespace assetio {

struct IndexedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;       // width * height palette indices, row-major
    std::vector<uint8_t> palette_rgb;  // 3 bytes per palette entry, 8 bits each
};

// The largest PNG file read; a texture's or the font's is far smaller.
inline constexpr size_t PNG_FILE_LIMIT = 32u << 20;

// What a PNG says beside its indices that the demo does not read.
struct PngNotes {
    bool transparency = false;  // a tRNS chunk: some palette entries are see-through
};

// Reads an indexed PNG from a regular file: 8 bits an index, or 1, 2 or 4
// widened to 8, interlaced or not; any other kind of PNG, greyscale too, is
// refused with a line naming what it holds. Returns "" on success, else the
// fault, without the file name.
std::string read_indexed_png(const std::filesystem::path& path, IndexedImage& image);
// The same for the bytes of a PNG file in memory; `notes`, when given,
// tells what else the file holds.
std::string decode_indexed_png(const uint8_t* bytes, size_t size, IndexedImage& image, PngNotes* notes = nullptr);

// 8-bit red, green, blue and alpha per pixel, row by row.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Any PNG as a viewer shows it: palette, grey or colour of 1 to 16 bits,
// interlaced or not, with its transparency (alpha or tRNS) as alpha.
// Returns "" or the fault, without the file name.
std::string decode_rgba_png(const uint8_t* bytes, size_t size, RgbaImage& image);

// The bytes of an 8-bit indexed PNG of `image`, which has a 256-entry
// palette. Returns "" or the fault.
std::string encode_indexed_png(const IndexedImage& image, std::vector<uint8_t>& bytes);
// Writes an 8-bit indexed PNG with a 256-entry palette. Returns "" or the fault.
// The bytes written depend only on the image (fixed settings, no time stamp).
std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image);

// A 6-bit DAC value widened to 8 bits for a PNG file's palette: by bit
// replication (assets/dac_colour.h says why the program's pictures round).
inline uint8_t dac_to_8bit(uint8_t v) { return dac_to_8bit_replicated(v); }

// `size` bytes of 6-bit DAC values (a palette) widened to 8 bits each, as
// an image's palette_rgb.
inline std::vector<uint8_t> dac_to_rgb(const uint8_t* dac, size_t size)
{
    std::vector<uint8_t> rgb(size);
    for (size_t i = 0; i < size; ++i) {
        rgb[i] = dac_to_8bit(dac[i]);
    }
    return rgb;
}

}  // namespace assetio
