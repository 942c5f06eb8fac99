// The 386 sweep (any 32-bit x86 build, the real-mode one among them, where
// 64-bit words would take register pairs).
#include "visuals/rotozoom_sweep.h"

namespace {

// One sample row at a time, in registers, with three instructions stepping a
// sample. ECX holds v in its low 16 bits (the texel row is then CH) and the
// fraction of u in its top byte; BL holds the texel column and the upper half
// of EBX is 0. One 32-bit addition steps both: v's 16-bit sum wraps into the
// byte above it, which starts each row at 0 and takes at most one carry per
// sample, so it never reaches u's fraction, whose own carry comes out in the
// carry flag and goes into the column with ADC. CH copied into BH then makes
// BX the texel's offset. The row is written out in full while assembling
// (.rept), so every pixel position is a constant displacement.
//   coords: u's fraction << 24 | v      column: u's texel column
//   step:   du's fraction << 24 | dv    column_step: du's integer byte << 8
[[gnu::always_inline]] inline void draw_sample_row(const uint8_t* texture, uint8_t* pixel, uint32_t coords,
                                                   uint32_t column, uint32_t step, uint32_t column_step)
{
    asm volatile(".set .Lrotozoom_pixel, 0\n\t"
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
void sweep_in_registers(const RotozoomPass& pass)
{
    const uint32_t step = (pass.du_dx & 0xFFu) << 24 | pass.dv_dx;
    const uint32_t column_step = pass.du_dx & 0xFF00u;
    uint16_t row_u = pass.u;
    uint16_t row_v = pass.v;
    uint8_t* row_pixels = pass.pixels;
    for (uint16_t row = 0; row < SAMPLE_ROWS; ++row) {
        const uint32_t coords = (row_u & 0xFFu) << 24 | row_v;
        const uint32_t column = row_u >> 8;
        draw_sample_row(pass.texture, row_pixels, coords, column, step, column_step);
        row_u = static_cast<uint16_t>(row_u + pass.du_dy);
        row_v = static_cast<uint16_t>(row_v + pass.dv_dy);
        row_pixels += ROW_PITCH;
    }
}

bool always() { return true; }

}  // namespace

const RotozoomSweeper rotozoom_sweepers[] = {
    {"386 registers", always, sweep_in_registers},
};
const uint8_t rotozoom_sweeper_count = sizeof rotozoom_sweepers / sizeof rotozoom_sweepers[0];
