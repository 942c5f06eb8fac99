// Publishes sizeof(AssetImage) as this target sees it, for the link to check
// the laid-in data image against.
#include "assets/asset_image.h"

[[gnu::used]] static void publish_asset_image_size()
{
    asm(".globl dos_asset_image_bytes\n\t.set dos_asset_image_bytes, %c0" : : "i"(sizeof(AssetImage)));
}
