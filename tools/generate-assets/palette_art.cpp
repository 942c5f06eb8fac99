#include "art.h"

#include <stdexcept>
#include <vector>

namespace gen {

namespace {

// The grey ramp of colours 1..20.
constexpr uint8_t GREY_RAMP[20] = {16, 18, 20, 22, 24, 26, 28, 30, 33, 35, 37, 39, 41, 43, 45, 47, 49, 53, 57, 61};

// Level k of the colour cube is 3 + 12k: 3, 15, 27, 39, 51, 63.
struct Levels {
    int r, g, b;
};

// Waypoints of the walk through the colour cube. Between two waypoints the
// walk steps one level at a time, red first, then green, then blue, so
// neighbouring colours differ in one component by one level: the cloud
// picture, which maps its height to the colour number, shades smoothly.
constexpr Levels WALK[] = {
    {4, 4, 5}, {2, 3, 5}, {2, 5, 5}, {4, 5, 3}, {5, 5, 3}, {5, 3, 2}, {5, 2, 4}, {4, 2, 5}, {2, 1, 3},
    {1, 1, 2}, {1, 3, 2}, {2, 4, 2}, {3, 4, 1}, {5, 4, 2}, {5, 5, 4}, {3, 4, 5}, {1, 2, 4}, {0, 1, 3},
    {1, 0, 2}, {3, 1, 2}, {4, 2, 1}, {5, 3, 1}, {4, 4, 3}, {2, 3, 3}, {1, 2, 3}, {3, 2, 4}, {5, 3, 5},
    {5, 4, 4}, {3, 5, 4}, {1, 4, 3}, {0, 2, 2}, {2, 2, 1}, {4, 3, 3}, {5, 4, 5}, {4, 5, 5}, {2, 4, 4},
};

constexpr int WALK_COLOURS = 107;  // colours 21..127

std::vector<Levels> walk_colours()
{
    std::vector<Levels> out;
    Levels at = WALK[0];
    out.push_back(at);
    for (const Levels& to : WALK) {
        while (at.r != to.r || at.g != to.g || at.b != to.b) {
            if (at.r != to.r) {
                at.r += at.r < to.r ? 1 : -1;
            } else if (at.g != to.g) {
                at.g += at.g < to.g ? 1 : -1;
            } else {
                at.b += at.b < to.b ? 1 : -1;
            }
            out.push_back(at);
        }
    }
    if (out.size() < WALK_COLOURS) {
        throw std::logic_error("colour walk too short");
    }
    out.resize(WALK_COLOURS);
    return out;
}

uint8_t level(int k) { return static_cast<uint8_t>(3 + 12 * k); }

}  // namespace

void make_source_palette(uint8_t out[PALETTE_BYTES])
{
    for (int i = 0; i < PALETTE_BYTES; ++i) {
        out[i] = 0;
    }
    for (int i = 0; i < 20; ++i) {
        for (int c = 0; c < 3; ++c) {
            out[3 * (1 + i) + c] = GREY_RAMP[i];
        }
    }
    const std::vector<Levels> walk = walk_colours();
    for (int i = 0; i < WALK_COLOURS; ++i) {
        out[3 * (21 + i) + 0] = level(walk[i].r);
        out[3 * (21 + i) + 1] = level(walk[i].g);
        out[3 * (21 + i) + 2] = level(walk[i].b);
    }
    out[765] = out[766] = out[767] = 63;
}

void make_flash_palette(const uint8_t source[PALETTE_BYTES], uint8_t out[PALETTE_BYTES])
{
    for (int colour = 0; colour < 255; ++colour) {
        int grey = 2 * source[3 * colour];
        if (grey > 63) {
            grey = 63;
        }
        for (int c = 0; c < 3; ++c) {
            out[3 * colour + c] = static_cast<uint8_t>(grey);
        }
    }
    out[765] = out[766] = out[767] = 0;
}

}  // namespace gen
