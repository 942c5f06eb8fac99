// PNG files made in memory (libpng): the screenshots' encoding, shared by
// the program's outputs and by the page's studio, which saves the same
// bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

// An image of `height` rows of `bytes_per_row` each, 8-bit palette indices
// (`palette`: 256 red, green, blue) or, without one, 8-bit RGB, as the PNG
// file in `out`. Returns "" or libpng's fault.
std::string encode_png(int width, int height, const std::uint8_t* rows, std::size_t bytes_per_row,
                       const std::array<std::uint8_t, 768>* palette, std::vector<std::uint8_t>& out);

// The picture as the VGA holds it: 320 x 200 palette indices with the DAC's
// 256 colours as the PNG palette.
std::string encode_indexed_png(const Picture& picture, std::vector<std::uint8_t>& out);

// The picture scaled into a `size` frame at 4:3, as 8-bit RGB.
std::string encode_scaled_png(const Picture& picture, Size size, std::vector<std::uint8_t>& out);

}  // namespace app
