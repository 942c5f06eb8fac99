// The sweeps of a processor with no sweep of its own: the row pairs.
#include "visuals/rotozoom_sweep.h"
#include "visuals/rotozoom_sweep_row_pairs.h"

namespace {

bool always() { return true; }

}  // namespace

const RotozoomSweeper rotozoom_sweepers[] = {
    {"row pairs", always, sweep_in_row_pairs},
};
const uint8_t rotozoom_sweeper_count = sizeof rotozoom_sweepers / sizeof rotozoom_sweepers[0];
