// The two rules that widen a 6-bit DAC value to 8 bits: the same ends, and
// one step apart on exactly the values whose rounding and replication part.
#include <gtest/gtest.h>

#include <set>

#include "assets/dac_colour.h"

namespace {

TEST(DacColour, TheTwoRulesPartOnTenValuesByOneStep)
{
    struct Case {
        uint8_t dac;
        uint8_t rounded;
        uint8_t replicated;
    };
    const Case cases[] = {
        {0, 0, 0},      {1, 4, 4},      {10, 40, 40},   {11, 45, 44},   {15, 61, 60},   {16, 65, 65},   {32, 130, 130},
        {47, 190, 190}, {48, 194, 195}, {52, 210, 211}, {53, 215, 215}, {62, 251, 251}, {63, 255, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dac_to_8bit_rounded(c.dac), c.rounded) << int{c.dac};
        EXPECT_EQ(dac_to_8bit_replicated(c.dac), c.replicated) << int{c.dac};
    }
    std::set<int> apart;
    for (int v = 0; v < 64; ++v) {
        const int a = dac_to_8bit_rounded(static_cast<uint8_t>(v));
        const int b = dac_to_8bit_replicated(static_cast<uint8_t>(v));
        EXPECT_LE(a > b ? a - b : b - a, 1) << v;
        if (a != b) {
            apart.insert(v);
        }
        // Either way the top six bits give the DAC value back.
        EXPECT_EQ(a >> 2, v) << v;
        EXPECT_EQ(b >> 2, v) << v;
    }
    EXPECT_EQ(apart, (std::set<int>{11, 12, 13, 14, 15, 48, 49, 50, 51, 52}));
}

}  // namespace
