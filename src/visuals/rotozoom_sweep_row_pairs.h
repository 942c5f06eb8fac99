// The sweep for any processor with 64-bit words: two sample rows at a time
// in the two halves of each word. It sits in a header so that only the
// builds whose sweep table names it compile it: x86-64, and any processor
// without a sweep of its own. The 386 has no 64-bit words, and the DOS
// program keeps every routine it links.
#pragma once

#include <stdint.h>

#include "visuals/rotozoom_sweep.h"

namespace row_pairs {

enum : uint16_t {
    // A row is drawn as three straight runs of 53 samples.
    SAMPLES_PER_RUN = 53,
    RUNS_PER_ROW = SAMPLES_PER_ROW / SAMPLES_PER_RUN,
};
static_assert(RUNS_PER_ROW * SAMPLES_PER_RUN == SAMPLES_PER_ROW, "runs cover a row exactly");
static_assert(SAMPLE_ROWS % 2 == 0, "rows are drawn in pairs");

// Two sample rows are drawn in one sweep: rows r and r + 1 take the same
// column step, so their coordinates travel together in the two 32-bit lanes
// of one 64-bit word (row r in the low lane). Each lane holds its 16-bit
// coordinate in its low half; the carries out of bit 15 collect in the high
// half, at most one per step, so over a row they never reach the next lane,
// and the masks below drop them. One addition thus steps a coordinate of
// both rows, and the texel offsets of both rows are formed at once.
struct SampleLanes {
    uint64_t u;
    uint64_t v;
    uint64_t du;
    uint64_t dv;
    const uint8_t* texture;
};

// Per lane: the row of the texel (the high byte of v, in place) and its
// column (the high byte of u, moved down into the low byte).
inline constexpr uint64_t V_HIGH_BYTES = 0x0000FF000000FF00;
inline constexpr uint64_t U_HIGH_BYTES_MOVED = 0x000000FF000000FF;

inline uint64_t pair_of(uint32_t low_lane, uint32_t high_lane)
{
    return uint64_t{static_cast<uint16_t>(low_lane)} | uint64_t{static_cast<uint16_t>(high_lane)} << 32;
}

// One sample of each of the two rows: step, read, and write each texel to
// its two diagonal pixels. No multiplication, division, clamp or bounds test:
// the 16-bit wrap and the 256 x 256 texture make every offset valid.
[[gnu::always_inline]] inline void draw_sample(SampleLanes& lanes, uint8_t* pixel)
{
    lanes.u += lanes.du;
    lanes.v += lanes.dv;
    const uint64_t offsets = (lanes.v & V_HIGH_BYTES) | ((lanes.u >> 8) & U_HIGH_BYTES_MOVED);
    const uint8_t upper = lanes.texture[static_cast<uint32_t>(offsets)];
    const uint8_t lower = lanes.texture[offsets >> 32];
    pixel[0] = upper;
    pixel[DIAGONAL] = upper;
    pixel[ROW_PITCH] = lower;
    pixel[ROW_PITCH + DIAGONAL] = lower;
}

// COUNT samples left to right, written out in full while compiling so that
// the pixel positions are constants and the run has no loop of its own.
template <uint16_t COUNT>
[[gnu::always_inline]] inline void draw_samples(SampleLanes& lanes, uint8_t* pixel)
{
    if constexpr (COUNT == 1) {
        draw_sample(lanes, pixel);
    } else {
        draw_samples<COUNT / 2>(lanes, pixel);
        draw_samples<COUNT - COUNT / 2>(lanes, pixel + 2 * (COUNT / 2));
    }
}

}  // namespace row_pairs

inline void sweep_in_row_pairs(const RotozoomPass& pass)
{
    using namespace row_pairs;
    SampleLanes lanes;
    lanes.texture = pass.texture;
    lanes.du = pair_of(pass.du_dx, pass.du_dx);
    lanes.dv = pair_of(pass.dv_dx, pass.dv_dx);
    uint32_t row_u = pass.u;
    uint32_t row_v = pass.v;
    uint8_t* row_pixels = pass.pixels;
    for (uint16_t row = 0; row < SAMPLE_ROWS; row += 2) {
        lanes.u = pair_of(row_u, row_u + pass.du_dy);
        lanes.v = pair_of(row_v, row_v + pass.dv_dy);
        uint8_t* pixel = row_pixels;
        for (uint16_t run = 0; run < RUNS_PER_ROW; ++run) {
            draw_samples<SAMPLES_PER_RUN>(lanes, pixel);
            pixel += 2 * SAMPLES_PER_RUN;
        }
        row_u += 2u * pass.du_dy;
        row_v += 2u * pass.dv_dy;
        row_pixels += 2 * ROW_PITCH;
    }
}
