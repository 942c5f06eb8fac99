// The data image in the DOS program's file: an overlay after the MZ load
// image, which DOS does not load; the program reads it through DOS's file
// services at start-up. Portable: the host's tools and the exporting
// program lay it in with the same definitions.
//
// The overlay, little-endian: the header below, then the packed stream
// (unpack.h). The program unpacks the stream in place, from the top of the
// memory it needs: asset_image, which starts on the paragraph after the
// load image, and `slack` bytes beyond it.
#pragma once

#include <stdint.h>

struct DosImageHeader {
    uint8_t magic[8];       // DOS_IMAGE_MAGIC
    uint32_t image_bytes;   // sizeof(AssetImage) of the program it was made for
    uint32_t packed_bytes;  // the packed stream's length
    uint32_t slack;         // how far past asset_image the stream must end
    uint32_t check;         // dos_image_check of the packed stream
};

enum : uint32_t {
    DOS_IMAGE_HEADER_BYTES = 24,
    // The MZ header's fields up to the count of its own paragraphs.
    MZ_FIELDS_BYTES = 10,
    // The program segment prefix before the load image.
    DOS_PSP_BYTES = 256,
};

inline constexpr uint8_t DOS_IMAGE_MAGIC[8] = {'Z', 'F', 'L', 'X', 'I', 'M', 'G', '1'};

// Where the load image ends in an MZ file, from its first bytes: the count
// of 512-byte pages, the last of them holding `last` bytes (0: full).
inline uint32_t mz_load_image_end(const uint8_t* header)
{
    const uint32_t last = header[2] | uint32_t{header[3]} << 8;
    const uint32_t pages = header[4] | uint32_t{header[5]} << 8;
    return pages * 512 - (last != 0 ? 512 - last : 0);
}

// The header paragraphs in front of the load image.
inline uint32_t mz_header_bytes(const uint8_t* header) { return (header[8] | uint32_t{header[9]} << 8) * 16; }

// A rolling sum over the packed stream that tells a damaged or cut file:
// start from 0 and carry the state across pieces.
inline uint32_t dos_image_check(uint32_t state, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        state = ((state << 5) | (state >> 27)) + bytes[i] + 1;
    }
    return state;
}
