// 8-bit indexed PNG files: the textures and the font as ordinary images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace assetio {

struct IndexedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;       // width * height palette indices, row-major
    std::vector<uint8_t> palette_rgb;  // 3 bytes per palette entry, 8 bits each
};

// The largest PNG file read; a texture's or the font's is far smaller.
inline constexpr size_t PNG_FILE_LIMIT = 32u << 20;

// Reads an 8-bit indexed PNG from a regular file; any other kind of PNG,
// greyscale too, is refused. Returns "" on success, else the fault, without
// the file name.
std::string read_indexed_png(const std::filesystem::path& path, IndexedImage& image);
// The same for the bytes of a PNG file in memory.
std::string decode_indexed_png(const uint8_t* bytes, size_t size, IndexedImage& image);

// The bytes of an 8-bit indexed PNG of `image`, which has a 256-entry
// palette. Returns "" or the fault.
std::string encode_indexed_png(const IndexedImage& image, std::vector<uint8_t>& bytes);
// Writes an 8-bit indexed PNG with a 256-entry palette. Returns "" or the fault.
// The bytes written depend only on the image (fixed settings, no time stamp).
std::string write_indexed_png(const std::filesystem::path& path, const IndexedImage& image);

// A 6-bit DAC value widened to 8 bits, 63 -> 255: (v << 2) | (v >> 4).
inline uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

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

} // namespace assetio
