#include "image.h"

#include "assets/asset_image.h"
#include "hw.h"
#include "overlay.h"
#include "unpack.h"

namespace {

// Read in pieces that a real-mode buffer address always holds.
constexpr uint32_t READ_PIECE = 0x8000;

uint32_t image_top = 0;
uint32_t image_check = 0;

const char unreadable_image_message[] = "data image missing or damaged\r\n$";

DosCrcTable crc_table;

uint16_t psp_word(uint16_t offset)
{
    return *reinterpret_cast<const uint16_t*>(dos_flat_pointer(dos_psp_segment, offset));
}

// The program's own file name, which DOS puts after the environment's
// strings (their closing empty one, then a count word).
uint32_t own_file_name()
{
    const uint16_t environment = psp_word(0x2C);
    const uint8_t* const start = dos_flat_pointer(environment, 0);
    const uint8_t* at = start;
    while (at[0] != 0 || at[1] != 0) {
        ++at;
    }
    at += 4;
    return uint32_t{environment} << 16 | static_cast<uint32_t>(at - start);
}

bool read_exact(int32_t handle, uint8_t* to, uint32_t count)
{
    while (count > 0) {
        const uint32_t piece = count < READ_PIECE ? count : READ_PIECE;
        if (dos_int21_read(static_cast<uint32_t>(handle), dos_far_address(to), piece) != static_cast<int32_t>(piece)) {
            return false;
        }
        to += piece;
        count -= piece;
    }
    return true;
}

// Reads the image's header and, when the block holds the image, its packed
// stream, to end at the top of the needed memory.
DosImageResult read_packed(int32_t handle, uint8_t*& packed, uint32_t& packed_bytes)
{
    uint8_t mz[MZ_FIELDS_BYTES];
    DosImageHeader header;
    static_assert(sizeof header == DOS_IMAGE_HEADER_BYTES);
    if (!read_exact(handle, mz, sizeof mz) ||
        dos_int21_seek(static_cast<uint32_t>(handle), mz_load_image_end(mz)) < 0 ||
        !read_exact(handle, reinterpret_cast<uint8_t*>(&header), sizeof header)) {
        return DOS_IMAGE_UNREADABLE;
    }
    const uint32_t image_at = reinterpret_cast<uint32_t>(&asset_image);
    switch (dos_check_header(header, crc_table, sizeof(AssetImage), dos_load_segment, image_at, dos_block_end())) {
    case DOS_HEADER_FITS:
        break;
    case DOS_HEADER_NO_MEMORY:
        return DOS_IMAGE_NO_MEMORY;
    case DOS_HEADER_DAMAGED:
        return DOS_IMAGE_UNREADABLE;
    }
    const uint32_t top = image_at + sizeof(AssetImage) + header.slack;
    packed = reinterpret_cast<uint8_t*>(top - header.packed_bytes);
    packed_bytes = header.packed_bytes;
    if (!read_exact(handle, packed, packed_bytes) ||
        dos_crc32(crc_table, 0, packed, packed_bytes) != header.packed_check) {
        return DOS_IMAGE_UNREADABLE;
    }
    image_check = header.image_check;
    image_top = top;
    return DOS_IMAGE_READY;
}

}  // namespace

// PSP word 2.
uint16_t dos_block_end() { return psp_word(2); }

uint32_t dos_image_top() { return image_top; }

void dos_refuse_unreadable_image()
{
    dos_int21_print(dos_far_address(unreadable_image_message));
    dos_int21_exit(1);
}

DosImageResult dos_load_data_image()
{
    dos_crc_table(crc_table);
    const int32_t handle = dos_int21_open_read(own_file_name());
    if (handle < 0) {
        return DOS_IMAGE_UNREADABLE;
    }
    uint8_t* packed = nullptr;
    uint32_t packed_bytes = 0;
    const DosImageResult result = read_packed(handle, packed, packed_bytes);
    dos_int21_close(static_cast<uint32_t>(handle));
    // A disk cache may have moved memory through protected mode.
    dos_enter_unreal_mode();
    if (result != DOS_IMAGE_READY) {
        return result;
    }
    // The unpacked image is checked whole before anything uses it.
    uint8_t* const image = reinterpret_cast<uint8_t*>(&asset_image);
    if (!lz_unpack(image, sizeof(AssetImage), packed, packed_bytes) ||
        dos_crc32(crc_table, 0, image, sizeof(AssetImage)) != image_check) {
        return DOS_IMAGE_UNREADABLE;
    }
    return DOS_IMAGE_READY;
}
