// One number per published frame, to compare whole runs of two builds frame
// by frame: FNV-1a (64 bits) over what the display showed, the 64,000
// palette indices then the 768 DAC bytes.
#pragma once

#include <cstdint>

#include "app/run/picture.h"

namespace web {

inline std::uint64_t frame_hash(const app::Picture& picture)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
    };
    mix(picture.pixels.data(), picture.pixels.size());
    mix(picture.dac.data(), picture.dac.size());
    return hash;
}

}  // namespace web
