// Screenshots as PNG files (libpng).
#pragma once

#include <cstdint>

#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

class OutputFile;

// The picture as the VGA holds it: 320 x 200 palette indices with the DAC's
// 256 colours as the PNG palette, into `file` (created). Throws Failure
// with one line naming the file.
void write_indexed_png(OutputFile& file, const Picture& picture);

// The picture scaled into a `size` frame at 4:3, as 8-bit RGB. Throws Failure.
void write_scaled_png(OutputFile& file, const Picture& picture, Size size);

// A frame of packed 8-bit red, green, blue rows as an RGB PNG. Throws Failure.
void write_rgb_png(OutputFile& file, Size size, const std::uint8_t* rgb);

}  // namespace app
