// The reader of packed pattern rows that the player, the sync probe and the
// asset checks share: entries and their parts, the bound it never reads
// past, the period of a note, and the names of the event bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "control/demo.h"
#include "player/pattern_rows.h"

namespace {

// The defaulted comparison lets whole vectors of entries be compared at once. The table rows and
// the push_back below fill the members by position, so their order matters.
struct ReadEntry {
    std::uint8_t channel, note, instrument, volume, command, info;
    bool operator==(const ReadEntry&) const = default;
};

std::string describe(const std::vector<ReadEntry>& entries)
{
    std::string text;
    for (const ReadEntry& e : entries) {
        // The longest text, with three-digit decimals and two-digit hex values, is 48 characters
        // and the terminator, so nothing is cut off.
        char one[64];
        std::snprintf(one, sizeof one, "[ch %u note %02X ins %u vol %u cmd %02X info %02X] ", e.channel, e.note,
                      e.instrument, e.volume, e.command, e.info);
        text += one;
    }
    return text;
}

TEST(PatternRows, ReadsOneRowUpToItsEndOrTheBound)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // One past the last readable byte. It may be less than bytes.size(), which leaves real
        // data behind the bound to show that the reader does not touch it.
        std::uint16_t end;
        std::vector<ReadEntry> entries;
        std::uint16_t pos_after;
        std::uint8_t overrun;
    };
    // The low five bits of a lead byte are the channel. 20h announces note and instrument, 40h a
    // volume, 80h a command with its information, so E3h is channel 3 with every part.
    const Case cases[] = {
        {"a row of only its 00h", {0x00, 0x41, 0x20}, 3, {}, 1, 0},
        {"every part, in the order note, instrument, volume, command, information",
         {0xE3, 0x40, 0x01, 0x20, 0x13, 0x35, 0x00},
         7,
         {{3, 0x40, 1, 0x20, 0x13, 0x35}},
         7,
         0},
        {"parts the lead byte does not carry read 0",
         {0x85, 0x18, 0x01, 0x3F, 0x2B, 0x02, 0x00},
         7,
         {{5, 0, 0, 0, 0x18, 0x01}, {31, 0x2B, 2, 0, 0, 0}},
         7,
         0},
        {"a volume alone", {0x47, 0x30, 0x00}, 3, {{7, 0, 0, 0x30, 0, 0}}, 3, 0},
        {"the row stops at its 00h, not at the next row",
         {0x41, 0x10, 0x00, 0x42, 0x20, 0x00},
         6,
         {{1, 0, 0, 0x10, 0, 0}},
         3,
         0},
        {"an entry cut short by the bound keeps its bytes and reads 0 past it",
         {0xE1, 0x40, 0x01, 0x30, 0x13},
         3,
         {{1, 0x40, 1, 0, 0, 0}},
         3,
         1},
        {"a row that runs into the bound closes there", {0x41, 0x20, 0x42, 0x21}, 2, {{1, 0, 0, 0x20, 0, 0}}, 2, 1},
        {"nothing is readable", {0x41, 0x20, 0x00}, 0, {}, 0, 1},
    };
    for (const Case& c : cases) {
        PatternReader rows{c.bytes.data(), c.end, 0, 0};
        std::vector<ReadEntry> read;
        // One entry is reused for the whole row, so the reader has to zero absent parts: after 85h
        // 18h 01h, the entry led by 3Fh must not still show command 18h.
        PatternEntry e;
        while (read_pattern_entry(rows, e) != 0) {
            EXPECT_EQ(e.channel, e.what & ENTRY_CHANNEL) << c.name;
            read.push_back({e.channel, e.note, e.instrument, e.volume, e.command, e.info});
            // An entry takes at least one byte, so more entries than bytes means the reader is not
            // advancing. The fatal assertion ends what would be an endless loop.
            ASSERT_LE(read.size(), c.bytes.size()) << c.name;
        }
        EXPECT_EQ(read, c.entries) << c.name << ": " << describe(read);
        EXPECT_EQ(rows.pos, c.pos_after) << c.name;
        EXPECT_EQ(rows.overrun, c.overrun) << c.name;
        // Past the bound the reader stays put and finds only row ends.
        if (c.overrun) {
            EXPECT_EQ(read_pattern_entry(rows, e), 0) << c.name;
            EXPECT_EQ(rows.pos, c.pos_after) << c.name;
        }
    }
}

TEST(PatternRows, NotePeriodIsTheTableEntryScaledByC2Spd)
{
    struct Case {
        const char* name;
        std::uint8_t note_byte;
        std::uint32_t c2spd;
        std::uint32_t period;
    };
    // The high nibble is the octave, the low nibble the note. The table value is shifted right by
    // the octave, multiplied by 133808 (16 * 8363), divided by C2Spd and then by 4. At 10000 Hz,
    // C-4 gives 107 * 133808 / 10000 = 1431, and 1431 >> 2 = 357. The result is not limited to 16
    // bits here.
    const Case cases[] = {
        {"C-4 at 8363 Hz is S3M period 1712", 0x40, 8363, 428},
        {"C-0 at 8363 Hz, the table's own C", 0x00, 8363, 4 * 1712},
        {"B-0 at 8363 Hz, the table's last entry", 0x0B, 8363, 4 * 907},
        {"A-3 shifts 1016 right by 3", 0x39, 8363, 4 * (1016 >> 3)},
        {"twice the C2Spd halves the period", 0x40, 16726, 214},
        {"the remainder is dropped", 0x40, 10000, ((1712u >> 4) * 133808u / 10000u) >> 2},
        {"the largest product does not overflow 32 bits", 0x00, 1, (1712u * 133808u) >> 2},
        {"C2Spd 0 counts as 1", 0x00, 0, (1712u * 133808u) >> 2},
        {"octave 15 shifts every entry to 0", 0xF0, 8363, 0},
        {"note 12 names no pitch", 0x4C, 8363, 0},
        {"note 13 names no pitch", 0x4D, 8363, 0},
        {"a note cut names no pitch", 0x4E, 8363, 0},
        {"a stop names no pitch", 0xFF, 8363, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(note_period(c.note_byte, c.c2spd), c.period) << c.name;
    }
}

}  // namespace
