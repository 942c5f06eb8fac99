#include "image.h"

#include "assets/asset_image.h"
#include "hw.h"
#include "overlay.h"
#include "unpack.h"

namespace {

// Read in pieces that a real-mode buffer address always holds.
constexpr uint32_t READ_PIECE = 0x8000;

uint32_t image_top = 0;

const char unreadable_image_message[] = "data image missing or damaged\r\n$";

uint16_t psp_word(uint16_t offset) { return *reinterpret_cast<const uint16_t*>(dos_flat_pointer(dos_psp_segment, offset)); }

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

bool header_fits(const DosImageHeader& header)
{
    for (uint32_t i = 0; i < sizeof DOS_IMAGE_MAGIC; ++i) {
        if (header.magic[i] != DOS_IMAGE_MAGIC[i]) {
            return false;
        }
    }
    // The stream is read to end at the top of the needed memory, so it
    // must not reach below asset_image.
    return header.image_bytes == sizeof(AssetImage) && header.packed_bytes > 0 &&
           header.packed_bytes <= sizeof(AssetImage) + header.slack;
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
        !read_exact(handle, reinterpret_cast<uint8_t*>(&header), sizeof header) || !header_fits(header)) {
        return DOS_IMAGE_UNREADABLE;
    }
    const uint32_t top = reinterpret_cast<uint32_t>(&asset_image) + sizeof(AssetImage) + header.slack;
    if (dos_load_segment + (top + 15) / 16 > dos_block_end()) {
        return DOS_IMAGE_NO_MEMORY;
    }
    packed = reinterpret_cast<uint8_t*>(top - header.packed_bytes);
    packed_bytes = header.packed_bytes;
    if (!read_exact(handle, packed, packed_bytes) || dos_image_check(0, packed, packed_bytes) != header.check) {
        return DOS_IMAGE_UNREADABLE;
    }
    image_top = top;
    return DOS_IMAGE_READY;
}

} // namespace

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
    if (result == DOS_IMAGE_READY) {
        lz_unpack(reinterpret_cast<uint8_t*>(&asset_image), sizeof(AssetImage), packed, packed_bytes);
    }
    return result;
}
