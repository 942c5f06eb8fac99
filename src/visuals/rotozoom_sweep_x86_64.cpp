// The x86-64 sweeps: the coordinates of 8 or 16 samples of a row stepped at
// once in the 16-bit lanes of one vector register, and their texel offsets
// formed there. SSE2 is on every x86-64 processor; the AVX2 sweep, taken
// where the processor has it, also gathers the texels into a register and
// writes each screen row's pixels of 16 samples with one store.
#include "visuals/rotozoom_sweep.h"
#include "visuals/rotozoom_sweep_row_pairs.h"

namespace {

typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef uint16_t Words16 __attribute__((vector_size(32)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef char Chars16 __attribute__((vector_size(16)));

// In each lane, a sample's texel offset: the texel's row is v's high byte,
// kept in place, and its column u's high byte, moved down. The 16-bit lanes
// wrap as the coordinates do.
const uint16_t V_HIGH_BYTE = 0xFF00;

// 8 samples a step. The last step of a row starts one sample back, at 151,
// and paints sample 151 a second time with the same texel.
enum : uint16_t {
    NARROW_LANES = 8,
    NARROW_STEPS = SAMPLES_PER_ROW / NARROW_LANES,  // 19 full steps, then the last
};

[[gnu::always_inline]] inline void narrow_samples(const uint8_t* texture, Words8 u, Words8 v, uint8_t* pixel)
{
    const Words8 offsets = (v & V_HIGH_BYTE) | (u >> 8);
    for (uint16_t k = 0; k < NARROW_LANES; ++k) {
        const uint8_t texel = texture[offsets[k]];
        pixel[2 * k] = texel;
        pixel[2 * k + DIAGONAL] = texel;
    }
}

void sweep_sse2(const RotozoomPass& pass)
{
    const uint8_t* const texture = pass.texture;
    const Words8 ramp = {1, 2, 3, 4, 5, 6, 7, 8};
    const Words8 du = ramp * pass.du_dx;
    const Words8 dv = ramp * pass.dv_dx;
    const uint16_t du_step = static_cast<uint16_t>(NARROW_LANES * pass.du_dx);
    const uint16_t dv_step = static_cast<uint16_t>(NARROW_LANES * pass.dv_dx);
    uint16_t row_u = pass.u;
    uint16_t row_v = pass.v;
    uint8_t* row_pixels = pass.pixels;
    for (uint16_t row = 0; row < SAMPLE_ROWS; ++row) {
        Words8 u = du + row_u;
        Words8 v = dv + row_v;
        uint8_t* pixel = row_pixels;
        for (uint16_t step = 0; step < NARROW_STEPS; ++step) {
            narrow_samples(texture, u, v, pixel);
            u += du_step;
            v += dv_step;
            pixel += 2 * NARROW_LANES;
        }
        narrow_samples(texture, u - pass.du_dx, v - pass.dv_dx, pixel - 2);
        row_u = static_cast<uint16_t>(row_u + pass.du_dy);
        row_v = static_cast<uint16_t>(row_v + pass.dv_dy);
        row_pixels += ROW_PITCH;
    }
}

// 16 samples a step; the last starts one sample back, at 143, and paints
// sample 143 a second time.
enum : uint16_t {
    WIDE_LANES = 16,
    WIDE_STEPS = SAMPLES_PER_ROW / WIDE_LANES,  // 9 full steps, then the last
};

// Puts the low byte of each lane into the even bytes of the 32 at `row`,
// keeping the odd ones.
[[gnu::always_inline, gnu::target("avx2")]] inline void merge_even_bytes(uint8_t* row, Words16 ours)
{
    Words16 bytes;
    __builtin_memcpy(&bytes, row, sizeof bytes);
    bytes = (bytes & V_HIGH_BYTE) | ours;
    __builtin_memcpy(row, &bytes, sizeof bytes);
}

// The 16 texels go to the even bytes of 32 bytes of each of the two screen
// rows; the odd bytes there belong to the other half of the checkerboard
// and are written back as they were read. No store reaches past the end of
// a screen row: the last step's bytes end at column 318 + parity at most.
[[gnu::always_inline, gnu::target("avx2")]] inline void wide_samples(const uint8_t* texture, Words16 u, Words16 v,
                                                                     uint8_t* pixel)
{
    const Words16 offsets = (v & V_HIGH_BYTE) | (u >> 8);
    Bytes16 texels;
    for (uint16_t k = 0; k < WIDE_LANES; ++k) {
        texels[k] = texture[offsets[k]];
    }
    const Words16 ours = reinterpret_cast<Words16>(__builtin_ia32_pmovzxbw256(reinterpret_cast<Chars16>(texels)));
    merge_even_bytes(pixel, ours);
    merge_even_bytes(pixel + DIAGONAL, ours);
}

[[gnu::target("avx2")]] void sweep_avx2(const RotozoomPass& pass)
{
    const uint8_t* const texture = pass.texture;
    const Words16 ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Words16 du = ramp * pass.du_dx;
    const Words16 dv = ramp * pass.dv_dx;
    const uint16_t du_step = static_cast<uint16_t>(WIDE_LANES * pass.du_dx);
    const uint16_t dv_step = static_cast<uint16_t>(WIDE_LANES * pass.dv_dx);
    uint16_t row_u = pass.u;
    uint16_t row_v = pass.v;
    uint8_t* row_pixels = pass.pixels;
    for (uint16_t row = 0; row < SAMPLE_ROWS; ++row) {
        Words16 u = du + row_u;
        Words16 v = dv + row_v;
        uint8_t* pixel = row_pixels;
        for (uint16_t step = 0; step < WIDE_STEPS; ++step) {
            wide_samples(texture, u, v, pixel);
            u += du_step;
            v += dv_step;
            pixel += 2 * WIDE_LANES;
        }
        wide_samples(texture, u - pass.du_dx, v - pass.dv_dx, pixel - 2);
        row_u = static_cast<uint16_t>(row_u + pass.du_dy);
        row_v = static_cast<uint16_t>(row_v + pass.dv_dy);
        row_pixels += ROW_PITCH;
    }
}

static_assert(NARROW_STEPS * NARROW_LANES + NARROW_LANES - 1 == SAMPLES_PER_ROW, "the last narrow step overlaps one");
static_assert(WIDE_STEPS * WIDE_LANES + WIDE_LANES - 1 == SAMPLES_PER_ROW, "the last wide step overlaps one");

// The detection runs once, whenever the first question comes.
bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool always() { return true; }

}  // namespace

const RotozoomSweeper rotozoom_sweepers[] = {
    {"avx2", has_avx2, sweep_avx2},
    {"sse2", always, sweep_sse2},
    {"row pairs", always, sweep_in_row_pairs},
};
const uint8_t rotozoom_sweeper_count = sizeof rotozoom_sweepers / sizeof rotozoom_sweepers[0];
