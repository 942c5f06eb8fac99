// The host side of the packed data image (the format is described in
// dos/unpack.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LzPacked {
    std::vector<uint8_t> bytes;
    // How far beyond the end of the output the packed stream must end when
    // it is unpacked in place, so that no write lands on a byte still to be
    // read.
    uint32_t slack = 0;
};

LzPacked lz_pack(const uint8_t* data, size_t size);
