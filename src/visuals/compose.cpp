// Texture composition: each overlay texture is laid over the background
// once, in place, at start-up.
#include "assets/asset_image.h"
#include "visuals/visuals.h"

namespace {
const uint8_t TRANSPARENT = 0xFF;
}  // namespace

void compose_texture(uint8_t overlay)
{
    if (overlay >= OVERLAY_COUNT) {
        return;
    }
    uint8_t* texture = asset_image.overlay_textures[overlay];
    const uint8_t* background = asset_image.background_texture;
    // Same offset in both textures: no shift, no wrap. Only 0xFF is
    // transparent; 0x00 and 0xFE are colours like any other.
    for (uint32_t i = 0; i < TEXTURE_BYTES; ++i) {
        if (texture[i] == TRANSPARENT) {
            texture[i] = background[i];
        }
    }
}
