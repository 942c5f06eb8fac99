// Bringing the data image into place at start-up.
#pragma once

// Returns 1 when the program's memory block holds the unpacked data image
// and has unpacked it into asset_image; 0, with nothing changed, when the
// block is too small.
int dos_unpack_data_image();
