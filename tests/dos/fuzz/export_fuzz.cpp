// The readers of the exported files, fed arbitrary bytes. The first byte
// picks what the rest is:
//   0: the data image's overlay in a DOS program (header, then packed
//      stream), read as the DOS program reads it: the header checked
//      against a memory block (the next byte picks where the block ends),
//      the stream laid to end at the top of the memory the header asks for
//      and unpacked there in place, the stream's and the image's checks;
//   1: the same, with the header's own check and the stream's made to
//      match first, so that inputs get past them to the bounds and the
//      unpacker;
//   2: the packed data image an exported page carries, through the reader
//      the page's module uses;
//   3: the same, with its CRC made to match first.
// A DOS record is the program's own AssetImage, or a small one of
// SMALL_RECORD bytes that the seeds also use, so that most inputs unpack in
// microseconds. The sanitizers catch any access outside the bytes given and
// the memory laid out (each in a buffer of exactly its size); on top of
// that, a page image the reader accepts must pack to the same bytes again.
#include "assets/asset_image.h"
#include "dos/overlay.h"
#include "dos/unpack.h"
#include "tools/assetio/assetio.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t SMALL_RECORD = 4096;
// Where the program's segment and asset_image lie, as in the DOS build.
constexpr uint32_t LOAD_SEGMENT = 0x0800;
constexpr uint32_t IMAGE_AT = 0xF000;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "export fuzz: %s\n", what);
    std::abort();
}

void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void read_dos_overlay(const uint8_t* data, size_t size, uint16_t block_end, bool match_checks)
{
    static DosCrcTable table = [] {
        DosCrcTable t;
        dos_crc_table(t);
        return t;
    }();
    DosImageHeader header;
    if (size < sizeof header) {
        return;  // the program's read of the header fails
    }
    std::memcpy(&header, data, sizeof header);
    const uint8_t* const stream = data + sizeof header;
    const size_t stream_bytes = size - sizeof header;
    if (match_checks) {
        const uint32_t present =
            header.packed_bytes < stream_bytes ? header.packed_bytes : static_cast<uint32_t>(stream_bytes);
        header.packed_check = dos_crc32(table, 0, stream, present);
        uint8_t checked[DOS_IMAGE_HEADER_BYTES];
        std::memcpy(checked, &header, sizeof checked);
        put32(checked + offsetof(DosImageHeader, header_check),
              dos_crc32(table, 0, checked, DOS_IMAGE_HEADER_CHECKED_BYTES));
        std::memcpy(&header, checked, sizeof header);
    }
    const uint32_t record =
        header.image_bytes == SMALL_RECORD ? SMALL_RECORD : static_cast<uint32_t>(sizeof(AssetImage));
    if (dos_check_header(header, table, record, LOAD_SEGMENT, IMAGE_AT, block_end) != DOS_HEADER_FITS) {
        return;
    }
    // The verdict promises a top within conventional memory and a stream
    // that starts at or above asset_image.
    const uint64_t top = uint64_t{IMAGE_AT} + header.image_bytes + header.slack;
    if (LOAD_SEGMENT * 16u + top > DOS_CONVENTIONAL_END ||
        header.packed_bytes > header.image_bytes + uint64_t{header.slack}) {
        fail("a header that fits names memory no real-mode program has");
    }
    if (stream_bytes < header.packed_bytes) {
        return;  // the program's read of the stream fails
    }
    // asset_image and the slack above it, exactly: the stream at the top.
    std::vector<uint8_t> memory(header.image_bytes + header.slack);
    uint8_t* const packed = memory.data() + memory.size() - header.packed_bytes;
    std::memcpy(packed, stream, header.packed_bytes);
    if (dos_crc32(table, 0, packed, header.packed_bytes) != header.packed_check) {
        return;
    }
    // The program starts on the image only when both hold.
    if (lz_unpack(memory.data(), header.image_bytes, packed, header.packed_bytes)) {
        (void)(dos_crc32(table, 0, memory.data(), header.image_bytes) == header.image_check);
    }
}

void read_page_image(const uint8_t* data, size_t size, bool match_check)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (match_check && size >= 4) {
        const uint32_t crc =
            static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(size - 4)));
        put32(bytes.data() + size - 4, crc);
    }
    auto image = std::make_unique<AssetImage>();
    if (!assetio::load_packed_image(bytes.data(), bytes.size(), *image).empty()) {
        return;
    }
    if (assetio::pack_image(*image) != bytes) {
        fail("an accepted page image packs to other bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] & 3;
    if (mode <= 1) {
        if (size < 2) {
            return 0;
        }
        // Blocks that end from 64 KB to the end of conventional memory.
        const uint16_t block_end = static_cast<uint16_t>(0x1000 + data[1] * 0x9000u / 255);
        read_dos_overlay(data + 2, size - 2, block_end, mode == 1);
    } else {
        read_page_image(data + 1, size - 1, mode == 3);
    }
    return 0;
}
