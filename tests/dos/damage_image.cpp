// Writes a copy of a DOS program whose data image is damaged in one way,
// with whatever checks come before the damage made to match it, so that
// the check after it is the one that must find it:
//   dos_damage_image slack-bit|slack=HEX|stream PROGRAM OUT
// slack-bit flips the lowest bit of the header's slack and nothing else;
// slack=HEX sets the slack and the header's own check; stream changes one
// byte in the middle of the packed stream and both checks over it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "overlay.h"

namespace {

uint32_t get32(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: dos_damage_image slack-bit|slack=HEX|stream PROGRAM OUT\n", stderr);
        return 2;
    }
    const std::string how = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < MZ_FIELDS_BYTES) {
        std::fprintf(stderr, "%s: not a DOS program\n", argv[2]);
        return 1;
    }
    const size_t header = mz_load_image_end(bytes.data());
    if (header + DOS_IMAGE_HEADER_BYTES > bytes.size()) {
        std::fprintf(stderr, "%s: no data image\n", argv[2]);
        return 1;
    }
    DosCrcTable crc;
    dos_crc_table(crc);
    const size_t slack_at = header + offsetof(DosImageHeader, slack);
    const size_t packed_check_at = header + offsetof(DosImageHeader, packed_check);
    const size_t header_check_at = header + offsetof(DosImageHeader, header_check);
    if (how == "slack-bit") {
        bytes[slack_at] ^= 1;
    } else if (how.rfind("slack=", 0) == 0) {
        put32(bytes, slack_at, static_cast<uint32_t>(std::strtoul(how.c_str() + 6, nullptr, 16)));
    } else if (how == "stream") {
        const size_t stream = header + DOS_IMAGE_HEADER_BYTES;
        const uint32_t packed_bytes = get32(bytes, header + offsetof(DosImageHeader, packed_bytes));
        bytes[stream + packed_bytes / 2] ^= 0x5A;
        put32(bytes, packed_check_at, dos_crc32(crc, 0, bytes.data() + stream, packed_bytes));
    } else {
        std::fprintf(stderr, "%s: no such damage\n", argv[1]);
        return 2;
    }
    if (how != "slack-bit") {
        put32(bytes, header_check_at, dos_crc32(crc, 0, bytes.data() + header, DOS_IMAGE_HEADER_CHECKED_BYTES));
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
