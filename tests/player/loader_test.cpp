// The module loader on small modules built here: what lands in the song
// tables and in the card's memory, and what stays out of both when the
// module's tables point outside it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player_fixture.h"

namespace player_test {
namespace {

using test_support::out16;
using test_support::out8;

class LoaderTest : public PlayerTest {
protected:
    SongBuilder song;

    // Four instruments: a sampled one, one without a sample, a sampled one of
    // length 0 and a looped one; three patterns: one without entries
    // (parapointer 0), one of 64 empty rows (length 42h) and one of length 43h.
    LoaderTest()
    {
        song.orders = {1, 2, 0, 0xFF, 0xFF};
        song.channel_settings[0] = 0;
        song.channel_settings[1] = 9;
        song.instruments = {
            {.sample = {0x00, 0x7F, 0x80, 0xFF, 0x10}, .vol = 48, .c2spd = 8363},
            {.type = 0, .vol = 20},
            {.length = 0, .vol = 10},
            {.sample = {0x01, 0x02, 0x03}, .loop_beg = 1, .loop_end = 3, .vol = 64, .flags = 1, .c2spd = 16726},
        };
        song.patterns = {{}, std::vector<std::uint8_t>(64, 0), std::vector<std::uint8_t>(65, 0)};
    }

    std::vector<std::uint8_t> load(std::uint8_t fill = 0)
    {
        std::vector<std::uint8_t> image = song.build();
        install_module(image, fill);
        load_module();
        return image;
    }
};

TEST_F(LoaderTest, CopiesHeaderOrdersParapointersAndInstruments)
{
    const std::vector<std::uint8_t> image = load();

    EXPECT_EQ(0, std::memcmp(song_tables.header, image.data(), 0x60));
    const std::uint8_t orders[] = {1, 2, 0, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(song_tables.orders, orders, sizeof orders));
    for (unsigned i = sizeof orders; i < 256; ++i) {
        EXPECT_EQ(song_tables.orders[i], ORDER_END) << "order " << i;
    }
    for (unsigned i = 1; i <= 4; ++i) {
        EXPECT_EQ(song_tables.instrument_paras[i], song.instrument_at[i - 1] >> 4) << "instrument " << i;
        EXPECT_EQ(0, std::memcmp(&song_tables.instruments[i].type, &image[song.instrument_at[i - 1]], 1));
    }
    EXPECT_EQ(song_tables.instrument_paras[5], 0);
    EXPECT_EQ(song_tables.pattern_paras[0], 0);
    EXPECT_EQ(song_tables.pattern_paras[1], song.pattern_at[1] >> 4);
    EXPECT_EQ(song_tables.pattern_paras[2], song.pattern_at[2] >> 4);

    // Every field of the 80-byte header, read little-endian.
    const InstrumentHeader& looped = song_tables.instruments[4];
    EXPECT_EQ(looped.type, 1);
    EXPECT_EQ(looped.memseg, song.sample_at[3] >> 4);
    EXPECT_EQ(looped.length, 3u);
    EXPECT_EQ(looped.loop_beg, 1u);
    EXPECT_EQ(looped.loop_end, 3u);
    EXPECT_EQ(looped.vol, 64);
    EXPECT_EQ(looped.flags, 1);
    EXPECT_EQ(looped.c2spd, 16726u);
    EXPECT_EQ(0, std::memcmp(looped.file_name, "sample.smp", 10));
    EXPECT_EQ(0, std::memcmp(looped.signature, "SCRS", 4));
    EXPECT_EQ(song_tables.instruments[2].type, 0);
    EXPECT_EQ(song_tables.instruments[2].vol, 20);

    // Slot 0 is never filled: its Type reads 0.
    const InstrumentHeader zero{};
    EXPECT_EQ(0, std::memcmp(&song_tables.instruments[0], &zero, sizeof zero));
}

TEST_F(LoaderTest, UploadsSampledInstrumentsBackToBackAsSignedBytes)
{
    load();

    // Instrument 2 has no sample and instrument 3 none of length: neither
    // takes DRAM, and 3 shares its address with the next sample.
    EXPECT_EQ(song_tables.sample_addrs[0], 0u);
    EXPECT_EQ(song_tables.sample_addrs[1], 0u);
    EXPECT_EQ(song_tables.sample_addrs[2], 0u);
    EXPECT_EQ(song_tables.sample_addrs[3], 5u);
    EXPECT_EQ(song_tables.sample_addrs[4], 5u);
    EXPECT_EQ(song_tables.dram_next, 8u);

    const std::uint8_t flipped[] = {0x80, 0xFF, 0x00, 0x7F, 0x90, 0x81, 0x82, 0x83};
    EXPECT_EQ(0, std::memcmp(card.dram.data(), flipped, sizeof flipped));
    EXPECT_EQ(card.dram_writes, 8);

    // One full gf1_poke per byte, nothing else on the bus.
    const std::vector<test_support::BusAccess> all = writes();
    ASSERT_EQ(all.size(), 8u * 5u);
    const std::vector<test_support::BusAccess> sixth(all.begin() + 25, all.begin() + 30);
    const std::vector<test_support::BusAccess> poke = {out8(0x313, 0x43), out16(0x314, 0x0005), out8(0x313, 0x44),
                                                       out8(0x315, 0x00), out8(0x317, 0x81)};
    EXPECT_EQ(sixth, poke) << test_support::describe(sixth);
}

TEST_F(LoaderTest, LocatesPatternsLongerThanSixtyFourEmptyRows)
{
    struct Case {
        const char* name;
        std::string title;  // its first two bytes are pattern 0's length word
        std::uint32_t pattern0;
    };
    const Case cases[] = {
        {"title starting with zeros", "", 0},
        {"title word above 42h", "Cb", 2},   // 6243h
        {"title word exactly 42h", "B", 0},  // 0042h
        {"title word 43h", "C", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        song.title = c.title;
        load();
        EXPECT_EQ(song_tables.pattern_offsets[0], c.pattern0);
        EXPECT_EQ(song_tables.pattern_offsets[1], 0u) << "length 42h";
        EXPECT_EQ(song_tables.pattern_offsets[2], song.pattern_at[2] + 2u) << "length 43h";
        for (unsigned p = 3; p < 256; ++p) {
            EXPECT_EQ(song_tables.pattern_offsets[p], 0u) << "pattern " << p;
        }
    }
}

// Everything the loader produced: the song tables and the card's memory.
struct Loaded {
    std::vector<std::uint8_t> tables;
    std::vector<std::uint8_t> dram;
    bool operator==(const Loaded&) const = default;
};

TEST_F(LoaderTest, ReadsNothingOutsideTheImage)
{
    // Each case breaks one limit of the module above. Loading it with the
    // unused rest of the module block filled with 00h and again with FFh must
    // give the same tables and DRAM: nothing past the image was read.
    using Image = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::function<void(Image&)> edit;
        std::function<void()> check;
    };
    const std::size_t ins_paras = 0x60 + song.orders.size();
    const std::size_t pat_paras = ins_paras + 2 * song.instruments.size();
    auto ins_para = [&](Image& f, int i, std::uint16_t v) { SongBuilder::put16(f, ins_paras + 2 * (i - 1), v); };
    auto pat_para = [&](Image& f, int p, std::uint16_t v) { SongBuilder::put16(f, pat_paras + 2 * p, v); };
    auto header_at = [&](int i) { return std::size_t{song.instrument_at[i - 1]}; };
    std::size_t appended = 0;
    auto append_paragraph = [&](Image& f) {
        SongBuilder::align(f);
        appended = f.size();
        return static_cast<std::uint16_t>(appended >> 4);
    };
    const Case cases[] = {
        {"image shorter than the header", [](Image& f) { f.resize(0x23); },
         [] {
             EXPECT_EQ(song_tables.header[0x22], 4) << "InsNum's low byte is inside";
             EXPECT_EQ(song_tables.header[0x23], 0);
             EXPECT_EQ(song_tables.orders[0], 0) << "OrdNum 5, its bytes read as 0";
             EXPECT_EQ(song_tables.orders[5], ORDER_END);
             EXPECT_EQ(song_tables.instruments[1].type, 0);
             EXPECT_EQ(song_tables.dram_next, 0u);
         }},
        {"empty image", [](Image& f) { f.clear(); },
         [] {
             EXPECT_EQ(song_tables.orders[0], ORDER_END);
             EXPECT_EQ(song_tables.dram_next, 0u);
         }},
        {"instrument parapointer past the end", [&](Image& f) { ins_para(f, 1, 0x0FF0); },
         [] {
             EXPECT_EQ(song_tables.instruments[1].type, 0);
             EXPECT_EQ(song_tables.sample_addrs[1], 0u);
             EXPECT_EQ(song_tables.sample_addrs[4], 0u);
             EXPECT_EQ(song_tables.dram_next, 3u);
         }},
        {"instrument header running off the end",
         [&](Image& f) {
             ins_para(f, 4, append_paragraph(f));
             f.resize(appended + 0x10);  // Type to MemSeg inside, Length on outside
             f[appended] = 1;
         },
         [] {
             EXPECT_EQ(song_tables.instruments[4].type, 1);
             EXPECT_EQ(song_tables.instruments[4].length, 0u);
             EXPECT_EQ(song_tables.instruments[4].c2spd, 0u);
             EXPECT_EQ(song_tables.sample_addrs[4], 5u);
             EXPECT_EQ(song_tables.dram_next, 5u);
         }},
        {"MemSeg past the end", [&](Image& f) { SongBuilder::put16(f, header_at(1) + 0x0E, 0x0FF0); },
         [] {
             EXPECT_EQ(song_tables.sample_addrs[1], 0u);
             EXPECT_EQ(song_tables.sample_addrs[4], 0u);
             EXPECT_EQ(song_tables.dram_next, 3u);
         }},
        {"Length past the end", [&](Image& f) { SongBuilder::put32(f, header_at(4) + 0x10, 0xFFFF); },
         [] {
             // Instrument 4's sample ends the file: its 3 bytes go up.
             EXPECT_EQ(song_tables.instruments[4].length, 0xFFFFu);
             EXPECT_EQ(song_tables.dram_next, 8u);
         }},
        {"pattern parapointer past the end", [&](Image& f) { pat_para(f, 2, 0x0FF0); },
         [] { EXPECT_EQ(song_tables.pattern_offsets[2], 0u); }},
        {"pattern length word half past the end",
         [&](Image& f) {
             pat_para(f, 2, append_paragraph(f));
             f.push_back(0x43);
         },
         [&] { EXPECT_EQ(song_tables.pattern_offsets[2], appended + 2) << "0043h, its high byte read as 0"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded with[2];
        for (int run = 0; run < 2; ++run) {
            player_reset_state();
            std::fill(card.dram.begin(), card.dram.begin() + 0x20000, 0);
            Image image = song.build();
            c.edit(image);
            install_module(image, run == 0 ? 0x00 : 0xFF);
            load_module();
            const auto* t = reinterpret_cast<const std::uint8_t*>(&song_tables);
            with[run].tables.assign(t, t + sizeof song_tables);
            with[run].dram.assign(card.dram.begin(), card.dram.begin() + 0x20000);
        }
        EXPECT_TRUE(with[0] == with[1]);
        c.check();
    }
}

// A module whose counts are given: order i is i mod 251 (never FFh), every
// instrument parapointer names one header (Type 1, one sample byte) and
// every pattern parapointer one pattern of length 43h. Byte 0 would read as
// Type 1 and the word at 0 as a length above 42h, for a loader that reads
// instrument 1 or pattern 0 when there are none.
std::vector<std::uint8_t> counted_module(std::uint16_t ord_num, std::uint16_t ins_num, std::uint16_t pat_num)
{
    std::vector<std::uint8_t> f(0x2000, 0);
    f[0] = 1;
    f[1] = 0x80;
    SongBuilder::put16(f, 0x20, ord_num);
    SongBuilder::put16(f, 0x22, ins_num);
    SongBuilder::put16(f, 0x24, pat_num);
    std::size_t at = 0x60;
    for (unsigned i = 0; i < ord_num; ++i)
        f[at++] = static_cast<std::uint8_t>(i % 251);
    for (unsigned i = 0; i < ins_num; ++i, at += 2)
        SongBuilder::put16(f, at, 0x100);
    for (unsigned p = 0; p < pat_num; ++p, at += 2)
        SongBuilder::put16(f, at, 0x180);
    f[0x1000] = 1;
    SongBuilder::put16(f, 0x1000 + 0x0E, 0x1F0);
    SongBuilder::put32(f, 0x1000 + 0x10, 1);
    SongBuilder::put16(f, 0x1800, 0x43);
    f[0x1F00] = 0x22;
    return f;
}

TEST_F(LoaderTest, KeepsCountsWithinTheTables)
{
    // Past the tables' capacities the lists still follow each other at their
    // full lengths in the file, but only what fits is kept.
    struct Case {
        const char* name;
        std::uint16_t ord_num, ins_num, pat_num;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"300 orders without an end marker", 300, 0, 1,
         [] {
             EXPECT_EQ(song_tables.orders[254], 254 % 251);
             EXPECT_EQ(song_tables.orders[255], ORDER_END) << "an 8-bit order index ends the song";
             EXPECT_EQ(song_tables.pattern_offsets[0], 0x1802u) << "parapointers after all 300";
         }},
        {"InsNum 120 keeps 99", 1, 120, 1,
         [] {
             EXPECT_EQ(song_tables.instrument_paras[99], 0x100);
             EXPECT_EQ(song_tables.instruments[99].type, 1);
             EXPECT_EQ(song_tables.sample_addrs[99], 98u);
             EXPECT_EQ(song_tables.dram_next, 99u);
             EXPECT_EQ(song_tables.pattern_offsets[0], 0x1802u) << "parapointers after all 120";
         }},
        {"PatNum 300 keeps 255", 1, 0, 300,
         [] {
             EXPECT_EQ(song_tables.pattern_paras[254], 0x180);
             EXPECT_EQ(song_tables.pattern_offsets[254], 0x1802u);
             EXPECT_EQ(song_tables.pattern_offsets[255], 0u);
         }},
        {"InsNum 0 and PatNum 0 load nothing", 1, 0, 0,
         [] {
             EXPECT_EQ(song_tables.instruments[1].type, 0);
             EXPECT_EQ(song_tables.dram_next, 0u);
             EXPECT_EQ(song_tables.pattern_offsets[0], 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_reset_state();
        install_module(counted_module(c.ord_num, c.ins_num, c.pat_num));
        load_module();
        c.check();
    }
}

TEST_F(LoaderTest, UploadsNothingPastTheCardsMemory)
{
    // Twenty instruments share one sample of 60,000 bytes: 1,200,000 bytes
    // in all, more than the card's 1 MB. The upload stops at its end.
    card.forget_log = true;
    song.instruments.assign(20, InstrumentSpec{.length = 60000});
    song.instruments[0].sample.assign(60000, 0x11);
    song.patterns = {{}};
    std::vector<std::uint8_t> image = song.build();
    for (std::size_t i = 1; i < 20; ++i) {
        SongBuilder::put16(image, song.instrument_at[i] + 0x0E, static_cast<std::uint16_t>(song.sample_at[0] >> 4));
    }
    install_module(image);
    load_module();

    EXPECT_EQ(song_tables.dram_next, GF1_DRAM_BYTES);
    EXPECT_EQ(card.highest_dram_address, GF1_DRAM_BYTES - 1);
    EXPECT_EQ(card.dram_writes, long{GF1_DRAM_BYTES});
    EXPECT_EQ(song_tables.sample_addrs[17], 16u * 60000);
    EXPECT_EQ(song_tables.sample_addrs[18], 17u * 60000) << "the 18th sample fills the card";
    EXPECT_EQ(song_tables.sample_addrs[19], GF1_DRAM_BYTES);
    EXPECT_EQ(song_tables.sample_addrs[20], GF1_DRAM_BYTES);
    EXPECT_EQ(card.dram[GF1_DRAM_BYTES - 1], 0x91);
}

}  // namespace
}  // namespace player_test
