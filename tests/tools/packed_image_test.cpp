// The packed data image: what the build embeds, and the packer that makes it.
#include "test_folder.h"
#include "tools/assetio/assetio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// Compares the shipped folder, loaded from disk, with the image built into the program. Both
// targets start zeroed by new_image, so bytes that neither loader sets compare equal.
TEST(PackedImage, EmbeddedImageIsTheShippedFolder)
{
    auto from_folder = new_image();
    auto embedded = new_image();
    ASSERT_EQ(assetio::load_asset_folder(shipped_folder(), *from_folder), "");
    assetio::load_embedded_assets(*embedded);
    EXPECT_EQ(std::memcmp(from_folder.get(), embedded.get(), sizeof(AssetImage)), 0);
}

TEST(PackedImage, UnpackTakesOnlyWholeImages)
{
    auto image = new_image();
    ASSERT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    std::vector<uint8_t> packed = assetio::pack_image(*image);
    auto copy = new_image();
    ASSERT_TRUE(assetio::unpack_image(packed.data(), packed.size(), *copy));
    EXPECT_EQ(std::memcmp(image.get(), copy.get(), sizeof(AssetImage)), 0);

    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size() - 1, *copy)) << "one byte short";
    packed.push_back(0);
    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size(), *copy)) << "one byte over";
    packed.pop_back();
    // The pop above restored the packed bytes, so the low bit of the first byte is the only
    // difference from the image accepted earlier.
    packed[0] ^= 1;
    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size(), *copy)) << "no magic";
}

// The page and the watch carry the packed image whole: a flip of any one
// bit of it, in a block, a length or the check itself, is refused.
TEST(PackedImage, EveryBitOfTheImageIsChecked)
{
    auto image = new_image();
    ASSERT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    const std::vector<uint8_t> packed = assetio::pack_image(*image);
    auto copy = new_image();
    // Picked by hand at the ends: size - 5 is the last byte before the four-byte check, size - 1
    // the last byte of the check.
    std::vector<size_t> places = {0, 7, 8, packed.size() / 2, packed.size() - 5, packed.size() - 1};
    // Spreads about 97 more places over the rest: 9700 bytes give a step of 100 and places 9, 109
    // up to 9609. The image must hold at least 97 bytes, or the step would be 0.
    for (size_t at = 9; at < packed.size(); at += packed.size() / 97) {
        places.push_back(at);
    }
    for (size_t at : places) {
        for (int bit : {0, 7}) {
            // A fresh copy for each try, so exactly one bit differs.
            std::vector<uint8_t> flipped = packed;
            flipped[at] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(assetio::unpack_image(flipped.data(), flipped.size(), *copy))
                << "bit " << bit << " of byte " << at;
        }
    }
    EXPECT_LE(packed.size(), assetio::packed_image_limit());
}

// The script may fill its whole capacity, as the page and the watch read
// it; one byte more is not an image of this program, whatever its check.
TEST(PackedImage, AScriptOfTheWholeCapacityIsTakenAndOneMoreIsNot)
{
    auto image = new_image();
    ASSERT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    image->script_length = SCRIPT_CAPACITY;
    // The text starts at byte 1 of script; byte 0 stays as loaded.
    std::memset(image->script + 1, 'A', SCRIPT_CAPACITY);
    std::vector<uint8_t> packed = assetio::pack_image(*image);
    auto copy = new_image();
    ASSERT_TRUE(assetio::unpack_image(packed.data(), packed.size(), *copy));
    EXPECT_EQ(copy->script_length, SCRIPT_CAPACITY);
    EXPECT_EQ(std::memcmp(copy->script + 1, image->script + 1, SCRIPT_CAPACITY), 0);

    // The same with one more byte, its length and its check made to match.
    constexpr size_t CHECK = 4;
    // The script is the last block: a two-byte length, the text, then the check. With a capacity
    // of 1000 and 5000 packed bytes, the length would be at 5000 - 4 - 1000 - 2 = 3994 and the
    // text at 3996.
    const size_t length_at = packed.size() - CHECK - SCRIPT_CAPACITY - 2;
    // Confirms that layout, low byte first, so the test stops here rather than patch some other
    // field.
    ASSERT_EQ(packed[length_at] | packed[length_at + 1] << 8, static_cast<int>(SCRIPT_CAPACITY));
    packed.resize(packed.size() - CHECK);
    packed.push_back('A');
    packed[length_at] = static_cast<uint8_t>((SCRIPT_CAPACITY + 1) & 0xFF);
    packed[length_at + 1] = static_cast<uint8_t>((SCRIPT_CAPACITY + 1) >> 8);
    // A CRC-32 over everything before it, stored low byte first. Made afresh over the patched
    // bytes, it matches, so the refusal below has to come from the script's length.
    const uint32_t check =
        static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), packed.data(), static_cast<uInt>(packed.size())));
    for (int i = 0; i < 4; ++i) {
        packed.push_back(static_cast<uint8_t>(check >> (8 * i)));
    }
    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size(), *copy));
}

// Runs the packer; returns its exit status and fills `stderr_text`.
int run_packer(const fs::path& folder, const fs::path& output, std::string& stderr_text, const fs::path& scratch)
{
    const fs::path err = scratch / "stderr.txt";
    const std::string command = std::string("'") + ZANTO_PACKER + "' '" + folder.string() + "' '" + output.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // The shell's redirection creates this file even when the packer prints nothing, so a silent
    // run reads as an empty string.
    const std::vector<uint8_t> text = read_bytes(err);
    stderr_text.assign(text.begin(), text.end());
    return status;
}

TEST(Packer, WritesThePackedImageOfAGoodFolder)
{
    ScratchFolder scratch;
    std::string err;
    ASSERT_EQ(run_packer(shipped_folder(), scratch.path() / "image.bin", err, scratch.path()), 0) << err;
    EXPECT_EQ(err, "");
    auto image = new_image();
    ASSERT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    EXPECT_TRUE(read_bytes(scratch.path() / "image.bin") == assetio::pack_image(*image));
}

TEST(Packer, RefusesABrokenFolderWithOneLineAndNoOutput)
{
    FolderCopy folder;
    // 256 colours of three bytes, each one above the limit of 63: the message names the first and
    // counts the other 767.
    write_bytes(folder.path() / "palettes/source.pal", std::vector<uint8_t>(768, 64));
    ScratchFolder scratch;
    std::string err;
    EXPECT_NE(run_packer(folder.path(), scratch.path() / "image.bin", err, scratch.path()), 0);
    EXPECT_EQ(err, (folder.path() / "palettes/source.pal").string() +
                       ": colour 0 holds 64, above the DAC's 63 (and 767 more)\n");
    // A refused folder must leave neither the image nor a partly written one behind.
    EXPECT_FALSE(fs::exists(scratch.path() / "image.bin"));
    EXPECT_FALSE(fs::exists(scratch.path() / "image.bin.part"));
}

}  // namespace
