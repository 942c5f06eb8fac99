// The text overlay: script bytes, cursor moves and glyph ink.
#include <algorithm>
#include <cstring>
#include <string>

#include "visuals/visuals.h"
#include "visuals_fixture.h"

namespace {

using visuals_test::Visuals;

class Text : public Visuals {
protected:
    void SetUp() override
    {
        Visuals::SetUp();
        // The picture under the text: colour 7 everywhere.
        std::fill(bus.screen.begin(), bus.screen.end(), 7);
    }

    void set_script(const std::string& script)
    {
        std::memcpy(asset_image.script + 1, script.data(), script.size());
        asset_image.script_length = static_cast<std::uint16_t>(script.size());
    }

    // Starts a page as EV_PAGE does: the cursor at 4, 4, one byte on.
    void start_page()
    {
        text_cursor.text_x = 4;
        text_cursor.text_y = 4;
        ++text_cursor.text_pos;
    }

    void ink(char letter, int m, int k) { asset_image.font[(letter - 'A') * 1296 + k * 36 + m] = 0xFF; }

    // Ink over glyph columns m0..m1 and rows k0..k1.
    void ink_block(char letter, int m0, int m1, int k0, int k1)
    {
        for (int k = k0; k <= k1; ++k) {
            for (int m = m0; m <= m1; ++m) {
                ink(letter, m, k);
            }
        }
    }

    int count_ink() const { return static_cast<int>(std::count(bus.screen.begin(), bus.screen.end(), 0xFF)); }

    char at_cursor() const { return static_cast<char>(asset_image.script[text_cursor.text_pos]); }
};

TEST_F(Text, StopsWithoutDrawing)
{
    struct Case {
        const char* name;
        const char* script;
        std::uint16_t text_x;  // after the request
        char stops_on;
        std::uint8_t quit;
    } cases[] = {
        {"page end", "$A", 4, '$', 0},
        {"spaces, then the page end", "  _$A", 4 + 26 + 26 + 13, '$', 0},
        {"end of the script", "gA", 4, 'g', 1},
    };
    ink_block('A', 0, 35, 0, 35);
    for (const Case& c : cases) {
        std::memset(asset_image.script, 0, sizeof asset_image.script);
        set_script(c.script);
        text_cursor.text_pos = 0;
        start_page();
        visual_state.quit = 0;
        for (int request = 0; request < 3; ++request) {
            draw_next_glyph();
            EXPECT_EQ(at_cursor(), c.stops_on) << c.name << ", request " << request;
            EXPECT_EQ(text_cursor.text_x, c.text_x) << c.name << ", request " << request;
            EXPECT_EQ(visual_state.quit, c.quit) << c.name;
        }
        EXPECT_EQ(count_ink(), 0) << c.name;
    }
}

TEST_F(Text, SpacesAndLineBreakPlaceTheNextLetter)
{
    set_script("#_  A$");
    ink('A', 0, 0);
    start_page();
    draw_next_glyph();
    // 4 + 13 + 2 x 26 on the next line, at row 4 + 32.
    EXPECT_EQ(pixel(69, 36), 0xFF);
    EXPECT_EQ(count_ink(), 1);
    EXPECT_EQ(text_cursor.text_x, 69 + 26);
    EXPECT_EQ(text_cursor.text_y, 36);
    EXPECT_EQ(at_cursor(), '$');
}

// One glyph per request; only ink is written, so a neighbour's box does not
// wipe the ink it overlaps, and the picture shows through clear bytes.
TEST_F(Text, GlyphsDrawOnlyInk)
{
    set_script("AB$");
    ink('A', 30, 0);  // falls inside B's box, at B's column 4
    ink_block('B', 10, 11, 0, 1);
    start_page();
    draw_next_glyph();
    EXPECT_EQ(count_ink(), 1);
    EXPECT_EQ(at_cursor(), 'B');
    draw_next_glyph();
    EXPECT_EQ(pixel(34, 4), 0xFF) << "A's ink under B's clear byte";
    EXPECT_EQ(pixel(40, 4), 0xFF);
    EXPECT_EQ(pixel(41, 5), 0xFF);
    EXPECT_EQ(pixel(33, 4), 7);
    EXPECT_EQ(pixel(35, 5), 7);
    EXPECT_EQ(count_ink(), 5);
    EXPECT_EQ(text_cursor.text_x, 4 + 2 * 26);
}

// Page 2: its last glyph's box starts at column 290 and crosses the right
// edge; its ink, columns 296..318, is drawn in full and nothing reaches the
// next row.
TEST_F(Text, SecondPageEndsAtColumn290)
{
    set_script("#_  CREDITZ##CODE WOLBEN#VOD  UNKNOWN$");
    ink_block('N', 6, 28, 2, 35);
    start_page();
    int drawn = 0;
    while (at_cursor() != '$') {
        draw_next_glyph();
        ++drawn;
    }
    EXPECT_EQ(drawn, 27);
    EXPECT_EQ(text_cursor.text_x, 290 + 26);
    EXPECT_EQ(text_cursor.text_y, 132);
    for (int y = 134; y <= 167; ++y) {
        EXPECT_EQ(pixel(318, y), 0xFF) << y;
        EXPECT_EQ(pixel(296, y), 0xFF) << y;
        EXPECT_EQ(pixel(319, y), 7) << y;
        EXPECT_EQ(pixel(0, y + 1), 7) << y;
    }
    EXPECT_EQ(pixel(318, 136), 0xFF) << "the ink pixel that the rotozoomer never paints";
    EXPECT_EQ(pixel(295, 140), 7);
}

// Ink that would fall past the right or bottom edge is not written: it
// would land on the next row, or outside the frame buffer.
TEST_F(Text, InkOutsideTheScreenIsClipped)
{
    set_script("AAA$");
    ink_block('A', 0, 35, 0, 35);
    struct Case {
        const char* name;
        std::uint16_t x, y;
        int inside_columns, inside_rows;
    } cases[] = {
        {"past the right edge", 290, 10, 30, 36},
        {"past the bottom", 10, 180, 36, 20},
        {"past both, in the corner", 300, 190, 20, 10},
    };
    for (const Case& c : cases) {
        std::fill(bus.screen.begin(), bus.screen.end(), 7);
        text_cursor.text_pos = 1;
        text_cursor.text_x = c.x;
        text_cursor.text_y = c.y;
        draw_next_glyph();
        EXPECT_EQ(count_ink(), c.inside_columns * c.inside_rows) << c.name;
        EXPECT_EQ(pixel(c.x, c.y), 0xFF) << c.name;
        EXPECT_EQ(pixel(c.x + c.inside_columns - 1, c.y + c.inside_rows - 1), 0xFF) << c.name;
    }
    // A box wholly off the screen draws nothing.
    std::fill(bus.screen.begin(), bus.screen.end(), 7);
    text_cursor.text_pos = 1;
    text_cursor.text_x = 320;
    text_cursor.text_y = 0;
    draw_next_glyph();
    text_cursor.text_x = 0;
    text_cursor.text_y = 200;
    draw_next_glyph();
    EXPECT_EQ(count_ink(), 0);
    EXPECT_EQ(text_cursor.text_pos, 3);
}

// Bytes with no meaning, the 0 before the script among them, are passed
// over without moving the cursor; nothing past the script's end is read.
TEST_F(Text, BytesWithoutMeaningArePassedOver)
{
    // "@" and "[" lie just outside "A".."Z".
    set_script("a!\x01@["
               "A"
               "%");
    ink('A', 0, 0);
    // A request before the first page: from the 0 byte, with the cursor at 0, 0.
    text_cursor.text_pos = 0;
    draw_next_glyph();
    EXPECT_EQ(pixel(0, 0), 0xFF);
    EXPECT_EQ(text_cursor.text_x, 26);
    EXPECT_EQ(text_cursor.text_pos, 7);
    // The script ends without "$" or "g": the rest is passed over up to its
    // end, where every further request stops. The byte after the end is
    // never taken for a glyph.
    asset_image.script[1 + 7] = 'A';
    draw_next_glyph();
    draw_next_glyph();
    EXPECT_EQ(text_cursor.text_pos, 8);
    EXPECT_EQ(count_ink(), 1);
    EXPECT_EQ(visual_state.quit, 0);
}

// The shipped script, page by page, with the module's requests: 27 per page,
// and on the last page the 16th meets "g".
TEST_F(Text, ShippedPagesAndTheEnd)
{
    set_script("#_ZANTOFLUXER#     II##   KORVUD$#_  CREDITZ##CODE WOLBEN#VOD  UNKNOWN$"
               "#    ARE#    YOU#   STILL#_  ALIVEQ$## KORVUD SUX#_  THE ENDg");
    ASSERT_EQ(asset_image.script_length, 132);
    // Every glyph marks its box's top left corner.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        ink(letter, 0, 0);
    }
    struct Page {
        int glyphs;
        int first_x, first_y;  // box of the page's first glyph
    } pages[] = {{19, 17, 36}, {27, 69, 36}, {17, 108, 36}, {15, 30, 68}};
    for (int p = 0; p < 4; ++p) {
        std::fill(bus.screen.begin(), bus.screen.end(), 7);
        start_page();
        const int requests = p < 3 ? 27 : 16;
        for (int request = 1; request <= requests; ++request) {
            ASSERT_EQ(visual_state.quit, 0) << "page " << p + 1 << ", request " << request;
            draw_next_glyph();
            if (request == 1) {
                EXPECT_EQ(pixel(pages[p].first_x, pages[p].first_y), 0xFF) << "page " << p + 1;
            }
        }
        EXPECT_EQ(count_ink(), pages[p].glyphs) << "page " << p + 1;
        EXPECT_EQ(at_cursor(), p < 3 ? '$' : 'g') << "page " << p + 1;
    }
    EXPECT_EQ(visual_state.quit, 1);
    EXPECT_EQ(text_cursor.text_pos, 132);
}

}  // namespace
