// A built DOS program with a data image laid in: its load image as the link
// wrote it, then the image's overlay (dos/overlay.h). The build makes the
// demo this way, and the host program's export makes the same from any fit
// asset folder, without the cross tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_image.h"

struct DosProgram {
    std::vector<uint8_t> bytes;  // the whole file
    // Conventional memory the program needs from its PSP on: below this
    // much in its block it says "not enough mem!".
    uint32_t memory_bytes = 0;
};

// The overlay that carries a record of `record_bytes` (the program's
// AssetImage): its header, with the checks, and its packed stream; and the
// slack that unpacking it in place needs beyond the record.
struct ImageOverlay {
    std::vector<uint8_t> bytes;
    uint32_t slack = 0;
};
ImageOverlay image_overlay(const uint8_t* record, uint32_t record_bytes);
// The overlay of a whole image, the one a DOS program carries.
ImageOverlay image_overlay(const AssetImage& image);

// Lays `image` into `program`, a DOS program of this build with or without
// an image of its own (which is dropped). Returns "" and fills `out`, or
// the fault in one line.
std::string lay_in_image(const std::vector<uint8_t>& program, const AssetImage& image, DosProgram& out);
