/*
 * Defines the shared asset image and resets its working palette.
 */
#include "assets/asset_image.h"

AssetImage asset_image;

void reset_work_palette()
{
    for (uint16_t i = 0; i < PALETTE_BYTES; ++i) {
        asset_image.work_palette[i] = 0;
    }
    // Colour 255 starts at byte 255 * 3 = 765.
    asset_image.work_palette[765] = 63;
    asset_image.work_palette[766] = 63;
    asset_image.work_palette[767] = 63;
}
