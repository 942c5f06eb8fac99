// The rotozoomer: the current texture, turned by angle, scaled by zoom and
// centred on origin, sampled on a 159 x 100 grid and written as one
// checkerboard half of the screen per pass.
#include "control/demo.h"
#include "platform/pc.h"
#include "visuals/visuals.h"

namespace {

enum : uint16_t {
    SAMPLES_PER_ROW = 159,
    SAMPLE_ROWS = 100,
    // Sample 79 of row 50 shows the texture point (origin, origin). A row
    // starts 80 column steps before that point, since every sample steps
    // before it reads, and row 0 lies 50 row steps above it.
    LEAD_IN_STEPS = 80,
    ROWS_ABOVE_CENTRE = 50,
    ROW_PITCH = 2 * SCREEN_WIDTH,  // a sample row covers two screen rows
    // A sample's second pixel: one row down and one column right.
    DIAGONAL = SCREEN_WIDTH + 1,
};

#if defined(__i386__)

// The 386 sweep (any 32-bit x86 build, the real-mode one among them, where
// 64-bit words would take register pairs): one sample row at a time, in
// registers, with three instructions stepping a sample. ECX holds v in its
// low 16 bits (the texel row is then CH) and the fraction of u in its top
// byte; BL holds the texel column and the upper half of EBX is 0. One 32-bit
// addition steps both: v's 16-bit sum wraps into the byte above it, which
// starts each row at 0 and takes at most one carry per sample, so it never
// reaches u's fraction, whose own carry comes out in the carry flag and goes
// into the column with ADC. CH copied into BH then makes BX the texel's
// offset. The row is written out in full while assembling (.rept), so every
// pixel position is a constant displacement.
//   coords: u's fraction << 24 | v      column: u's texel column
//   step:   du's fraction << 24 | dv    column_step: du's integer byte << 8
[[gnu::always_inline]] inline void draw_sample_row(
    const uint8_t* texture, uint8_t* pixel, uint32_t coords, uint32_t column, uint32_t step, uint32_t column_step)
{
    asm volatile(
        ".set .Lrotozoom_pixel, 0\n\t"
        ".rept %c[samples]\n\t"
        "addl %%edx, %%ecx\n\t"
        "adcb %%ah, %%bl\n\t"
        "movb %%ch, %%bh\n\t"
        "movb (%%esi,%%ebx), %%al\n\t"
        "movb %%al, .Lrotozoom_pixel(%%edi)\n\t"
        "movb %%al, .Lrotozoom_pixel+%c[diagonal](%%edi)\n\t"
        ".set .Lrotozoom_pixel, .Lrotozoom_pixel+2\n\t"
        ".endr"
        : "+c"(coords), "+b"(column), "+a"(column_step)
        : "d"(step), "S"(texture), "D"(pixel), [samples] "i"(SAMPLES_PER_ROW), [diagonal] "i"(DIAGONAL)
        : "cc", "memory");
}

static_assert(SAMPLES_PER_ROW < 256, "a row's carries out of v fit in one byte");

#else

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
const uint64_t V_HIGH_BYTES = 0x0000FF000000FF00;
const uint64_t U_HIGH_BYTES_MOVED = 0x000000FF000000FF;

uint64_t pair_of(uint32_t low_lane, uint32_t high_lane)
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

#endif

// (entry x zoom) >> 8 as a signed word: the shift is arithmetic, so it
// rounds toward minus infinity.
int16_t scaled_step(int16_t entry, int16_t zoom)
{
    const int32_t product = int32_t{entry} * int32_t{zoom};
    return static_cast<int16_t>(product >> 8);
}

} // namespace

RotozoomSteps rotozoom_steps(uint8_t angle, uint16_t zoom)
{
    const int16_t scale = static_cast<int16_t>(zoom);
    RotozoomSteps steps;
    steps.du_dx = scaled_step(cos_table[angle], scale);
    steps.dv_dx = scaled_step(sin_table[angle], scale);
    // The row step is (sin, -cos), not (-sin, cos): the picture is mirrored
    // as well as turned. The negation comes before the shift, so dv_dy is not
    // always -du_dx.
    steps.du_dy = scaled_step(sin_table[angle], scale);
    steps.dv_dy = scaled_step(neg_cos_table[angle], scale);
    return steps;
}

void draw_rotozoom()
{
    const RotozoomSteps steps = rotozoom_steps(visual_state.angle, visual_state.zoom);
    const uint8_t* const texture = visual_state.current_texture;
    uint8_t* row_pixels = frame_buffer() + (visual_state.parity & 1);

    // u and v are 8.8 fixed point and wrap at 16 bits: both sweeps keep them
    // in words whose low 16 bits are exactly the 16-bit sums, so the texture
    // repeats in both directions and every read lies inside it.
    const uint32_t du_dx = static_cast<uint16_t>(steps.du_dx);
    const uint32_t dv_dx = static_cast<uint16_t>(steps.dv_dx);
    const uint32_t du_dy = static_cast<uint16_t>(steps.du_dy);
    const uint32_t dv_dy = static_cast<uint16_t>(steps.dv_dy);
    const uint32_t origin = visual_state.origin;
    // Row 0 starts one column step to the left of its first sample.
    uint32_t row_u = origin - LEAD_IN_STEPS * du_dx - ROWS_ABOVE_CENTRE * du_dy;
    uint32_t row_v = origin - LEAD_IN_STEPS * dv_dx - ROWS_ABOVE_CENTRE * dv_dy;

#if defined(__i386__)
    const uint32_t step = (du_dx & 0xFF) << 24 | dv_dx;
    const uint32_t column_step = du_dx & 0xFF00;
    for (uint16_t row = 0; row < SAMPLE_ROWS; ++row) {
        const uint32_t coords = (row_u & 0xFF) << 24 | static_cast<uint16_t>(row_v);
        const uint32_t column = static_cast<uint16_t>(row_u) >> 8;
        draw_sample_row(texture, row_pixels, coords, column, step, column_step);
        row_u += du_dy;
        row_v += dv_dy;
        row_pixels += ROW_PITCH;
    }
#else
    SampleLanes lanes;
    lanes.texture = texture;
    lanes.du = pair_of(du_dx, du_dx);
    lanes.dv = pair_of(dv_dx, dv_dx);
    for (uint16_t row = 0; row < SAMPLE_ROWS; row += 2) {
        lanes.u = pair_of(row_u, row_u + du_dy);
        lanes.v = pair_of(row_v, row_v + dv_dy);
        uint8_t* pixel = row_pixels;
        for (uint16_t run = 0; run < RUNS_PER_ROW; ++run) {
            draw_samples<SAMPLES_PER_RUN>(lanes, pixel);
            pixel += 2 * SAMPLES_PER_RUN;
        }
        row_u += 2 * du_dy;
        row_v += 2 * dv_dy;
        row_pixels += 2 * ROW_PITCH;
    }
#endif
}
