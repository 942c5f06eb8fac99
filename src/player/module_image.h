// Reading the module image. Nothing outside its module_length bytes is ever
// read: a byte past the end reads as 0, so a field or table that runs off
// the image reads as zeros. Multi-byte fields are little-endian.
#pragma once

#include <stdint.h>

#include "assets/asset_image.h"

inline uint8_t module_byte(uint32_t offset)
{
    return offset < asset_image.module_length ? asset_image.module[offset] : uint8_t{0};
}

inline uint16_t module_word(uint32_t offset)
{
    return static_cast<uint16_t>(module_byte(offset) | module_byte(offset + 1) << 8);
}

inline uint32_t module_dword(uint32_t offset)
{
    return uint32_t{module_word(offset)} | uint32_t{module_word(offset + 2)} << 16;
}
