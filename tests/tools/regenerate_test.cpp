// The generators give the shipped files again, byte for byte.
#include "generate.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// Paths are kept relative to the folder, so the sets of two different folders can be compared.
// Folders themselves are left out.
std::set<fs::path> files_below(const fs::path& folder)
{
    std::set<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            out.insert(fs::relative(entry.path(), folder));
        }
    }
    return out;
}

TEST(Generators, RegenerateTheShippedFilesExactly)
{
    ScratchFolder out;
    gen::generate_asset_folder(out.path());
    const std::set<fs::path> made = files_below(out.path());
    // Comparing the sets catches both a missing and an extra file, which the byte comparison over
    // the generated files alone would not.
    EXPECT_EQ(made, files_below(shipped_folder()));
    EXPECT_EQ(made.size(), 10u);
    for (const fs::path& file : made) {
        EXPECT_TRUE(read_bytes(out.path() / file) == read_bytes(shipped_folder() / file))
            << file << " differs from the shipped file";
    }
}

} // namespace
