#include "dos/tools/program_image.h"

#include <cstring>

#include "dos/overlay.h"
#include "dos/tools/lz_pack.h"

// The record holds only bytes and 16-bit words, so its layout is the same
// for the 16-bit target as here; the DOS link checks the size as well.
static_assert(alignof(AssetImage) == 2);

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t get32(const uint8_t* at)
{
    return at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint32_t paragraphs_up(uint32_t bytes) { return (bytes + 15) & ~uint32_t{15}; }

}  // namespace

ImageOverlay image_overlay(const uint8_t* record, uint32_t record_bytes)
{
    const LzPacked packed = lz_pack(record, record_bytes);
    // The stream is read in to end at the top of the memory the program
    // needs; the slack keeps it from starting below the record (a stream
    // longer than the record, of art that does not pack).
    const uint32_t packed_bytes = static_cast<uint32_t>(packed.bytes.size());
    const uint32_t slack = packed_bytes > record_bytes + packed.slack ? packed_bytes - record_bytes : packed.slack;
    DosCrcTable crc;
    dos_crc_table(crc);
    ImageOverlay overlay;
    overlay.slack = slack;
    std::vector<uint8_t>& out = overlay.bytes;
    out.assign(DOS_IMAGE_MAGIC, DOS_IMAGE_MAGIC + sizeof DOS_IMAGE_MAGIC);
    put32(out, record_bytes);
    put32(out, packed_bytes);
    put32(out, slack);
    put32(out, dos_crc32(crc, 0, packed.bytes.data(), packed_bytes));
    put32(out, dos_crc32(crc, 0, record, record_bytes));
    put32(out, dos_crc32(crc, 0, out.data(), DOS_IMAGE_HEADER_CHECKED_BYTES));
    out.insert(out.end(), packed.bytes.begin(), packed.bytes.end());
    return overlay;
}

ImageOverlay image_overlay(const AssetImage& image)
{
    return image_overlay(reinterpret_cast<const uint8_t*>(&image), sizeof(AssetImage));
}

std::string lay_in_image(const std::vector<uint8_t>& program, const AssetImage& image, DosProgram& out)
{
    if (program.size() < MZ_FIELDS_BYTES || program[0] != 'M' || program[1] != 'Z') {
        return "not a DOS program (no MZ header)";
    }
    const uint32_t load_end = mz_load_image_end(program.data());
    const uint32_t header_bytes = mz_header_bytes(program.data());
    if (load_end > program.size() || header_bytes > load_end) {
        return "not a whole DOS program: its header names " + std::to_string(load_end) + " bytes, the file has " +
               std::to_string(program.size());
    }
    // What follows the load image: nothing (as linked) or an image's
    // overlay, made for a data image of this record's size.
    const size_t rest = program.size() - load_end;
    if (rest != 0) {
        const uint8_t* const old = program.data() + load_end;
        if (rest < DOS_IMAGE_HEADER_BYTES || std::memcmp(old, DOS_IMAGE_MAGIC, sizeof DOS_IMAGE_MAGIC) != 0) {
            return "not the demo's DOS program: no data image follows its load image";
        }
        if (get32(old + 8) != sizeof(AssetImage)) {
            return "a DOS program of another build: its data image has " + std::to_string(get32(old + 8)) +
                   " bytes, this program's " + std::to_string(sizeof(AssetImage));
        }
    }

    const ImageOverlay overlay = image_overlay(image);
    out.bytes.assign(program.begin(), program.begin() + load_end);
    out.bytes.insert(out.bytes.end(), overlay.bytes.begin(), overlay.bytes.end());
    // The PSP, the load image, asset_image from the next paragraph and the
    // slack of unpacking in place, to the paragraph the program checks.
    const uint32_t image_at = paragraphs_up(load_end - header_bytes);
    out.memory_bytes = DOS_PSP_BYTES + paragraphs_up(image_at + sizeof(AssetImage) + overlay.slack);
    return "";
}
