// The packed data image: what the build embeds, and the packer that makes it.
#include "test_folder.h"
#include "tools/assetio/assetio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// The two records are compared as raw bytes. Both come zeroed from new_image, so a byte that
// neither loader writes cannot make them differ. A mismatch means that the build embeds something
// other than the folder's present content.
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
    // One packed buffer is changed and put back between the checks, so each refusal has a single
    // cause: a byte too few, a byte too many, then a changed first byte at the right length.
    std::vector<uint8_t> packed = assetio::pack_image(*image);
    auto copy = new_image();
    ASSERT_TRUE(assetio::unpack_image(packed.data(), packed.size(), *copy));
    EXPECT_EQ(std::memcmp(image.get(), copy.get(), sizeof(AssetImage)), 0);

    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size() - 1, *copy)) << "one byte short";
    packed.push_back(0);
    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size(), *copy)) << "one byte over";
    packed.pop_back();
    packed[0] ^= 1;
    EXPECT_FALSE(assetio::unpack_image(packed.data(), packed.size(), *copy)) << "no magic";
}

// Runs the packer; returns its exit status and fills `stderr_text`.
int run_packer(const fs::path& folder, const fs::path& output, std::string& stderr_text, const fs::path& scratch)
{
    // The shell creates this file even when the packer prints nothing, so the read below succeeds
    // and gives an empty text.
    const fs::path err = scratch / "stderr.txt";
    // The single quotes keep a path with spaces together as one argument.
    const std::string command = std::string("'") + ZANTO_PACKER + "' '" + folder.string() + "' '" + output.string() +
                                "' 2>'" + err.string() + "'";
    // Callers compare this only with 0, since on POSIX system() returns a wait status and not the
    // bare exit code.
    const int status = std::system(command.c_str());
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
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images byte by byte.
    EXPECT_TRUE(read_bytes(scratch.path() / "image.bin") == assetio::pack_image(*image));
}

TEST(Packer, RefusesABrokenFolderWithOneLineAndNoOutput)
{
    FolderCopy folder;
    // All 768 values are one above the limit of 63, so the message names colour 0 and counts the
    // other 767.
    write_bytes(folder.path() / "palettes/source.pal", std::vector<uint8_t>(768, 64));
    ScratchFolder scratch;
    std::string err;
    EXPECT_NE(run_packer(folder.path(), scratch.path() / "image.bin", err, scratch.path()), 0);
    EXPECT_EQ(err, (folder.path() / "palettes/source.pal").string() + ": colour 0 holds 64, above the DAC's 63 (and 767 more)\n");
    EXPECT_FALSE(fs::exists(scratch.path() / "image.bin"));
    // A refused folder must leave neither the finished image nor a partly written one behind.
    EXPECT_FALSE(fs::exists(scratch.path() / "image.bin.part"));
}

} // namespace
