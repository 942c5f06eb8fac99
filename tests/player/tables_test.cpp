// The player's fixed tables against the rules they were derived by.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "player/player.h"

namespace {

TEST(PlayerTables, VolumeTableFollowsItsLogarithmicRule)
{
    // Volume 2^k + j: 9600h + k x F00h + j x (F00h >> k), less 0Fh at j = 0.
    EXPECT_EQ(volume_table[0], 0);
    for (int n = 1; n <= 64; ++n) {
        const int k = static_cast<int>(std::log2(n));
        const int j = n - (1 << k);
        const int rule = 0x9600 + k * 0xF00 + j * (0xF00 >> k) - (j == 0 ? 0x0F : 0);
        EXPECT_EQ(volume_table[n], rule) << "volume " << n;
    }
}

TEST(PlayerTables, VibratoTableIsOneSinePeriod)
{
    EXPECT_EQ(vibrato_table[0], 0);
    EXPECT_EQ(vibrato_table[16], 254);
    EXPECT_EQ(vibrato_table[32], 0);
    EXPECT_EQ(vibrato_table[48], -254);
    for (int i = 0; i < 64; ++i) {
        const double sine = 254.0 * std::sin(2.0 * std::numbers::pi * i / 64.0);
        EXPECT_LE(std::fabs(vibrato_table[i] - sine), 1.0) << "position " << i;
    }
}

}  // namespace
