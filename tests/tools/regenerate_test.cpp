// The generators give the shipped files again, byte for byte.
#include "generate.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// Generates into an empty scratch folder and compares the sorted name lists first, so a missing or
// an extra file shows by name. The loop then goes on past a mismatch and reports each differing
// file.
TEST(Generators, RegenerateTheShippedFilesExactly)
{
    ScratchFolder out;
    gen::generate_asset_folder(out.path());
    const std::vector<std::string> made = files_below(out.path());
    EXPECT_EQ(made, files_below(shipped_folder()));
    EXPECT_EQ(made.size(), 10u);
    for (const std::string& file : made) {
        EXPECT_TRUE(read_bytes(out.path() / file) == read_bytes(shipped_folder() / file))
            << file << " differs from the shipped file";
    }
}

}  // namespace
