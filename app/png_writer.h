// Screenshots as PNG files (libpng).
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/picture.h"
#include "app/scaler.h"

namespace app {

// The picture as the VGA holds it: 320 x 200 palette indices with the DAC's
// 256 colours as the PNG palette. Throws Failure.
void write_indexed_png(const std::filesystem::path& file, const Picture& picture);

// The picture scaled into a `size` frame at 4:3, as 8-bit RGB. Throws Failure.
void write_scaled_png(const std::filesystem::path& file, const Picture& picture, Size size);

// A frame of packed 8-bit red, green, blue rows as an RGB PNG. Throws Failure.
void write_rgb_png(const std::filesystem::path& file, Size size, const std::uint8_t* rgb);

} // namespace app
