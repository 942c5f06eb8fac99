// A small program for the emulated PC that does what the host captures,
// without the demo: mode 13h, a palette through the DAC, one picture per
// refresh paced by the retrace bit, a looped tone on the card, and an exit
// through DOS.
#pragma once

#include <cstdint>
#include <functional>

#include "app/run/picture.h"

namespace synthetic {

struct Setup {
    int pictures = 35;  // pictures drawn before the exit
    bool tone = true;   // program the card's voice 0
    std::uint16_t card_base = 0x220;
};

// Picture k (k = 0, 1, ...) is drawn right after the program sees the k-th
// retrace begin, so it is on display from retrace k + 1 on. Its left half is
// colour picture_colour(k), its right half colour 255, and the pixel (0, 0)
// is colour 1.
std::uint8_t picture_colour(int k);
// The colour the program puts into DAC entry c (6-bit components).
void palette_entry(int c, std::uint8_t rgb[3]);

std::function<void()> program(const Setup& setup);

// The picture the display shows once picture k is up (k < 0: the mode
// 13h screen before the first picture, all colour 0).
app::Picture expected_picture(int k);

}  // namespace synthetic
