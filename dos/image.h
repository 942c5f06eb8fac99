// Bringing the data image into place at start-up.
#pragma once

#include <stdint.h>

// Returns 1 when the program's memory block holds the unpacked data image
// and has unpacked it into asset_image; 0, with nothing changed, when the
// block is too small.
int dos_unpack_data_image();

// The first paragraph past the memory block DOS gave the program.
uint16_t dos_block_end();
