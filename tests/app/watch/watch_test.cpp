// The watched asset folder: a change is noticed once, a fit folder becomes
// the new copy the run reads, a refused one keeps the last good copy and
// names the folder's own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/watch/watch.h"
#include "media.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read(const fs::path& path)
{
    std::vector<std::uint8_t> bytes = media::file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AssetWatch, TakesFitChangesAndKeepsTheLastGoodCopyForRefusedOnes)
{
    TempDir dir;
    const fs::path folder = dir / "assets";
    fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
    const fs::path script = folder / "text" / "script.txt";
    const std::string text = read(script);

    app::AssetWatch watch(folder);
    const fs::path first = watch.copy();
    EXPECT_NE(first, folder);
    EXPECT_EQ(read(first / "text" / "script.txt"), text);
    EXPECT_EQ(watch.poll(), app::AssetWatch::Change::none);

    std::string changed = text;
    changed[changed.find('Z')] = 'Q';
    write(script, changed);
    ASSERT_EQ(watch.poll(), app::AssetWatch::Change::fit);
    EXPECT_TRUE(watch.faults().empty());
    EXPECT_EQ(read(watch.copy() / "text" / "script.txt"), changed);
    EXPECT_FALSE(fs::exists(first)) << "the old copy stays behind";
    EXPECT_EQ(watch.poll(), app::AssetWatch::Change::none) << "one change, noticed twice";

    const fs::path good = watch.copy();
    std::string bad = text;
    bad.back() = '$';
    write(script, bad);
    fs::remove(folder / "palettes" / "flash.pal");
    ASSERT_EQ(watch.poll(), app::AssetWatch::Change::refused);
    ASSERT_EQ(watch.faults().size(), 2u);
    EXPECT_EQ(watch.faults()[0].rfind((folder / "palettes" / "flash.pal").string() + ": ", 0), 0u)
        << watch.faults()[0];
    EXPECT_EQ(watch.faults()[1].rfind(script.string() + ": ", 0), 0u) << watch.faults()[1];
    EXPECT_EQ(watch.copy(), good);
    EXPECT_EQ(read(good / "text" / "script.txt"), changed);
    EXPECT_EQ(watch.poll(), app::AssetWatch::Change::none);
}

TEST(AssetWatch, RemovesItsCopyWhenItGoes)
{
    TempDir dir;
    const fs::path folder = dir / "assets";
    fs::copy(ZANTO_ASSET_DIR, folder, fs::copy_options::recursive);
    fs::path copy;
    {
        app::AssetWatch watch(folder);
        copy = watch.copy();
        EXPECT_TRUE(fs::is_directory(copy));
    }
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace
