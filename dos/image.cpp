#include "image.h"

#include "assets/asset_image.h"
#include "hw.h"
#include "unpack.h"

extern "C" {
extern const uint8_t dos_packed_image[];
extern const uint8_t dos_packed_image_end[];
extern const uint8_t dos_image_top[];
}

// PSP word 2.
uint16_t dos_block_end() { return *reinterpret_cast<const uint16_t*>(dos_flat_pointer(dos_psp_segment, 2)); }

int dos_unpack_data_image()
{
    const uint16_t block_end = dos_block_end();
    const uint32_t needed_end = dos_load_segment + (reinterpret_cast<uint32_t>(dos_image_top) + 15) / 16;
    if (needed_end > block_end) {
        return 0;
    }
    // The packed bytes were loaded where asset_image starts; move them up
    // to end at the top of the block's part that the program needs, then
    // unpack them downwards into place.
    uint8_t* const image = reinterpret_cast<uint8_t*>(&asset_image);
    const uint32_t packed_bytes = static_cast<uint32_t>(dos_packed_image_end - dos_packed_image);
    uint8_t* const packed = const_cast<uint8_t*>(dos_image_top) - packed_bytes;
    __builtin_memmove(packed, dos_packed_image, packed_bytes);
    lz_unpack(image, sizeof(AssetImage), packed, packed_bytes);
    return 1;
}
