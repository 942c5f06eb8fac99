// Virtual time as the rooms above the run count it: the machine's
// picoseconds since power-on (machine::Picoseconds, PS_PER_SECOND) and the
// VGA's refresh (machine::VGA_REFRESH_HZ, Pc::retrace_start), so that a
// room that only times things reaches the machine through the run.
#pragma once

#include "machine/pc.h"
