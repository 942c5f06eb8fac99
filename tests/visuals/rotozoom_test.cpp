// The rotozoomer: its steps, the texel each sample reads, and the pixels a
// pass paints.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "visuals/rotozoom_sweep.h"
#include "visuals/visuals.h"
#include "visuals_fixture.h"

namespace {

using visuals_test::Visuals;

TEST(RotozoomSteps, RoundDownAsSignedWords)
{
    struct Case {
        const char* name;
        std::uint8_t angle;
        std::uint16_t zoom;
        RotozoomSteps steps;  // du_dx, dv_dx, du_dy, dv_dy
    } cases[] = {
        {"angle 0, zoom 320", 0, 320, {320, 0, 0, -320}},
        {"angle 64, zoom 320", 64, 320, {0, 320, 320, 0}},
        {"angle 128, zoom 320", 128, 320, {-320, 0, 0, 320}},
        {"angle 255, zoom 64: -1.5 rounds to -2", 255, 64, {64, -2, -2, -64}},
        {"angle 1, zoom 64: 1.5 rounds to 1", 1, 64, {64, 1, 1, -64}},
        {"angle 32, zoom 192: negated before the shift", 32, 192, {135, 135, 135, -136}},
        // Outside 64..320: zoom is taken as signed, the result is the low
        // word of the shifted product.
        {"zoom FFFFh is -1", 0, 0xFFFF, {-1, 0, 0, 1}},
        {"zoom 8000h at angle 128 wraps", 128, 0x8000, {-32768, 0, 0, -32768}},
    };
    for (const Case& c : cases) {
        const RotozoomSteps s = rotozoom_steps(c.angle, c.zoom);
        EXPECT_EQ(s.du_dx, c.steps.du_dx) << c.name;
        EXPECT_EQ(s.dv_dx, c.steps.dv_dx) << c.name;
        EXPECT_EQ(s.du_dy, c.steps.du_dy) << c.name;
        EXPECT_EQ(s.dv_dy, c.steps.dv_dy) << c.name;
    }
}

TEST(RotozoomSteps, StayWithinTheZoomAndShareTheCrossStep)
{
    int differing_diagonal = 0;
    for (int angle = 0; angle < 256; ++angle) {
        for (int zoom = 64; zoom <= 320; ++zoom) {
            const RotozoomSteps s = rotozoom_steps(static_cast<std::uint8_t>(angle), static_cast<std::uint16_t>(zoom));
            for (int step : {s.du_dx, s.dv_dx, s.du_dy, s.dv_dy}) {
                ASSERT_LE(std::abs(step), zoom) << angle << " " << zoom;
            }
            ASSERT_EQ(s.du_dy, s.dv_dx) << angle << " " << zoom;
            differing_diagonal += s.dv_dy != -s.du_dx;
        }
    }
    // The rounding after the negation makes the two differ now and then.
    EXPECT_GT(differing_diagonal, 0);
}

// Which texel each sample of a pass showed: its column and its row.
struct Reads {
    std::uint8_t column[100][159];
    std::uint8_t row[100][159];
};

// Two textures whose texels name their own column and row, each between
// guard bytes that differ from every texel near them: a read outside the
// texture shows up as a wrong column or row.
class Rotozoom : public Visuals {
protected:
    enum : std::size_t { GUARD = 65536 };

    Rotozoom() : columns_(3 * GUARD), rows_(3 * GUARD)
    {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const bool guard = i < GUARD || i >= 2 * GUARD;
            const auto column = static_cast<std::uint8_t>(i & 0xFF);
            const auto row = static_cast<std::uint8_t>((i >> 8) & 0xFF);
            columns_[i] = guard ? static_cast<std::uint8_t>(column ^ 0x5A) : column;
            rows_[i] = guard ? static_cast<std::uint8_t>(row ^ 0xA5) : row;
        }
    }

    void set_view(std::uint8_t angle, std::uint16_t zoom, std::uint16_t origin, std::uint16_t parity)
    {
        visual_state.angle = angle;
        visual_state.zoom = zoom;
        visual_state.origin = origin;
        visual_state.parity = parity;
    }

    // Draws the view twice, once from each texture, and reads back which
    // texel every sample showed. Both pixels of a sample must agree.
    void read_samples(Reads& reads)
    {
        const int parity = visual_state.parity;
        for (int pass = 0; pass < 2; ++pass) {
            visual_state.current_texture = (pass == 0 ? columns_ : rows_).data() + GUARD;
            draw_rotozoom();
            for (int r = 0; r < 100; ++r) {
                for (int j = 0; j < 159; ++j) {
                    const std::uint8_t first = pixel(2 * j + parity, 2 * r);
                    const std::uint8_t second = pixel(2 * j + parity + 1, 2 * r + 1);
                    ASSERT_EQ(first, second) << "sample " << j << " of row " << r;
                    (pass == 0 ? reads.column : reads.row)[r][j] = first;
                }
            }
        }
    }

    std::vector<std::uint8_t> columns_;
    std::vector<std::uint8_t> rows_;
};

// Sample j of row r reads u = origin + (j - 79) du_dx + (r - 50) du_dy and
// v likewise, modulo 65,536.
void expect_closed_form(const Reads& reads, std::uint8_t angle, std::uint16_t zoom, std::uint16_t origin)
{
    const RotozoomSteps s = rotozoom_steps(angle, zoom);
    for (int r = 0; r < 100; ++r) {
        for (int j = 0; j < 159; ++j) {
            const auto u = static_cast<std::uint16_t>(origin + (j - 79) * s.du_dx + (r - 50) * s.du_dy);
            const auto v = static_cast<std::uint16_t>(origin + (j - 79) * s.dv_dx + (r - 50) * s.dv_dy);
            ASSERT_EQ(reads.column[r][j], u >> 8) << "angle " << int{angle} << " zoom " << zoom << " origin " << origin
                                                  << " sample " << j << " row " << r;
            ASSERT_EQ(reads.row[r][j], v >> 8) << "angle " << int{angle} << " zoom " << zoom << " origin " << origin
                                               << " sample " << j << " row " << r;
        }
    }
}

TEST_F(Rotozoom, UprightViewAroundTheOrigin)
{
    set_view(0, 320, 0, 0);
    static Reads reads;
    read_samples(reads);
    struct Case {
        const char* name;
        int sample, row;
        int column_read, row_read;
    } cases[] = {
        {"centre sample", 79, 50, 0, 0},
        {"one to the right", 80, 50, 1, 0},
        {"one to the left wraps to u 65,216", 78, 50, 254, 0},
        {"one row up: v 320", 79, 49, 0, 1},
        {"one row down wraps", 79, 51, 0, 254},
        {"first sample of the first row", 0, 0, (-79 * 320 & 0xFFFF) >> 8, (50 * 320) >> 8},
        {"last sample of the last row", 158, 99, (79 * 320) >> 8, (-49 * 320 & 0xFFFF) >> 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reads.column[c.row][c.sample], c.column_read) << c.name;
        EXPECT_EQ(reads.row[c.row][c.sample], c.row_read) << c.name;
    }
}

// The centre texel lands on pixels (158 + parity, 100) and (159 + parity, 101).
TEST_F(Rotozoom, CentreTexelLandsOnItsTwoPixels)
{
    for (std::uint16_t parity : {0, 1}) {
        std::vector<std::uint8_t> texture(65536, 1);
        texture[0] = 200;
        std::fill(bus.screen.begin(), bus.screen.end(), 0);
        set_view(0, 320, 0, parity);
        visual_state.current_texture = texture.data();
        draw_rotozoom();
        std::vector<int> marked;
        for (int i = 0; i < 64000; ++i) {
            if (bus.screen[static_cast<std::size_t>(i)] == 200) {
                marked.push_back(i);
            }
        }
        EXPECT_EQ(marked, (std::vector<int>{320 * 100 + 158 + parity, 320 * 101 + 159 + parity}))
            << "parity " << parity;
    }
}

TEST_F(Rotozoom, QuarterTurnRunsTextureRowsAlongScreenRows)
{
    set_view(64, 320, 0x4080, 0);
    static Reads reads;
    read_samples(reads);
    for (int r = 0; r < 100; r += 33) {
        for (int j = 0; j < 158; ++j) {
            EXPECT_EQ(reads.column[r][j + 1], reads.column[r][j]) << "column is constant along row " << r;
            EXPECT_NE(reads.row[r][j + 1], reads.row[r][j]) << "row changes along row " << r;
        }
    }
    for (int j = 0; j < 159; j += 40) {
        EXPECT_EQ(reads.row[1][j], reads.row[0][j]) << "row is constant down sample " << j;
        EXPECT_NE(reads.column[1][j], reads.column[0][j]) << "column changes down sample " << j;
    }
    expect_closed_form(reads, 64, 320, 0x4080);
}

// Every angle, the zoom's bounds and values outside them, origins from 0 to
// 65,535: each sample reads exactly the closed-form texel, so nothing is read
// outside the texture and coordinates wrap.
TEST_F(Rotozoom, EverySampleReadsTheClosedFormTexel)
{
    static Reads reads;
    for (int angle = 0; angle < 256; ++angle) {
        for (std::uint16_t zoom : {64, 320}) {
            const auto origin = static_cast<std::uint16_t>(angle * 257 + (zoom == 64 ? 0x80 : 0));
            set_view(static_cast<std::uint8_t>(angle), zoom, origin, static_cast<std::uint16_t>(angle & 1));
            read_samples(reads);
            expect_closed_form(reads, static_cast<std::uint8_t>(angle), zoom, origin);
        }
    }
    struct Case {
        std::uint8_t angle;
        std::uint16_t zoom;
        std::uint16_t origin;
    } outside[] = {
        {0, 0, 0x1234}, {37, 192, 65535}, {99, 1000, 0x8000}, {200, 0x7FFF, 1}, {128, 0x8000, 0xFF00}, {5, 0xFFFF, 7},
    };
    for (const Case& c : outside) {
        set_view(c.angle, c.zoom, c.origin, 0);
        read_samples(reads);
        expect_closed_form(reads, c.angle, c.zoom, c.origin);
    }
}

// Pixels that a pass paints: its checkerboard half, less column 318 (even
// rows) or 319 (odd rows) for parity 0, column 319 (even) or 0 (odd) for
// parity 1.
bool painted_by(int parity, int x, int y)
{
    if ((x + y) % 2 != parity) {
        return false;
    }
    if (parity == 0) {
        return !(y % 2 == 0 && x == 318) && !(y % 2 == 1 && x == 319);
    }
    return !(y % 2 == 0 && x == 319) && !(y % 2 == 1 && x == 0);
}

TEST_F(Rotozoom, EachPassPaintsItsHalfLessTheEdge)
{
    std::vector<std::uint8_t> texture(65536, 7);
    visual_state.current_texture = texture.data();
    for (std::uint16_t parity : {0, 1}) {
        std::fill(bus.screen.begin(), bus.screen.end(), 0);
        visual_state.parity = parity;
        draw_rotozoom();
        int painted = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(pixel(x, y) == 7, painted_by(parity, x, y))
                    << "parity " << parity << " pixel " << x << "," << y;
                painted += pixel(x, y) == 7;
            }
        }
        EXPECT_EQ(painted, 31800) << "parity " << parity;
    }
}

// Both halves together leave exactly the 400 edge pixels, which keep what
// was there (here text ink); a frozen parity repaints only its own half.
TEST_F(Rotozoom, TwoHalvesLeaveOnlyTheEdgePixels)
{
    std::fill(bus.screen.begin(), bus.screen.end(), 0xFF);
    std::vector<std::uint8_t> texture(65536, 7);
    visual_state.current_texture = texture.data();
    visual_state.parity = 0;
    draw_rotozoom();
    std::fill(texture.begin(), texture.end(), 9);
    draw_rotozoom();  // frozen: the same half again
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(pixel(x, y), painted_by(0, x, y) ? 9 : 0xFF) << x << "," << y;
        }
    }
    visual_state.parity = 1;
    draw_rotozoom();
    int kept = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool edge = x == 319 || (x == 318 && y % 2 == 0) || (x == 0 && y % 2 == 1);
            ASSERT_EQ(pixel(x, y) == 0xFF, edge) << x << "," << y;
            kept += pixel(x, y) == 0xFF;
        }
    }
    EXPECT_EQ(kept, 400);
}

// The pass reads its inputs and changes none of them.
TEST_F(Rotozoom, LeavesTheViewUnchanged)
{
    std::vector<std::uint8_t> texture(65536, 3);
    set_view(77, 192, 0xBEEF, 1);
    visual_state.current_texture = texture.data();
    const VisualState before = visual_state;
    draw_rotozoom();
    EXPECT_EQ(visual_state.angle, before.angle);
    EXPECT_EQ(visual_state.zoom, before.zoom);
    EXPECT_EQ(visual_state.origin, before.origin);
    EXPECT_EQ(visual_state.parity, before.parity);
    EXPECT_EQ(visual_state.current_texture, before.current_texture);
    EXPECT_TRUE(std::all_of(texture.begin(), texture.end(), [](std::uint8_t t) { return t == 3; }));
}

// Every sweep of the build that this processor runs paints exactly the
// bytes the closed form gives, on a texture of noise over a screen of
// other noise: every sample's two pixels, and not one other byte (the
// wider sweeps read and write back the other half's bytes between theirs).
TEST_F(Rotozoom, EverySweepPaintsTheClosedFormBytesAndNoOthers)
{
    std::vector<std::uint8_t> texture(65536);
    std::uint32_t state = 99;
    for (std::uint8_t& texel : texture) {
        state = state * 1103515245u + 12345u;
        texel = static_cast<std::uint8_t>(state >> 16);
    }
    std::vector<std::uint8_t> before(64000);
    for (std::uint8_t& b : before) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    struct View {
        std::uint8_t angle;
        std::uint16_t zoom;
        std::uint16_t origin;
    };
    std::vector<View> views;
    for (int angle = 0; angle < 256; angle += 5) {
        views.push_back({static_cast<std::uint8_t>(angle), static_cast<std::uint16_t>(64 + angle),
                         static_cast<std::uint16_t>(angle * 263)});
    }
    views.push_back({37, 0xFFFF, 0xFFFF});
    views.push_back({128, 0x8000, 0});
    views.push_back({200, 1000, 0x7F7F});
    int sweeps_run = 0;
    for (std::uint8_t n = 0; n < rotozoom_sweeper_count; ++n) {
        const RotozoomSweeper& sweeper = rotozoom_sweepers[n];
        if (!sweeper.runs_here()) {
            continue;
        }
        ++sweeps_run;
        for (const View& view : views) {
            for (std::uint16_t parity : {0, 1}) {
                set_view(view.angle, view.zoom, view.origin, parity);
                visual_state.current_texture = texture.data();
                std::copy(before.begin(), before.end(), bus.screen.begin());
                std::vector<std::uint8_t> expected = before;
                const RotozoomSteps s = rotozoom_steps(view.angle, view.zoom);
                for (int r = 0; r < 100; ++r) {
                    for (int j = 0; j < 159; ++j) {
                        const auto u =
                            static_cast<std::uint16_t>(view.origin + (j - 79) * s.du_dx + (r - 50) * s.du_dy);
                        const auto v =
                            static_cast<std::uint16_t>(view.origin + (j - 79) * s.dv_dx + (r - 50) * s.dv_dy);
                        const std::uint8_t texel = texture[(v & 0xFF00) | (u >> 8)];
                        expected[static_cast<std::size_t>(640 * r + 2 * j + parity)] = texel;
                        expected[static_cast<std::size_t>(640 * r + 320 + 2 * j + parity + 1)] = texel;
                    }
                }
                sweeper.sweep(rotozoom_pass());
                const auto [got, want] = std::mismatch(bus.screen.begin(), bus.screen.end(), expected.begin());
                ASSERT_TRUE(got == bus.screen.end())
                    << sweeper.name << ": angle " << int{view.angle} << " zoom " << view.zoom << " origin "
                    << view.origin << " parity " << parity << ": byte " << (got - bus.screen.begin()) << " is "
                    << int{*got} << ", expected " << int{*want};
            }
        }
    }
    // The last sweep of every build runs everywhere.
    EXPECT_GE(sweeps_run, 1);
    EXPECT_TRUE(rotozoom_sweepers[rotozoom_sweeper_count - 1].runs_here());
}

}  // namespace
