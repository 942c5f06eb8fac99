// Any picture a maker has (PNG of every kind, JPEG) made into a texture
// the demo reads: 256 x 256 indices into the folder's source palette; and a
// source palette made from a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assetio/png_io.h"

namespace importer {

// 8-bit red, green, blue and alpha per pixel, row by row.
using Picture = assetio::RgbaImage;

// Reads a PNG as a viewer shows it (palette, grey or colour, 1 to 16 bits,
// interlaced or not, transparency from alpha or tRNS) or a JPEG (built with
// JPEG support). Returns "" or the fault, without the file's name.
std::string read_picture(const uint8_t* bytes, size_t size, Picture& picture);

// Which texture a picture becomes: the background has no transparent
// index (a transparent pixel shows over black); an overlay's transparent
// pixels take index 255, which start-up fills from the background.
enum class TextureRole { background, overlay };

struct PictureOptions {
    bool dither = false;  // an 8 x 8 ordered dither before the nearest colour
};

// `picture` scaled to 256 x 256 (each texel the mean of the pixels it
// covers, by area) and mapped onto `source_palette` (768 bytes of 6-bit
// DAC values): each texel the nearest of colours 0..254 (255 is the
// text's), an overlay's transparent ones 255. The image's palette is the
// source palette widened, as the folder's PNGs hold it.
assetio::IndexedImage map_picture(const Picture& picture, const uint8_t* source_palette, TextureRole role,
                                  const PictureOptions& options);

// The 255 colours that serve `picture` best (each the mean of one box of a
// median cut of its opaque pixels), as 768 bytes of 6-bit DAC values, with
// colour 255 white for the text; unused entries black.
std::vector<uint8_t> make_palette(const Picture& picture);

}  // namespace importer
