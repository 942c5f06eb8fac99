// A set of the core's own computations, run under the recording layer, each
// reported as a name and a 32-bit hash. The same source runs in the DOS
// check program and in the host check runner.
#pragma once

#include <stdint.h>

// Reports one result; the program around the checks writes it out.
void check_report(const char* name, uint32_t value);

// Runs every check on the data image already in asset_image (the shipped
// assets); the recorder's screen must be set. Leaves the core's records as
// the last check left them.
void run_core_checks();
