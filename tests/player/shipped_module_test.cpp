// The loader on the module the demo ships with: the facts its data is
// known to give.
#include <cstdio>
#include <vector>

#include "player_fixture.h"

namespace player_test {
namespace {

// Reads the module file named at build time from disk and runs it through the loader before each
// test, then compares the shared song_tables and the card's memory with fixed numbers. These
// numbers belong to one exact file, so replacing the module means working them out again.
std::vector<std::uint8_t> read_shipped_module()
{
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(ZANTO_SHIPPED_MODULE, "rb")) {
        std::uint8_t buffer[4096];
        std::size_t n;
        // Appends only the n bytes just read: 53522 bytes are 13 full buffers and a last one of
        // 274.
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

class ShippedModuleTest : public PlayerTest {
protected:
    void SetUp() override
    {
        const std::vector<std::uint8_t> module = read_shipped_module();
        // A file that can't be opened yields an empty vector and fails here, before anything is
        // installed or loaded; the test body is then skipped.
        ASSERT_EQ(module.size(), 53522u);
        card.forget_log = true;
        install_module(module);
        load_module();
    }
};

TEST_F(ShippedModuleTest, OrderListAndCounts)
{
    // Low bytes of the 16-bit counts of orders, instruments and patterns.
    EXPECT_EQ(song_tables.header[0x20], 26);
    EXPECT_EQ(song_tables.header[0x22], 19);
    EXPECT_EQ(song_tables.header[0x24], 13);
    const std::uint8_t orders[] = {1, 1, 12, 1,  2, 4, 4, 4, 4, 12, 1,  2,    3,
                                   3, 9, 9,  12, 1, 2, 4, 4, 4, 4,  12, 0xFF, 0xFF};
    for (unsigned i = 0; i < sizeof orders; ++i) {
        EXPECT_EQ(song_tables.orders[i], orders[i]) << "order " << i;
    }
}

TEST_F(ShippedModuleTest, SamplesInCardMemory)
{
    struct Placed {
        std::uint8_t instrument;
        std::uint32_t address;
    };
    const Placed placed[] = {{1, 0},      {3, 5858},   {4, 21674},  {5, 23966},  {6, 25370},
                             {7, 30026},  {8, 31734},  {9, 33298},  {10, 34968}, {11, 36778},
                             {12, 38436}, {13, 40214}, {14, 42144}, {17, 43980}, {19, 48376}};
    for (const Placed& p : placed) {
        // Without int{} the stream would print the uint8_t as a character.
        EXPECT_EQ(song_tables.instruments[p.instrument].type, 1) << "instrument " << int{p.instrument};
        EXPECT_EQ(song_tables.sample_addrs[p.instrument], p.address) << "instrument " << int{p.instrument};
    }
    for (std::uint8_t i : {2, 15, 16, 18}) {
        EXPECT_EQ(song_tables.instruments[i].type, 0) << "instrument " << int{i};
        EXPECT_EQ(song_tables.sample_addrs[i], 0u) << "instrument " << int{i};
    }
    // The last sample starts at 48376, leaving 34 bytes up to here. As many writes as addresses,
    // with the highest one below dram_next, rules out a stray write past the end.
    EXPECT_EQ(song_tables.dram_next, 48410u);
    EXPECT_EQ(card.dram_writes, 48410);
    EXPECT_EQ(card.highest_dram_address, 48409u);

    // Instrument 3's first byte, flipped to signed.
    const std::uint16_t source = static_cast<std::uint16_t>(song_tables.instruments[3].memseg << 4);
    // The XOR moves the unsigned midpoint 80h to 0.
    EXPECT_EQ(card.dram[5858], asset_image.module[source] ^ 0x80);
}

TEST_F(ShippedModuleTest, PatternOffsets)
{
    for (std::uint8_t p : {0, 5, 6, 7, 8, 10, 11}) {
        EXPECT_EQ(song_tables.pattern_paras[p], 0) << "pattern " << int{p};
        EXPECT_EQ(song_tables.pattern_offsets[p], 0u) << "pattern " << int{p};
    }
    // Each offset lies 2 past a paragraph boundary, behind the pattern's length word: 6D0h + 2 =
    // 6D2h.
    const std::pair<std::uint8_t, std::uint32_t> located[] = {{1, 0x6D2}, {2, 0x8A2}, {3, 0xAA2},
                                                              {4, 0xC52}, {9, 0xEC2}, {12, 0x1112}};
    for (const auto& [p, offset] : located) {
        EXPECT_EQ(song_tables.pattern_offsets[p], offset) << "pattern " << int{p};
    }
}

}  // namespace
}  // namespace player_test
