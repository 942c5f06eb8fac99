// The data image packed at build time from assets/, as the program's
// built-in asset folder. Where its bytes sit is the target's business
// (embedded_image_data*.cpp); they lie between the two symbols below.
#include "tools/assetio/assetio.h"

#include <cstdio>
#include <cstdlib>

extern "C" const uint8_t zanto_packed_image_begin[];
extern "C" const uint8_t zanto_packed_image_end[];

namespace assetio {

void load_embedded_assets(AssetImage& image)
{
    const size_t size = static_cast<size_t>(zanto_packed_image_end - zanto_packed_image_begin);
    if (!unpack_image(zanto_packed_image_begin, size, image)) {
        // The packer checked these bytes when the program was built.
        std::fputs("zantofluxer: the embedded data image is damaged\n", stderr);
        std::abort();
    }
}

}  // namespace assetio
