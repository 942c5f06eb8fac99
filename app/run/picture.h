// What the display shows during one refresh: the mode 13h picture as palette
// indices and the DAC's 256 colours. Text mode shows as a black screen: the
// machine keeps no character screen, and the demo prints through DOS.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "assets/dac_colour.h"
#include "machine/pc.h"

namespace app {

inline constexpr int SCREEN_W = 320;
inline constexpr int SCREEN_H = 200;

// A 6-bit DAC value as an 8-bit colour component of a picture: rounded to
// nearest (assets/dac_colour.h says why the asset files widen otherwise).
constexpr std::uint8_t dac_to_8bit(std::uint8_t value) { return dac_to_8bit_rounded(value); }

struct Picture {
    std::array<std::uint8_t, SCREEN_W * SCREEN_H> pixels{};
    std::array<std::uint8_t, 768> dac{};  // 6-bit red, green, blue per colour

    void assign(const machine::VideoFrame& frame)
    {
        if (frame.mode == 0x13) {
            std::copy(frame.pixels, frame.pixels + pixels.size(), pixels.begin());
            std::copy(frame.dac, frame.dac + dac.size(), dac.begin());
        } else {
            pixels.fill(0);
            dac.fill(0);
        }
    }

    // The palette as 8-bit red, green, blue.
    std::array<std::uint8_t, 768> palette() const
    {
        std::array<std::uint8_t, 768> rgb{};
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            rgb[i] = dac_to_8bit(dac[i]);
        }
        return rgb;
    }
};

}  // namespace app
