// The rotation tables against their rule, recomputed in floating point.
#include <gtest/gtest.h>

#include <cmath>

#include "visuals/visuals.h"

namespace {

// Checks the stored sine, cosine and negated cosine tables, in which 256 entries make a full turn
// and 256 stands for 1.0. One test recomputes each entry in floating point and rounds it to the
// nearest integer; the other pins chosen entries to literal values, independent of that
// computation.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

TEST(RotationTables, EveryEntryFollowsItsRule)
{
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        const double theta = 2.0 * pi * i / 256.0;
        const auto index = static_cast<std::uint8_t>(i);
        EXPECT_EQ(sin_table[index], rounded(256.0 * std::sin(theta))) << "sin " << i;
        EXPECT_EQ(cos_table[index], rounded(256.0 * std::cos(theta))) << "cos " << i;
        // Compared with the stored cosine, not recomputed, so the two tables must be exact
        // negatives.
        EXPECT_EQ(neg_cos_table[index], -cos_table[index]) << "neg cos " << i;
        // The rule has no ties: no exact value lies on a half.
        EXPECT_GT(std::fabs(std::fabs(std::fmod(256.0 * std::sin(theta), 1.0)) - 0.5), 1e-4) << i;
    }
}

TEST(RotationTables, NamedEntries)
{
    struct Case {
        const char* name;
        const RotationTable& table;
        std::uint8_t index;
        int value;
    } cases[] = {
        {"sin 1", sin_table, 1, 6},
        {"sin 64", sin_table, 64, 256},
        {"sin 255", sin_table, 255, -6},
        {"cos 0", cos_table, 0, 256},
        {"cos 32", cos_table, 32, 181},
        {"cos 64", cos_table, 64, 0},
        {"cos 128", cos_table, 128, -256},
        {"neg cos 0", neg_cos_table, 0, -256},
        {"neg cos 128", neg_cos_table, 128, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[c.index], c.value) << c.name;
    }
}

}  // namespace
