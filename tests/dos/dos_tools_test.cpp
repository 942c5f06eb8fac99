// Host tests of the DOS build's own tools: the packing of the data image and
// its unpacking in place, and the rewriting of bare addresses.
#include "overlay.h"
#include "tools/lz_pack.h"
#include "unpack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

std::string fix_line(const std::string& line, bool& keep);

namespace {

std::vector<uint8_t> sample_image()
{
    // Runs, repeats at every distance the window allows, noise, and an
    // incompressible tail (the worst case for unpacking in place).
    std::vector<uint8_t> data;
    uint32_t x = 12345;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return static_cast<uint8_t>(x >> 16);
    };
    data.insert(data.end(), 70000, 0xFF);
    for (int i = 0; i < 20000; ++i) {
        data.push_back(static_cast<uint8_t>(i % 251));
    }
    for (int i = 0; i < 5000; ++i) {
        data.push_back(next() & 3);
    }
    for (int i = 0; i < 30000; ++i) {
        data.push_back(next());
    }
    return data;
}

// As at start-up: one buffer of the image's size plus the slack, the packed
// stream at its very end, the output from its start.
bool unpacks_in_place(const std::vector<uint8_t>& image, const LzPacked& packed)
{
    std::vector<uint8_t> memory(image.size() + packed.slack, 0xEE);
    const size_t stream_at = memory.size() - packed.bytes.size();
    std::copy(packed.bytes.begin(), packed.bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(stream_at));
    const bool whole = lz_unpack(memory.data(), static_cast<uint32_t>(image.size()), memory.data() + stream_at,
                                 static_cast<uint32_t>(packed.bytes.size()));
    return whole && std::equal(image.begin(), image.end(), memory.begin());
}

TEST(DataImagePacking, UnpacksToTheSameBytesInPlace)
{
    const std::vector<uint8_t> image = sample_image();
    const LzPacked packed = lz_pack(image.data(), image.size());
    ASSERT_LT(packed.bytes.size(), image.size());
    EXPECT_TRUE(unpacks_in_place(image, packed));
}

TEST(DataImagePacking, SlackCoversAnIncompressibleTail)
{
    std::vector<uint8_t> image(40000, 0);
    uint32_t x = 7;
    for (size_t i = 20000; i < image.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        image[i] = static_cast<uint8_t>(x >> 24);
    }
    const LzPacked packed = lz_pack(image.data(), image.size());
    // 20,000 literals cost 2,500 flag bytes more than they give back.
    EXPECT_GE(packed.slack, 2000u);
    EXPECT_TRUE(unpacks_in_place(image, packed));
}

TEST(DataImagePacking, LongRunsUseExtendedLengths)
{
    const std::vector<uint8_t> image(100000, 0x42);
    const LzPacked packed = lz_pack(image.data(), image.size());
    // One literal, then matches of several hundred bytes each.
    EXPECT_LT(packed.bytes.size(), 1000u);
    std::vector<uint8_t> out(image.size());
    EXPECT_TRUE(lz_unpack(out.data(), static_cast<uint32_t>(out.size()), packed.bytes.data(),
                          static_cast<uint32_t>(packed.bytes.size())));
    EXPECT_EQ(out, image);
}

// Streams that are not what the packer makes: each is refused, reads
// nothing outside itself or before the output, and writes nothing past the
// output's end.
TEST(DataImagePacking, ADamagedStreamIsRefusedWithinItsBounds)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        uint32_t out_bytes;
        bool whole;
    };
    // Flags 01h: a literal, then matches; 0x00 0x00 is a match of 3 at
    // distance 1, 0xF0 0x00 one of 15 + 3 + what follows.
    const Case cases[] = {
        {"a literal and a run, exactly", {0x01, 'a', 0x00, 0x00}, 4, true},
        {"a run that would overrun the output", {0x01, 'a', 0x00, 0x00}, 3, false},
        {"a long run that would overrun the output", {0x01, 'a', 0xF0, 0x00, 0x10}, 20, false},
        {"a match cut after its first byte", {0x01, 'a', 0x00}, 4, false},
        {"a length cut in its extension", {0x01, 'a', 0xF0, 0x00, 0xFF}, 400, false},
        {"a match reaching before the output", {0x01, 'a', 0x00, 0x01}, 4, false},
        {"a match first of all", {0x00, 0x00, 0x00}, 3, false},
        {"bytes left over", {0x01, 'a', 0x00, 0x00, 0x01}, 4, false},
        {"a stream too short for the output", {0x03, 'a', 'b'}, 4, false},
    };
    constexpr uint8_t GUARD = 0xEE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory(c.out_bytes + 64, GUARD);
        const bool whole =
            lz_unpack(memory.data(), c.out_bytes, c.stream.data(), static_cast<uint32_t>(c.stream.size()));
        EXPECT_EQ(whole, c.whole);
        for (size_t i = c.out_bytes; i < memory.size(); ++i) {
            ASSERT_EQ(memory[i], GUARD) << "written past the output's end at " << i;
        }
    }
}

TEST(DosProgramLayout, TheLoadImageEndsWhereTheMzHeaderSays)
{
    struct Case {
        uint16_t last;  // bytes in the last page, 0 for a full one
        uint16_t pages;
        uint32_t end;
    };
    const Case cases[] = {{0, 3, 1536}, {1, 3, 1025}, {511, 3, 1535}, {0, 1, 512}, {0x1D0, 0x118, 0x22FD0}};
    for (const Case& c : cases) {
        const uint8_t header[MZ_FIELDS_BYTES] = {'M',
                                                 'Z',
                                                 static_cast<uint8_t>(c.last),
                                                 static_cast<uint8_t>(c.last >> 8),
                                                 static_cast<uint8_t>(c.pages),
                                                 static_cast<uint8_t>(c.pages >> 8),
                                                 0,
                                                 0,
                                                 2,
                                                 0};
        EXPECT_EQ(mz_load_image_end(header), c.end) << c.last << " bytes in the last of " << c.pages << " pages";
    }
}

TEST(DosProgramLayout, CrcIsTheOneOfZipAndPng)
{
    DosCrcTable table;
    dos_crc_table(table);
    const char* text = "123456789";
    EXPECT_EQ(dos_crc32(table, 0, reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    // Chained over pieces, as the program reads its file.
    const uint32_t first = dos_crc32(table, 0, reinterpret_cast<const uint8_t*>(text), 4);
    EXPECT_EQ(dos_crc32(table, first, reinterpret_cast<const uint8_t*>(text) + 4, 5), 0xCBF43926u);
}

// The header as the program reads it, against a block of memory: every
// damage is told as such, whatever the sizes say, and only a whole header
// whose image does not fit the block is short of memory.
TEST(DosProgramLayout, EveryHeaderFieldIsCheckedAndBounded)
{
    constexpr uint32_t IMAGE = 430246;
    constexpr uint32_t LOAD_SEGMENT = 0x0800;
    constexpr uint32_t IMAGE_AT = 0xF000;
    DosCrcTable table;
    dos_crc_table(table);
    auto header = [&](uint32_t packed, uint32_t slack, bool checked = true) {
        DosImageHeader h{};
        std::memcpy(h.magic, DOS_IMAGE_MAGIC, sizeof h.magic);
        h.image_bytes = IMAGE;
        h.packed_bytes = packed;
        h.slack = slack;
        h.packed_check = 0x12345678;
        h.image_check = 0x9ABCDEF0;
        h.header_check =
            checked ? dos_crc32(table, 0, reinterpret_cast<const uint8_t*>(&h), DOS_IMAGE_HEADER_CHECKED_BYTES) : 0;
        return h;
    };
    // The top of the needed memory for slack 5 lies inside a paragraph.
    const uint32_t top = IMAGE_AT + IMAGE + 5;
    ASSERT_NE(top % 16, 0u);
    const uint32_t roomy = 0x9FFF;
    const uint32_t exact = LOAD_SEGMENT + (top + 15) / 16;
    struct Case {
        const char* name;
        DosImageHeader header;
        uint32_t block_end;
        DosHeaderVerdict verdict;
    };
    DosImageHeader bad_magic = header(140000, 5);
    bad_magic.magic[7] ^= 1;
    DosImageHeader slack_bit = header(140000, 5);
    slack_bit.slack ^= 1u << 20;
    DosImageHeader other_image = header(140000, 5);
    other_image.image_bytes = IMAGE + 2;
    other_image.header_check =
        dos_crc32(table, 0, reinterpret_cast<const uint8_t*>(&other_image), DOS_IMAGE_HEADER_CHECKED_BYTES);
    const Case cases[] = {
        {"a whole header", header(140000, 5), roomy, DOS_HEADER_FITS},
        {"a block that ends on the last paragraph", header(140000, 5), exact, DOS_HEADER_FITS},
        {"a block that ends inside the last paragraph", header(140000, 5), exact - 1, DOS_HEADER_NO_MEMORY},
        {"a block far too small", header(140000, 5), LOAD_SEGMENT + 0x2000, DOS_HEADER_NO_MEMORY},
        {"another magic", bad_magic, roomy, DOS_HEADER_DAMAGED},
        {"a bit of the slack flipped", slack_bit, roomy, DOS_HEADER_DAMAGED},
        {"the header's check wrong", header(140000, 5, false), roomy, DOS_HEADER_DAMAGED},
        {"an image of another size", other_image, roomy, DOS_HEADER_DAMAGED},
        {"a slack of 600 KB", header(140000, 600u << 10), roomy, DOS_HEADER_DAMAGED},
        {"a slack of 16 MB", header(140000, 16u << 20), roomy, DOS_HEADER_DAMAGED},
        {"a slack that wraps the sums", header(140000, 0x80000001u), 0xFFFF, DOS_HEADER_DAMAGED},
        {"a slack that wraps to a small top", header(140000, 0u - IMAGE - IMAGE_AT + 0x100), 0xFFFF,
         DOS_HEADER_DAMAGED},
        {"no stream", header(0, 5), roomy, DOS_HEADER_DAMAGED},
        {"a stream reaching below the image", header(IMAGE + 6, 5), roomy, DOS_HEADER_DAMAGED},
        {"a stream that wraps the sums", header(0xFFFFFFF0u, 0x20), 0xFFFF, DOS_HEADER_DAMAGED},
        {"a top past conventional memory", header(140000, DOS_CONVENTIONAL_END - IMAGE_AT - IMAGE + 1), 0xFFFF,
         DOS_HEADER_DAMAGED},
        // A program loaded higher (a resident program below it) is short of
        // memory for an image that fits one loaded low.
        {"a top at the end of conventional memory, loaded high",
         header(140000, DOS_CONVENTIONAL_END - IMAGE_AT - IMAGE), 0x9FFF, DOS_HEADER_NO_MEMORY},
        {"an image that needs all of conventional memory, loaded low",
         header(140000, DOS_CONVENTIONAL_END - IMAGE_AT - IMAGE - LOAD_SEGMENT * 16), 0xA000, DOS_HEADER_FITS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_check_header(c.header, table, IMAGE, LOAD_SEGMENT, IMAGE_AT, c.block_end), c.verdict) << c.name;
    }
}

struct FixupCase {
    const char* name;
    const char* line;
    const char* expected;  // nullptr: dropped
};

const FixupCase fixup_cases[] = {
    {"store to a global plus offset", "\tmovb\t$63, asset_image+429217", "\taddr32 movb\t$63, asset_image+429217"},
    {"load from a global", "\tmovw\tgf1_base, %ax", "\taddr32 movw\tgf1_base, %ax"},
    {"address as immediate into a global", "\tmovl\t$asset_image+427682, palette_source",
     "\taddr32 movl\t$asset_image+427682, palette_source"},
    {"indirect call through a global", "\tcalll\t*handler_table+4", "\taddr32 calll\t*handler_table+4"},
    {"register based stays", "\tmovb\t$0, asset_image+429218(%eax)", "\tmovb\t$0, asset_image+429218(%eax)"},
    {"indexed table stays", "\tmovswl\tcos_table(%eax,%eax), %ebx", "\tmovswl\tcos_table(%eax,%eax), %ebx"},
    {"direct call stays", "\tcalll\t_Z9port_out8th", "\tcalll\t_Z9port_out8th"},
    {"conditional jump stays", "\tjne\t.LBB0_1", "\tjne\t.LBB0_1"},
    {"indirect call through a register stays", "\tcalll\t*%eax", "\tcalll\t*%eax"},
    {"immediates and registers stay", "\tmovl\t$-768, %eax", "\tmovl\t$-768, %eax"},
    {"string instruction stays", "\trep;stosl %eax, %es:(%edi)", "\trep;stosl %eax, %es:(%edi)"},
    {"label stays", "asset_image:", "asset_image:"},
    {"directive stays", "\t.zero\t430246", "\t.zero\t430246"},
    {"comment is not an operand", "\tretl\t# ends here, sym", "\tretl\t# ends here, sym"},
    {"address-significance table dropped", "\t.addrsig", nullptr},
    {"linker options dropped", "\t.section\t\".linker-options\",\"e\",@llvm_linker_options", nullptr},
};

TEST(AssemblyFixup, BareAddressesGetThe32BitForm)
{
    for (const FixupCase& c : fixup_cases) {
        bool keep = true;
        const std::string fixed = fix_line(c.line, keep);
        if (c.expected == nullptr) {
            EXPECT_FALSE(keep) << c.name;
        } else {
            EXPECT_TRUE(keep) << c.name;
            EXPECT_EQ(fixed, c.expected) << c.name;
        }
    }
}

}  // namespace
