// The shipped module, read back from music/song.s3m byte by byte: every
// fact the demo's loader, sequencer and picture rely on.
#include "test_folder.h"
#include "tools/assetio/module_check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace tools_test;

// Checks the shipped song's raw bytes at fixed S3M offsets, and its layout and play order as
// assetio works them out. The file is loaded once and shared by the tests. Two helpers find
// instruments and patterns from the counts below, which the first test compares with the header;
// if that fails, later failures may only follow from it. The literal numbers belong to this one
// song and change with it.
const std::vector<uint8_t>& song()
{
    static const std::vector<uint8_t> bytes = read_bytes(shipped_folder() / "music/song.s3m");
    return bytes;
}

// These counts place the two pointer tables: the order list is at 60h, the instrument words at 60h
// + 26 = 7Ah, the pattern words at 7Ah + 38 = A0h.
constexpr size_t ORD_NUM = 26, INS_NUM = 19, PAT_NUM = 13;

// Instruments count from 1, patterns from 0. The stored word is in units of 16 bytes.
size_t instrument_header(int i) { return word_at(song(), 0x60 + ORD_NUM + 2 * (i - 1)) * 16u; }
// Left in units of 16 bytes, because 0 here means a pattern without data.
uint16_t pattern_para(int p) { return word_at(song(), 0x60 + ORD_NUM + 2 * INS_NUM + 2 * p); }

TEST(ShippedModule, HeaderCountsSpeedAndChannels)
{
    const auto& f = song();
    EXPECT_EQ(f.size(), 53522u);
    EXPECT_EQ(word_at(f, 0x20), ORD_NUM);
    EXPECT_EQ(word_at(f, 0x22), INS_NUM);
    EXPECT_EQ(word_at(f, 0x24), PAT_NUM);
    EXPECT_EQ(word_at(f, 0x2A), 2) << "samples are unsigned (Ffi 2)";
    EXPECT_EQ(f[0x31], 2) << "initial speed";
    EXPECT_EQ(f[0x32], 125) << "initial tempo";
    // In S3M, 0 to 7 lie left and 8 to 15 right, so channels 0 and 3 are left, 1 and 2 right; 255
    // marks a channel unused.
    const uint8_t settings[4] = {0, 9, 10, 3};
    for (int ch = 0; ch < 32; ++ch) {
        EXPECT_EQ(f[0x40 + ch], ch < 4 ? settings[ch] : 255) << "channel " << ch;
    }
    const std::vector<uint8_t> orders(f.begin() + 0x60, f.begin() + 0x60 + ORD_NUM);
    const std::vector<uint8_t> expected = {1, 1, 12, 1,  2, 4, 4, 4, 4, 12, 1,  2,    3,
                                           3, 9, 9,  12, 1, 2, 4, 4, 4, 4,  12, 0xFF, 0xFF};
    EXPECT_EQ(orders, expected);
}

TEST(ShippedModule, EveryNameFieldIsZero)
{
    const auto& f = song();
    for (size_t at = 0; at < 28; ++at) {
        EXPECT_EQ(f[at], 0) << "title byte " << at;
    }
    for (int i = 1; i <= static_cast<int>(INS_NUM); ++i) {
        const size_t h = instrument_header(i);
        for (size_t at = 1; at <= 0x0C; ++at) {
            EXPECT_EQ(f[h + at], 0) << "instrument " << i << " file name";
        }
        for (size_t at = 0x30; at < 0x4C; ++at) {
            EXPECT_EQ(f[h + at], 0) << "instrument " << i << " sample name";
        }
    }
}

TEST(ShippedModule, SampleAddressesFollowTheMemoryPlan)
{
    // What the loader computes: Type 1 samples back to back from DRAM 0.
    const std::map<int, uint32_t> expected = {{1, 0},      {3, 5858},   {4, 21674},  {5, 23966},  {6, 25370},
                                              {7, 30026},  {8, 31734},  {9, 33298},  {10, 34968}, {11, 36778},
                                              {12, 38436}, {13, 40214}, {14, 42144}, {17, 43980}, {19, 48376}};
    const auto& f = song();
    uint32_t dram_next = 0;
    int looped = 0;
    for (int i = 1; i <= static_cast<int>(INS_NUM); ++i) {
        const size_t h = instrument_header(i);
        const bool empty = i == 2 || i == 15 || i == 16 || i == 18;
        EXPECT_EQ(f[h], empty ? 0 : 1) << "Type of instrument " << i;
        // An empty slot takes no memory and is missing from expected, where at() would throw.
        if (f[h] != 1) {
            continue;
        }
        // Compared before the length is added: instrument 1 lies at 0 and is 5858 long, so
        // instrument 3 starts at 5858.
        EXPECT_EQ(expected.at(i), dram_next) << "instrument " << i;
        const uint32_t length = dword_at(f, h + 0x10);
        const uint32_t source = word_at(f, h + 0x0E) * 16u;
        EXPECT_EQ(f[h + 0x0D], 0) << "MemSeg high byte of instrument " << i;
        EXPECT_LE(source + length, f.size()) << "instrument " << i;
        EXPECT_EQ(f[h + 0x1F] & 6, 0) << "instrument " << i << " is 8-bit mono";
        EXPECT_LE(f[h + 0x1C], 64) << "Vol of instrument " << i;
        EXPECT_NE(dword_at(f, h + 0x20), 0u) << "C2Spd of instrument " << i;
        looped += f[h + 0x1F] & 1;
        dram_next += length;
    }
    EXPECT_EQ(dram_next, 48410u);
    EXPECT_EQ(looped, 2);

    // The shipped layout agrees with what the checks compute.
    assetio::ModuleLayout layout;
    ASSERT_EQ(assetio::read_module_layout(f.data(), f.size(), layout), "");
    EXPECT_EQ(layout.dram_next, 48410u);
    for (const auto& [i, addr] : expected) {
        EXPECT_EQ(layout.sample_addrs[i], addr) << "instrument " << i;
    }
}

TEST(ShippedModule, PadLoopGivesTheNoteStartAddresses)
{
    // Instrument 3's note start: start, start + LoopBeg, start + LoopEnd.
    const auto& f = song();
    const size_t h = instrument_header(3);
    EXPECT_EQ(f[h + 0x1F] & 1, 1);
    // 5858 is the sample's address from the plan above. LoopBeg is 4414 and LoopEnd 15810, six
    // bytes before the sample's end at 15816.
    EXPECT_EQ(5858 + dword_at(f, h + 0x14), 10272u);
    EXPECT_EQ(5858 + dword_at(f, h + 0x18), 21668u);
    EXPECT_LE(dword_at(f, h + 0x18), dword_at(f, h + 0x10));
}

TEST(ShippedModule, PatternParapointersAndOffsets)
{
    const auto& f = song();
    // A pattern pointer of 0 leads to file offset 0, where the title starts; its first word, being
    // 0, reads as a pattern of no length.
    EXPECT_EQ(word_at(f, 0), 0) << "the word that patterns without data read";
    const std::map<int, uint32_t> offsets = {{1, 0x6D2}, {2, 0x8A2}, {3, 0xAA2}, {4, 0xC52}, {9, 0xEC2}, {12, 0x1112}};
    for (int p = 0; p < static_cast<int>(PAT_NUM); ++p) {
        const auto it = offsets.find(p);
        if (it == offsets.end()) {
            EXPECT_EQ(pattern_para(p), 0) << "pattern " << p;
            continue;
        }
        // The offsets point past the two-byte length word: paragraph 6Dh gives 6D0h + 2 = 6D2h.
        EXPECT_EQ(pattern_para(p) * 16u + 2, it->second) << "pattern " << p;
        // A pattern of 64 empty rows takes 2 + 64 = 42h bytes, so a greater length means entries.
        EXPECT_GT(word_at(f, pattern_para(p) * 16u), 0x42) << "pattern " << p << " holds entries";
    }
}

TEST(ShippedModule, CommandsAreA02DEAndXOnly)
{
    std::set<int> seen;
    for (int p : {1, 2, 3, 4, 9, 12}) {
        for (const Entry& e : pattern_entries(song(), p)) {
            if (e.command == 0) {
                continue;
            }
            seen.insert(e.command);
            // Commands count from A = 1, so 4 is D, 5 is E and 24 is X.
            EXPECT_TRUE(e.command == 1 || e.command == 4 || e.command == 5 || e.command == 24)
                << "command " << e.command << " in pattern " << p;
            if (e.command == 1) {
                EXPECT_EQ(e.info, 2) << "A is always A02";
            }
            EXPECT_LT(e.channel, 4);
        }
    }
    // The loop only forbids other commands; this also demands that each of the four occurs.
    EXPECT_EQ(seen, (std::set<int>{1, 4, 5, 24}));
}

TEST(ShippedModule, MusicPatternsSendBeatsOnChannel3)
{
    for (int p : {1, 2, 3, 4, 9}) {
        std::map<int, int> x;
        for (const Entry& e : pattern_entries(song(), p)) {
            if (e.command == 24) {
                EXPECT_EQ(e.channel, 3) << "pattern " << p << " row " << e.row;
                x[e.row] = e.info;
            }
        }
        // Bit 0 is the beat and bit 1 the texture, as the last test counts them: the 3 on row 0 is
        // both.
        const std::map<int, int> expected = {{0, 3}, {8, 1}, {16, 1}, {24, 1}, {32, 1}, {40, 1}, {48, 1}, {56, 1}};
        EXPECT_EQ(x, expected) << "pattern " << p;
    }
}

// Channel 0's volume on each row of a pattern, from its entries: an
// instrument byte sets the instrument's Vol, a volume byte sets its value.
std::map<int, int> channel0_volumes(int pattern)
{
    std::map<int, int> volumes;
    for (const Entry& e : pattern_entries(song(), pattern)) {
        if (e.channel != 0) {
            continue;
        }
        if (e.instrument > 0) {
            volumes[e.row] = song()[instrument_header(e.instrument) + 0x1C];
        }
        if (e.note == 0xFE) {
            volumes[e.row] = 0;
        }
        // Comes last, so an explicit volume wins over the instrument's own and over a note cut; a
        // negative one means none was given.
        if (e.volume >= 0) {
            volumes[e.row] = e.volume;
        }
    }
    return volumes;
}

TEST(ShippedModule, Channel0IsTheLight)
{
    // In the music the brightness moves between 0, 3, 12, 16 and 64, with
    // no volume slide on channel 0.
    std::set<int> music;
    for (int p : {1, 2, 3, 4, 9}) {
        for (const auto& [row, volume] : channel0_volumes(p)) {
            music.insert(volume);
        }
        // A slide changes the volume between entries, which channel0_volumes does not follow.
        for (const Entry& e : pattern_entries(song(), p)) {
            EXPECT_FALSE(e.channel == 0 && e.command == 4) << "pattern " << p << " row " << e.row;
        }
    }
    EXPECT_EQ(music, (std::set<int>{0, 3, 12, 16, 64}));
}

TEST(ShippedModule, TextPatternTicksWithTheGlyphs)
{
    std::vector<int> glyph_rows;
    for (int row = 2; row <= 62; row += 2) {
        if (row != 12 && row != 16 && row != 28 && row != 32) {
            glyph_rows.push_back(row);
        }
    }
    ASSERT_EQ(glyph_rows.size(), 27u);
    std::map<int, int> x;
    std::map<int, int> notes;  // row -> volume of the note started there
    for (const Entry& e : pattern_entries(song(), 12)) {
        if (e.command == 24) {
            EXPECT_EQ(e.channel, 0) << "row " << e.row;
            x[e.row] = e.info;
        }
        // A note cut (FEh) would count here too, so the zero volumes on the following rows must
        // come without a note.
        if (e.channel == 0 && e.note >= 0) {
            notes[e.row] = e.volume;
        }
    }
    std::map<int, int> expected_x = {{0, 0x08}, {63, 0x10}};
    std::map<int, int> expected_notes;
    for (int row : glyph_rows) {
        expected_x[row] = 0x04;
        expected_notes[row] = (row == 14 || row == 30) ? 3 : 16;
    }
    EXPECT_EQ(x, expected_x);
    EXPECT_EQ(notes, expected_notes);

    const std::map<int, int> volumes = channel0_volumes(12);
    for (const auto& [row, volume] : volumes) {
        EXPECT_LE(volume, 16) << "row " << row;
    }
    // Without a volume on row 0, the level of the pattern before would last into the text.
    ASSERT_TRUE(volumes.count(0));
    for (const auto& [row, volume] : expected_notes) {
        if (volume == 16) {
            ASSERT_TRUE(volumes.count(row + 1)) << "row " << row + 1;
            EXPECT_EQ(volumes.at(row + 1), 0) << "row " << row + 1;
        }
    }
}

TEST(ShippedModule, RunEndsOnTheSixteenthGlyphOfTheFourthPage)
{
    const auto& f = song();
    assetio::ModuleLayout layout;
    ASSERT_EQ(assetio::read_module_layout(f.data(), f.size(), layout), "");
    std::vector<assetio::SongEvent> events;
    ASSERT_EQ(assetio::walk_song(f.data(), f.size(), layout, 100000, events), "");

    int beats = 0, textures = 0, glyphs_on_page_4 = 0, pages = 0;
    for (const auto& e : events) {
        // Pages are counted before glyphs, so a glyph in the same event belongs to the new page.
        if (e.mask & 0x08) {
            ++pages;
        }
        // The count rises only when the first two conditions hold. The sixteenth glyph falls on
        // row 40 because the even rows 12, 16, 28 and 32 carry none.
        if (pages == 4 && (e.mask & 0x04) && ++glyphs_on_page_4 == 16) {
            EXPECT_EQ(e.order, 23);
            EXPECT_EQ(e.row, 40);
            // The 23 passes before it give 23 * 64 = 1472 rows, and row 40 is the 41st of its
            // pass: 1513.
            EXPECT_EQ(e.pass * 64 + e.row + 1, 1513u) << "the song's row number";
            break;
        }
        beats += e.mask & 0x01;
        textures += (e.mask >> 1) & 1;
    }
    // Catches a song that never gets there, where the checks inside the loop would not run. The 20
    // music passes before it have 8 beats each, 160 in all, and one texture each.
    EXPECT_EQ(glyphs_on_page_4, 16);
    EXPECT_EQ(beats, 160);
    EXPECT_EQ(textures, 20);
}

}  // namespace
