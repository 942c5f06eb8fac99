#include "art.h"
#include "intmath.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace gen {

namespace {

constexpr int N = TEXTURE_SIZE;
constexpr uint8_t INK = 0x00;
constexpr uint8_t CLEAR = 0xFF;

// Smoothstep 3t^2 - 2t^3 with t and the result in 0..65536.
int64_t smooth(int64_t t) { return (t * t * (3 * 65536 - 2 * t)) >> 32; }

// Value noise on the torus: lattice cells of `cell` pixels (a power of two
// dividing 256), corner values from a hash, smoothstep blending. 0..65535.
int64_t value_noise(int x, int y, int cell, uint32_t seed)
{
    const int cells = N / cell;
    const int cx = x / cell, cy = y / cell;
    const int64_t tx = smooth(static_cast<int64_t>(x % cell) * 65536 / cell);
    const int64_t ty = smooth(static_cast<int64_t>(y % cell) * 65536 / cell);
    auto corner = [&](int i, int j) {
        return static_cast<int64_t>(
            hash3(static_cast<uint32_t>((cx + i) % cells), static_cast<uint32_t>((cy + j) % cells), seed) & 0xFFFF);
    };
    const int64_t top = corner(0, 0) + (((corner(1, 0) - corner(0, 0)) * tx) >> 16);
    const int64_t bottom = corner(0, 1) + (((corner(1, 1) - corner(0, 1)) * tx) >> 16);
    return top + (((bottom - top) * ty) >> 16);
}

// Octaves of value noise from 64-pixel cells down to 2-pixel cells; each
// octave weighs a little less than half the one above, so the large forms
// lead and the small ones only roughen them.
int64_t fractal(int x, int y, uint32_t seed)
{
    static constexpr int CELLS[6] = {64, 32, 16, 8, 4, 2};
    static constexpr int64_t WEIGHTS[6] = {64, 30, 14, 6, 3, 1};
    int64_t sum = 0;
    for (int k = 0; k < 6; ++k) {
        sum += value_noise(x, y, CELLS[k], seed + static_cast<uint32_t>(CELLS[k])) * WEIGHTS[k];
    }
    return sum;
}

int wrap(int v) { return ((v % N) + N) % N; }

// Signed distance from the tile centre on the torus, in -128..127.
int torus_delta(int v, int centre)
{
    int d = wrap(v - centre);
    return d >= N / 2 ? d - N : d;
}

// Nested squares round the centre, each turned 15 degrees against the one
// outside it and just touching it with its corners.
void nested_squares(uint8_t* out)
{
    // cos 15 + sin 15 = 1.2247: the inner square's half size is the outer's
    // divided by that. Half sizes in 1/16 pixel.
    constexpr uint32_t STEP = TURN * 15 / 360;
    std::vector<int64_t> half;
    for (int64_t h = 124 * 16; h > 6 * 16; h = div_round(h * 10000, 12247)) {
        half.push_back(h);
    }
    constexpr int64_t WIDTH = 48;  // 3 pixels
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const int64_t dx = torus_delta(x, 128) * 16 + 8;
            const int64_t dy = torus_delta(y, 128) * 16 + 8;
            uint8_t v = CLEAR;
            for (size_t k = 0; k < half.size(); ++k) {
                const uint32_t a = static_cast<uint32_t>(k) * STEP;
                const int64_t c = icos(a), s = isin(a);
                const int64_t u = (dx * c + dy * s) / 32767;
                const int64_t w = (-dx * s + dy * c) / 32767;
                const int64_t m = std::max(u < 0 ? -u : u, w < 0 ? -w : w);
                if (m <= half[k] && m > half[k] - WIDTH) {
                    v = INK;
                }
            }
            out[y * N + x] = v;
        }
    }
}

// Rings round the tile centre, and smaller ones round the tile corner,
// which the wrap joins into one set at the four corners.
void rings(uint8_t* out)
{
    constexpr int64_t PITCH = 14 * 16;
    constexpr int64_t WIDTH = 5 * 16;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            uint8_t v = CLEAR;
            const int centres[2][2] = {{128, 128}, {0, 0}};
            const int64_t limits[2] = {124 * 16, 54 * 16};
            for (int c = 0; c < 2; ++c) {
                const int64_t dx = torus_delta(x, centres[c][0]) * 16 + 8;
                const int64_t dy = torus_delta(y, centres[c][1]) * 16 + 8;
                const int64_t r = static_cast<int64_t>(isqrt(static_cast<uint64_t>(dx * dx + dy * dy)));
                if (r <= limits[c] && r >= 6 * 16 && (r + PITCH / 2) % PITCH < WIDTH) {
                    v = INK;
                }
            }
            out[y * N + x] = v;
        }
    }
}

// True when (px, py) lies inside the polygon, all in 1/16 pixel (even-odd).
bool inside(const std::vector<std::pair<int64_t, int64_t>>& poly, int64_t px, int64_t py)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi > py) != (yj > py)) {
            // x of the edge at py, compared without division.
            const int64_t lhs = (px - xi) * (yj - yi);
            const int64_t rhs = (xj - xi) * (py - yi);
            if ((yj - yi) > 0 ? lhs < rhs : lhs > rhs) {
                in = !in;
            }
        }
    }
    return in;
}

// An eight-rayed star whose rays reach a frame round the tile: between
// the rays lie eight windows, their edges roughened by noise.
void star_in_frame(uint8_t* out)
{
    std::vector<std::pair<int64_t, int64_t>> star;
    Rng rng(0x57A12);
    for (int k = 0; k < 16; ++k) {
        const uint32_t a = static_cast<uint32_t>(k) * (TURN / 16);
        // Rays reach past the frame's inner edge; the inner corners sit at 34 px.
        int64_t radius = (k % 2 == 0) ? ((k % 4 == 0) ? 150 : 212) : 34 + rng.range(-4, 4);
        radius *= 16;
        star.emplace_back(128 * 16 + radius * icos(a) / 32767, 128 * 16 + radius * isin(a) / 32767);
    }
    constexpr int FRAME = 9;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // The roughness: a small periodic displacement of the point tested.
            const int64_t jx = (value_noise(x, y, 8, 101) - 32768) * 5 * 16 / 65536 +
                               (value_noise(x, y, 2, 103) - 32768) * 2 * 16 / 65536;
            const int64_t jy = (value_noise(x, y, 8, 107) - 32768) * 5 * 16 / 65536 +
                               (value_noise(x, y, 2, 109) - 32768) * 2 * 16 / 65536;
            const int64_t px = x * 16 + 8 + jx, py = y * 16 + 8 + jy;
            const int64_t ex = std::min(px, N * 16 - px), ey = std::min(py, N * 16 - py);
            const bool frame = std::min(ex, ey) < FRAME * 16;
            out[y * N + x] = (frame || inside(star, px, py)) ? INK : CLEAR;
        }
    }
}

// A 4 x 4 grid of filled squares, one in the middle of each 64-pixel cell.
void square_grid(uint8_t* out)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const bool in_x = x % 64 >= 14 && x % 64 < 50;
            const bool in_y = y % 64 >= 14 && y % 64 < 50;
            out[y * N + x] = (in_x && in_y) ? INK : CLEAR;
        }
    }
}

}  // namespace

void make_background(uint8_t out[TEXTURE_BYTES])
{
    // Height: fractal noise, read through a slow periodic warp so the
    // clouds billow, plus a grain of single-pixel noise that mottles the
    // colour edges.
    std::vector<int64_t> height(TEXTURE_BYTES);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const int wx = static_cast<int>((value_noise(x, y, 128, 11) - 32768) * 12 / 65536);
            const int wy = static_cast<int>((value_noise(x, y, 128, 13) - 32768) * 12 / 65536);
            const int64_t grain =
                static_cast<int64_t>(hash3(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 17) & 0xFFFF);
            height[y * N + x] = fractal(wrap(x + wx), wrap(y + wy), 7) + grain * 2;
        }
    }
    // Spread linearly over the colours, between the heights that 1/2 % of
    // the picture lies below and above, so the rare extremes do not squeeze
    // the bands of the common middle.
    std::vector<int64_t> sorted = height;
    std::sort(sorted.begin(), sorted.end());
    const int64_t low = sorted[TEXTURE_BYTES / 200];
    const int64_t high = sorted[TEXTURE_BYTES - 1 - TEXTURE_BYTES / 200];
    for (int i = 0; i < TEXTURE_BYTES; ++i) {
        const int64_t h = std::clamp(height[i], low, high);
        out[i] = static_cast<uint8_t>(1 + (h - low) * 126 / (high - low));
    }
}

void make_overlay(int which, uint8_t out[TEXTURE_BYTES])
{
    switch (which) {
    case 0:
        nested_squares(out);
        break;
    case 1:
        rings(out);
        break;
    case 2:
        star_in_frame(out);
        break;
    case 3:
        square_grid(out);
        break;
    default:
        throw std::invalid_argument("no such overlay");
    }
}

}  // namespace gen
