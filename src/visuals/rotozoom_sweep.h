// The rotozoomer's sweep over its 159 x 100 sample grid: one implementation
// file per processor family, chosen by the build. All of them paint the
// same bytes; they differ only in how many samples they step at once.
#pragma once

#include <stdint.h>

enum : uint16_t {
    SAMPLES_PER_ROW = 159,
    SAMPLE_ROWS = 100,
    ROW_PITCH = 640,  // a sample row covers two screen rows
    // A sample's second pixel: one row down and one column right.
    DIAGONAL = 321,
};

// Where a pass starts and how it steps, in 1/256 texel. u and v wrap at 16
// bits, so the texture repeats both ways and every read lies inside it. Row
// 0 starts one column step before its first sample, since every sample steps
// before it reads.
struct RotozoomPass {
    const uint8_t* texture;  // 256 x 256 texels, row v >> 8, column u >> 8
    uint8_t* pixels;         // the upper pixel of row 0's first sample
    uint16_t u;
    uint16_t v;
    uint16_t du_dx;  // along a row
    uint16_t dv_dx;
    uint16_t du_dy;  // from one row to the next
    uint16_t dv_dy;
};

// One way to sweep a pass.
struct RotozoomSweeper {
    const char* name;
    bool (*runs_here)();  // whether this processor has the instructions it uses
    void (*sweep)(const RotozoomPass& pass);
};

// The ways this build has, fastest first; a pass takes the first that runs
// here. The last one runs on every processor of the family.
extern const RotozoomSweeper rotozoom_sweepers[];
extern const uint8_t rotozoom_sweeper_count;

// The pass that draw_rotozoom() sweeps, from the visual state as it is now.
RotozoomPass rotozoom_pass();
