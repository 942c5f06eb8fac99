// An asset folder written from a data image: the built-in demo's folder as
// a maker's starting point.
#include "test_folder.h"
#include "tools/assetio/assetio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// The built-in image written out is the shipped folder, byte for byte, and
// nothing else.
TEST(FolderWrite, TheBuiltInImageWritesTheShippedFolder)
{
    ScratchFolder scratch;
    const fs::path out = scratch.path() / "demo";
    auto image = new_image();
    assetio::load_embedded_assets(*image);
    ASSERT_EQ(assetio::write_asset_folder(out, *image), "");
    EXPECT_EQ(files_below(out), files_below(shipped_folder()));
    for (const char* name : assetio::asset_file_names()) {
        EXPECT_EQ(read_bytes(out / name), read_bytes(shipped_folder() / name)) << name;
    }
    auto again = new_image();
    ASSERT_EQ(assetio::load_asset_folder(out, *again), "");
    EXPECT_EQ(std::memcmp(again.get(), image.get(), sizeof(AssetImage)), 0);
}

// Into an empty folder it writes; a folder that holds anything, a file, or
// a place without its parent folder is refused and left as it was.
TEST(FolderWrite, OnlyANewOrEmptyFolderIsWritten)
{
    auto image = new_image();
    assetio::load_embedded_assets(*image);
    ScratchFolder scratch;
    const fs::path empty = scratch.path() / "empty";
    fs::create_directory(empty);
    EXPECT_EQ(assetio::write_asset_folder(empty, *image), "");
    EXPECT_EQ(files_below(empty), files_below(shipped_folder()));

    const fs::path full = scratch.path() / "full";
    fs::create_directory(full);
    write_bytes(full / "mine.txt", {'x'});
    const fs::path file = scratch.path() / "file";
    write_bytes(file, {'y'});
    struct Case {
        fs::path folder;
        const char* fault;
    };
    for (const Case& c : {Case{full, "the folder is not empty"}, Case{file, "it exists and is not a folder"},
                          Case{scratch.path() / "no" / "such", "No such file or directory"}}) {
        auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(scratch.path())) {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            return std::make_pair(names, files_below(scratch.path()));
        };
        const auto before = entries();
        const std::string fault = assetio::write_asset_folder(c.folder, *image);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.folder << ": " << fault;
        EXPECT_EQ(entries(), before) << c.folder << ": something was left";
    }
    EXPECT_EQ(read_bytes(full / "mine.txt"), std::vector<uint8_t>{'x'});
}

}  // namespace
