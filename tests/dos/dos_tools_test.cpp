// Host tests of the DOS build's own tools: the packing of the data image and
// its unpacking in place, and the rewriting of bare addresses.
#include "tools/lz_pack.h"
#include "unpack.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    lz_unpack(memory.data(), static_cast<uint32_t>(image.size()), memory.data() + stream_at,
              static_cast<uint32_t>(packed.bytes.size()));
    return std::equal(image.begin(), image.end(), memory.begin());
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
    lz_unpack(out.data(), static_cast<uint32_t>(out.size()), packed.bytes.data(), static_cast<uint32_t>(packed.bytes.size()));
    EXPECT_EQ(out, image);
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

} // namespace
