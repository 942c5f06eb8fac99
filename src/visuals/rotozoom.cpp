// The rotozoomer: the current texture, turned by angle, scaled by zoom and
// centred on origin, sampled on a 159 x 100 grid and written as one
// checkerboard half of the screen per pass. The sweep itself is
// rotozoom_sweep_*.cpp, one for each processor family.
#include "platform/pc.h"
#include "visuals/rotozoom_sweep.h"
#include "visuals/visual_state.h"
#include "visuals/visuals.h"

namespace {

enum : uint16_t {
    // Sample 79 of row 50 shows the texture point (origin, origin). A row
    // starts 80 column steps before that point, since every sample steps
    // before it reads, and row 0 lies 50 row steps above it.
    LEAD_IN_STEPS = 80,
    ROWS_ABOVE_CENTRE = 50,
};

static_assert(ROW_PITCH == 2 * SCREEN_WIDTH && DIAGONAL == SCREEN_WIDTH + 1, "the sweep's screen geometry");

// (entry x zoom) >> 8 as a signed word: the shift is arithmetic, so it
// rounds toward minus infinity.
int16_t scaled_step(int16_t entry, int16_t zoom)
{
    const int32_t product = int32_t{entry} * int32_t{zoom};
    return static_cast<int16_t>(product >> 8);
}

}  // namespace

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

RotozoomPass rotozoom_pass()
{
    const RotozoomSteps steps = rotozoom_steps(visual_state.angle, visual_state.zoom);
    RotozoomPass pass;
    pass.texture = visual_state.current_texture;
    pass.pixels = frame_buffer() + (visual_state.parity & 1);
    pass.du_dx = static_cast<uint16_t>(steps.du_dx);
    pass.dv_dx = static_cast<uint16_t>(steps.dv_dx);
    pass.du_dy = static_cast<uint16_t>(steps.du_dy);
    pass.dv_dy = static_cast<uint16_t>(steps.dv_dy);
    // Both wrap at 16 bits.
    const uint16_t origin = visual_state.origin;
    pass.u = static_cast<uint16_t>(origin - LEAD_IN_STEPS * pass.du_dx - ROWS_ABOVE_CENTRE * pass.du_dy);
    pass.v = static_cast<uint16_t>(origin - LEAD_IN_STEPS * pass.dv_dx - ROWS_ABOVE_CENTRE * pass.dv_dy);
    return pass;
}

UndrawnPasses undrawn_passes;

namespace {

void sweep(const RotozoomPass& pass)
{
    uint8_t chosen = 0;
    while (chosen + 1 < rotozoom_sweeper_count && !rotozoom_sweepers[chosen].runs_here()) {
        ++chosen;
    }
    rotozoom_sweepers[chosen].sweep(pass);
}

}  // namespace

void draw_rotozoom()
{
    const RotozoomPass pass = rotozoom_pass();
    // With no display the pass waits: drawing takes no bus cycle, and no
    // state of the demo depends on the pixels, so only a later look at the
    // screen (or the text drawn into it) needs it.
    if (!display_attached()) {
        const uint8_t p = visual_state.parity & 1;
        undrawn_passes.pass[p] = pass;
        undrawn_passes.held = static_cast<uint8_t>(undrawn_passes.held | (1u << p));
        undrawn_passes.latest = p;
        return;
    }
    sweep(pass);
}

void draw_undrawn_passes()
{
    const uint8_t latest = undrawn_passes.latest & 1;
    const uint8_t order[2] = {static_cast<uint8_t>(latest ^ 1), latest};
    for (uint8_t i = 0; i < 2; ++i) {
        const uint8_t p = order[i];
        if (undrawn_passes.held & (1u << p)) {
            sweep(undrawn_passes.pass[p]);
        }
    }
    undrawn_passes.held = 0;
}
