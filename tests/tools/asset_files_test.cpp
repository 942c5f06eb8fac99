// The shipped picture assets and script, read back from their files.
#include "test_folder.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

using namespace tools_test;

// Loaded on the first call and shared by the tests, which only read it. If loading fails, the
// exception leaves the static unset, so the next caller tries again and fails with the same kind
// of message.
const AssetImage& shipped()
{
    static const std::unique_ptr<AssetImage> image = [] {
        auto i = new_image();
        const std::string fault = assetio::load_asset_folder(shipped_folder(), *i);
        if (!fault.empty()) {
            throw std::runtime_error(fault);
        }
        return i;
    }();
    return *image;
}

TEST(ShippedPalettes, SourcePaletteColours)
{
    const uint8_t* p = shipped().source_palette;
    // Components run from 0 to 63, as the VGA takes them. Entry c - 1 belongs to colour c, so
    // colour 1 is 16 and colour 20 is 61.
    const uint8_t ramp[20] = {16, 18, 20, 22, 24, 26, 28, 30, 33, 35, 37, 39, 41, 43, 45, 47, 49, 53, 57, 61};
    // The OR of the three components is 0 only when each of them is.
    EXPECT_EQ(p[0] | p[1] | p[2], 0) << "colour 0 is black";
    for (int c = 1; c <= 20; ++c) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(p[3 * c + k], ramp[c - 1]) << "grey " << c;
        }
    }
    const std::set<int> levels = {3, 15, 27, 39, 51, 63};
    int on_levels = 0;
    std::set<std::vector<uint8_t>> colours;
    for (int c = 21; c <= 127; ++c) {
        for (int k = 0; k < 3; ++k) {
            on_levels += levels.count(p[3 * c + k]) ? 1 : 0;
        }
        colours.insert({p[3 * c], p[3 * c + 1], p[3 * c + 2]});
    }
    // 107 colours have 321 components; the whole-number bound is 288 of them on one of the six
    // levels.
    EXPECT_GE(on_levels, 3 * 107 * 9 / 10) << "colours 21..127 mix mostly the six levels";
    EXPECT_GE(colours.size(), 80u) << "many different colours";
    for (int c = 128; c <= 254; ++c) {
        EXPECT_EQ(p[3 * c] | p[3 * c + 1] | p[3 * c + 2], 0) << "colour " << c;
    }
    // Bytes 765 to 767 are colour 255, full white.
    EXPECT_EQ(p[765], 63);
    EXPECT_EQ(p[766], 63);
    EXPECT_EQ(p[767], 63);
}

TEST(ShippedPalettes, FlashPaletteIsTheDoubledRedAsGrey)
{
    const AssetImage& image = shipped();
    for (int c = 0; c < 255; ++c) {
        // Red 30 gives grey 60, while red 33 would give 66 and is held at 63. Colour 255 stands
        // outside the rule and is checked below: white in the source palette, black in this one.
        const int grey = std::min(63, 2 * image.source_palette[3 * c]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(image.flash_palette[3 * c + k], grey) << "colour " << c;
        }
    }
    EXPECT_EQ(image.flash_palette[765] | image.flash_palette[766] | image.flash_palette[767], 0);
}

TEST(ShippedPalettes, PngPalettesAreTheSourcePaletteIn8Bits)
{
    for (const char* file :
         {assetio::BACKGROUND_FILE, assetio::OVERLAY_FILES[0], assetio::OVERLAY_FILES[3], assetio::FONT_FILE}) {
        assetio::IndexedImage png;
        ASSERT_EQ(assetio::read_indexed_png(shipped_folder() / file, png), "") << file;
        ASSERT_EQ(png.palette_rgb.size(), 768u) << file;
        for (int i = 0; i < 768; ++i) {
            const uint8_t v = shipped().source_palette[i];
            // Widens 6 bits to 8 by repeating the top two bits at the bottom, so 63 becomes 255
            // and 16 becomes 65. A plain shift would leave white at 252.
            EXPECT_EQ(png.palette_rgb[i], (v << 2) | (v >> 4)) << file << " entry " << i / 3;
        }
    }
}

// How much a texture changes from one line of pixels to the next, across
// the wrap (row 255 to row 0) and across the middle (row 127 to 128), and
// the same for columns: a seamless texture changes no more at the wrap.
struct Seams {
    int wrap = 0, middle = 0;
};
Seams seams(const uint8_t* t, bool colours)
{
    Seams s;
    // Colour numbers differ by their distance. In a two-value mask each changed pair counts a flat
    // 64, whichever way it changes.
    auto differ = [&](int a, int b) { return colours ? std::abs(t[a] - t[b]) : (t[a] != t[b] ? 64 : 0); };
    for (int i = 0; i < 256; ++i) {
        s.wrap += differ(255 * 256 + i, i) + differ(i * 256 + 255, i * 256);
        s.middle += differ(127 * 256 + i, 128 * 256 + i) + differ(i * 256 + 127, i * 256 + 128);
    }
    return s;
}

TEST(ShippedTextures, BackgroundIsACloudOverColours1To127)
{
    const uint8_t* t = shipped().background_texture;
    std::set<int> used(t, t + TEXTURE_BYTES);
    // The set is sorted, so its ends are the lowest and highest colour numbers in use.
    EXPECT_GE(*used.begin(), 1);
    EXPECT_LE(*used.rbegin(), 127);
    EXPECT_GE(used.size(), 120u) << "many colours";
    const Seams s = seams(t, true);
    EXPECT_LE(s.wrap, s.middle * 2) << "the wrap shows no seam";
    // Soft: neighbouring pixels are mostly close in colour number.
    int close = 0;
    for (int i = 0; i < static_cast<int>(TEXTURE_BYTES); ++i) {
        // The right-hand neighbour wraps inside its own row: offset 01FFh is compared with 0100h,
        // not with 0200h.
        close += std::abs(t[i] - t[(i & 0xFF00) | ((i + 1) & 0xFF)]) <= 4 ? 1 : 0;
    }
    EXPECT_GE(close, TEXTURE_BYTES * 3 / 4);
}

TEST(ShippedTextures, OverlaysAreBlackShapesOnTransparency)
{
    struct Case {
        const char* name;
        int min_ink_percent, max_ink_percent;
    } cases[] = {
        {"nested squares", 10, 40}, {"rings", 15, 45}, {"star in a frame", 30, 70}, {"grid of squares", 30, 32}};
    for (int o = 0; o < 4; ++o) {
        const uint8_t* t = shipped().overlay_textures[o];
        int ink = 0;
        for (int i = 0; i < static_cast<int>(TEXTURE_BYTES); ++i) {
            ASSERT_TRUE(t[i] == 0 || t[i] == 0xFF) << cases[o].name << " offset " << i;
            ink += t[i] == 0 ? 1 : 0;
        }
        // Both sides are scaled by 100 to avoid rounding. The grid has 16 x 36 x 36 = 20736 black
        // pixels of 65536, about 31.6 percent, which is why its range is so narrow.
        EXPECT_GE(ink * 100, cases[o].min_ink_percent * TEXTURE_BYTES) << cases[o].name;
        EXPECT_LE(ink * 100, cases[o].max_ink_percent * TEXTURE_BYTES) << cases[o].name;
        const Seams s = seams(t, false);
        // The extra 64 * 16 allows 16 changed pairs. The grid's middle lines fall in the gaps
        // between squares and give 0, so a purely relative limit would allow no change at all at
        // the wrap.
        EXPECT_LE(s.wrap, s.middle * 2 + 64 * 16) << cases[o].name << ": the wrap shows no seam";
    }
    // The grid: 16 squares of 36 x 36, one per 64-pixel cell.
    EXPECT_EQ(shipped().overlay_textures[3][(14 << 8) | 14], 0);
    // Offsets are row << 8 | column. The first square covers 14 to 49 both ways, so rows 13 and 50
    // must already be transparent.
    EXPECT_EQ(shipped().overlay_textures[3][(13 << 8) | 14], 0xFF);
    EXPECT_EQ(shipped().overlay_textures[3][(49 << 8) | 49], 0);
    EXPECT_EQ(shipped().overlay_textures[3][(50 << 8) | 49], 0xFF);
}

// Glyphs lie in alphabetical order, so `letter` must be 'A' to 'Z'.
const uint8_t* glyph(char letter) { return shipped().font + (letter - 'A') * GLYPH_BYTES; }

TEST(ShippedFont, InkStaysInsideItsColumnsAndRows)
{
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        int ink = 0;
        for (int row = 0; row < 36; ++row) {
            for (int col = 0; col < 36; ++col) {
                const uint8_t v = glyph(letter)[row * 36 + col];
                ASSERT_TRUE(v == 0 || v == 0xFF) << letter;
                if (v) {
                    ++ink;
                    // The free columns on the left matter because letters are 36 wide but set 26
                    // apart: the cells overlap by 10 columns.
                    EXPECT_TRUE(col >= 3 && row >= 2) << letter << " at " << col << ", " << row;
                }
            }
        }
        EXPECT_GE(ink, 60) << letter << " has ink";
    }
}

TEST(ShippedFont, QSlotHoldsAQuestionMark)
{
    // A hook and, below a clear gap, a dot: some clear row of the lower
    // half has ink above and below it. No capital of the alphabet would.
    auto row_ink = [](const uint8_t* g, int row) {
        return std::any_of(g + row * 36, g + row * 36 + 36, [](uint8_t v) { return v != 0; });
    };
    auto has_gap = [&](const uint8_t* g) {
        for (int row = 18; row < 34; ++row) {
            // Looks for the top of a gap: a clear row right under an inked one. The sum of the
            // last three rows is nonzero when any has ink, so the empty space below a letter that
            // ends higher up does not count.
            if (!row_ink(g, row) && row_ink(g, row - 1) && row_ink(g, 35) + row_ink(g, 34) + row_ink(g, 33)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has_gap(glyph('Q')));
    // The alphabet without Q.
    for (char letter : std::string("ABCDEFGHIJKLMNOPRSTUVWXYZ")) {
        EXPECT_FALSE(has_gap(glyph(letter))) << letter;
    }
}

TEST(ShippedScript, IsTheFourPagesExactly)
{
    const std::string expected = "#_ZANTOFLUXER#     II##   KORVUD$#_  CREDITZ##CODE WOLBEN#VOD  UNKNOWN$"
                                 "#    ARE#    YOU#   STILL#_  ALIVEQ$## KORVUD SUX#_  THE ENDg";
    // The file is read directly as well as through the loader. It has no line end after the final
    // 'g', so one added by an editor fails this test.
    const std::vector<uint8_t> file = read_bytes(shipped_folder() / "text/script.txt");
    EXPECT_EQ(std::string(file.begin(), file.end()), expected);
    EXPECT_EQ(file.size(), 132u);
    // The loaded script has a 0 in front, so the text sits at indexes 1 to 132 and `lay_out_pages`
    // counts from 1 up to and including the length.
    EXPECT_EQ(shipped().script[0], 0);
    EXPECT_EQ(shipped().script_length, 132);
}

// The pages as the typing lays them out: ink columns and rows on the
// 320 x 200 screen, and the ink that falls on pixels the rotozoomer never
// paints (column 319, column 318 of even rows, column 0 of odd rows).
struct PageInk {
    // Starting values beyond the screen let the first ink pixel set all four edges; a page without
    // ink keeps left greater than right.
    int left = 1000, top = 1000, right = -1, bottom = -1;
    int never_painted = 0;
    int last_never_painted_x = -1, last_never_painted_y = -1;
};

std::vector<PageInk> lay_out_pages()
{
    // One page is open from the start and each '$' opens another, so the three in the script make
    // four pages.
    std::vector<PageInk> pages(1);
    int x = 4, y = 4;
    const AssetImage& image = shipped();
    for (int i = 1; i <= image.script_length; ++i) {
        const uint8_t c = image.script[i];
        if (c == '$') {
            pages.emplace_back();
            x = y = 4;
        } else if (c == ' ') {
            x += 26;
        } else if (c == '_') {
            x += 13;
        } else if (c == '#') {
            x = 4;
            y += 32;
        } else if (c >= 'A' && c <= 'Z') {
            PageInk& p = pages.back();
            for (int k = 0; k < 36; ++k) {
                for (int m = 0; m < 36; ++m) {
                    // Example: page 1 begins with '#' and '_', which puts the Z's cell at (17,
                    // 36). The page's expected left edge of 22 is then column 5 of that glyph, and
                    // its top edge of 38 is row 2.
                    if (glyph(static_cast<char>(c))[k * 36 + m]) {
                        const int px = x + m, py = y + k;
                        p.left = std::min(p.left, px);
                        p.right = std::max(p.right, px);
                        p.top = std::min(p.top, py);
                        p.bottom = std::max(p.bottom, py);
                        if (px == 319 || (px == 318 && py % 2 == 0) || (px == 0 && py % 2 == 1)) {
                            ++p.never_painted;
                            p.last_never_painted_x = px;
                            p.last_never_painted_y = py;
                        }
                    }
                }
            }
            x += 26;
        }
    }
    return pages;
}

TEST(ShippedFont, PagesInkWhereTheLayoutSays)
{
    const struct {
        int left, right, top, bottom;
    } expected[4] = {{22, 305, 38, 166}, {10, 318, 38, 167}, {74, 232, 39, 166}, {34, 296, 71, 134}};
    const std::vector<PageInk> pages = lay_out_pages();
    // Stops here on a wrong count, since the loop indexes four pages.
    ASSERT_EQ(pages.size(), 4u);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(pages[p].left, expected[p].left) << "page " << p + 1;
        EXPECT_EQ(pages[p].right, expected[p].right) << "page " << p + 1;
        EXPECT_EQ(pages[p].top, expected[p].top) << "page " << p + 1;
        EXPECT_EQ(pages[p].bottom, expected[p].bottom) << "page " << p + 1;
    }
    // One ink pixel of the whole text stays: (318, 136) of page 2's last N.
    EXPECT_EQ(pages[0].never_painted + pages[2].never_painted + pages[3].never_painted, 0);
    // The last N is the twelfth character of its line, so its cell starts at 4 + 11 * 26 = 290, on
    // line y = 132. Its ink at column 28, row 4 lands on (318, 136), and 136 is even.
    EXPECT_EQ(pages[1].never_painted, 1);
    EXPECT_EQ(pages[1].last_never_painted_x, 318);
    EXPECT_EQ(pages[1].last_never_painted_y, 136);
}

TEST(ShippedFont, FontImageShowsTheSlotsInTwoRows)
{
    assetio::IndexedImage png;
    ASSERT_EQ(assetio::read_indexed_png(shipped_folder() / assetio::FONT_FILE, png), "");
    EXPECT_EQ(png.width, 13u * 36);
    EXPECT_EQ(png.height, 2u * 36);
    // 'N' is the first slot of the second row.
    for (int row = 0; row < 36; ++row) {
        for (int col = 0; col < 36; ++col) {
            // Thirteen slots fill a row, so slot 13, the N, starts at pixel row 36, column 0. Its
            // pixels must equal the font bytes as they are, without conversion.
            ASSERT_EQ(png.pixels[(36 + row) * png.width + col], glyph('N')[row * 36 + col]);
        }
    }
}

}  // namespace
