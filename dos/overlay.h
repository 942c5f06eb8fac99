// The data image in the DOS program's file: an overlay after the MZ load
// image, which DOS does not load; the program reads it through DOS's file
// services at start-up. Portable: the host's tools and the exporting
// program lay it in with the same definitions.
//
// The overlay, little-endian: the header below, then the packed stream
// (unpack.h). The program unpacks the stream in place, from the top of the
// memory it needs: asset_image, which starts on the paragraph after the
// load image, and `slack` bytes beyond it. Before it touches the screen or
// the card, the program checks the header (its own CRC-32, and every size
// within what a real-mode program can hold), the packed stream's CRC-32 and
// the unpacked image's; any fault is a damaged image.
#pragma once

#include <stdint.h>

struct DosImageHeader {
    uint8_t magic[8];       // DOS_IMAGE_MAGIC
    uint32_t image_bytes;   // sizeof(AssetImage) of the program it was made for
    uint32_t packed_bytes;  // the packed stream's length
    uint32_t slack;         // how far past asset_image the stream must end
    uint32_t packed_check;  // CRC-32 of the packed stream
    uint32_t image_check;   // CRC-32 of the unpacked image
    uint32_t header_check;  // CRC-32 of the header's bytes before this one
};

enum : uint32_t {
    DOS_IMAGE_HEADER_BYTES = 32,
    DOS_IMAGE_HEADER_CHECKED_BYTES = 28,
    // The end of the memory a real-mode program can have: the 640 KB below
    // the video memory, as a linear address.
    DOS_CONVENTIONAL_END = 0xA0000,
    // The MZ header's fields up to the count of its own paragraphs.
    MZ_FIELDS_BYTES = 10,
    // The program segment prefix before the load image.
    DOS_PSP_BYTES = 256,
};

inline constexpr uint8_t DOS_IMAGE_MAGIC[8] = {'Z', 'F', 'L', 'X', 'I', 'M', 'G', '2'};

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

// CRC-32 as zip and PNG have it (the reflected polynomial EDB88320h),
// through a table of 256 entries made once. Chained: start from 0 and carry
// the value across pieces.
struct DosCrcTable {
    uint32_t entry[256];
};

inline void dos_crc_table(DosCrcTable& table)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table.entry[n] = c;
    }
}

inline uint32_t dos_crc32(const DosCrcTable& table, uint32_t crc, const uint8_t* bytes, uint32_t count)
{
    crc = ~crc;
    for (uint32_t i = 0; i < count; ++i) {
        crc = table.entry[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

enum DosHeaderVerdict {
    DOS_HEADER_FITS,       // the block holds the image
    DOS_HEADER_NO_MEMORY,  // a whole header, but the block is too small
    DOS_HEADER_DAMAGED,    // no header of a real image for this program
};

// Looks at a header as read from the file, for a program whose record is
// `image_bytes` long at offset `image_at` of the load segment, in a memory
// block that ends at paragraph `block_end`. A real image's sizes are each
// below 1 MB, so no sum here can wrap.
inline DosHeaderVerdict dos_check_header(const DosImageHeader& header, const DosCrcTable& table, uint32_t image_bytes,
                                         uint32_t load_segment, uint32_t image_at, uint32_t block_end)
{
    for (uint32_t i = 0; i < sizeof DOS_IMAGE_MAGIC; ++i) {
        if (header.magic[i] != DOS_IMAGE_MAGIC[i]) {
            return DOS_HEADER_DAMAGED;
        }
    }
    if (dos_crc32(table, 0, reinterpret_cast<const uint8_t*>(&header), DOS_IMAGE_HEADER_CHECKED_BYTES) !=
        header.header_check) {
        return DOS_HEADER_DAMAGED;
    }
    // The stream is read to end at the top of the needed memory, so it
    // must not reach below asset_image.
    if (header.image_bytes != image_bytes || header.slack > DOS_CONVENTIONAL_END || header.packed_bytes == 0 ||
        header.packed_bytes > header.image_bytes + header.slack) {
        return DOS_HEADER_DAMAGED;
    }
    // Past conventional memory even for a program loaded at its very
    // start: no block DOS gives could hold it.
    const uint32_t top = image_at + header.image_bytes + header.slack;
    if (top > DOS_CONVENTIONAL_END) {
        return DOS_HEADER_DAMAGED;
    }
    // Whole paragraphs: a block that ends inside the last one is too small.
    return load_segment + (top + 15) / 16 > block_end ? DOS_HEADER_NO_MEMORY : DOS_HEADER_FITS;
}
