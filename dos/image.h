// Bringing the data image into place at start-up: read from the program's
// own file (the overlay after its load image, overlay.h) and unpacked into
// asset_image.
#pragma once

#include <stdint.h>

enum DosImageResult {
    DOS_IMAGE_READY,       // asset_image holds the data image
    DOS_IMAGE_NO_MEMORY,   // the memory block is too small; nothing changed
    DOS_IMAGE_UNREADABLE,  // the file holds no whole, undamaged image
};

DosImageResult dos_load_data_image();

// For a file cut short or damaged (or copied without its data image): says
// so in one line and exits with errorlevel 1, before the program touches
// anything.
[[noreturn]] void dos_refuse_unreadable_image();

// The end of the memory the program needs (an offset from the load
// segment), once the image is ready.
uint32_t dos_image_top();

// The first paragraph past the memory block DOS gave the program.
uint16_t dos_block_end();
