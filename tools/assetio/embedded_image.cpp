// The data image packed at build time from assets/, placed in the program's
// read-only data as it is.
#include "tools/assetio/assetio.h"

#include <cstdio>
#include <cstdlib>

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl zanto_packed_image_begin\n"
        ".hidden zanto_packed_image_begin\n"
        "zanto_packed_image_begin:\n"
        ".incbin \"" ZANTO_PACKED_IMAGE_PATH "\"\n"
        ".globl zanto_packed_image_end\n"
        ".hidden zanto_packed_image_end\n"
        "zanto_packed_image_end:\n"
        ".previous\n");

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

} // namespace assetio
