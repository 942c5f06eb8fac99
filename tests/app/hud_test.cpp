// The sync view: at a known moment its numbers are the demo's records as
// the run's report gives them there, and a screenshot with it holds the
// picture and the panel side by side.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/capture.h"
#include "app/hud.h"
#include "app/seek.h"
#include "media.h"
#include "temp_dir.h"

namespace {

using machine::Picoseconds;
constexpr Picoseconds MS = 1'000'000'000;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

// A number field of the report (the first with that name).
long report_number(const std::string& report, const std::string& key)
{
    const std::size_t at = report.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? -1 : std::stol(report.substr(at + key.size() + 4));
}

// The line of `lines` that begins with `head`.
std::string line_of(const std::vector<std::string>& lines, const std::string& head)
{
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0) {
            return line;
        }
    }
    ADD_FAILURE() << "no line begins with " << head;
    return "";
}

std::string format(const char* pattern, long a, long b = 0, long c = 0, long d = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

TEST(Hud, ItsNumbersAreTheReportsRecordsAtTheMoment)
{
    // Before the music, mid-song, on a text page, and later in the song.
    const Picoseconds moments[] = {150 * MS, 17 * SECOND + 333 * MS, 41 * SECOND + 7 * MS, 55 * SECOND};
    for (Picoseconds at : moments) {
        SCOPED_TRACE(std::to_string(at / MS) + " ms");
        app::HudState hud;
        {
            app::Replay replay(app::SessionOptions{}, true);
            ASSERT_TRUE(replay.seek(at, true));
            hud = replay.shown().hud;
            ASSERT_EQ(hud.time, replay.shown().time);
        }
        // A straight run stopped at the retrace that published the frame.
        std::string report;
        {
            app::Session session{app::SessionOptions{}};
            session.run_until(hud.time);
            report = session.report_json();
        }
        const std::vector<std::string> lines = app::hud_lines(hud);
        char time[32];
        std::snprintf(time, sizeof time, "TIME %.3f S", static_cast<double>(hud.time / MS) / 1000.0);
        EXPECT_EQ(line_of(lines, "TIME "), time);
        EXPECT_EQ(line_of(lines, "REFRESH "), format("REFRESH %ld", report_number(report, "retraces") - 1));
        EXPECT_EQ(line_of(lines, "PAGE "),
                  format("PAGE %ld  POS %ld  X %ld  Y %ld", hud.page, report_number(report, "text_pos"),
                         report_number(report, "text_x"), report_number(report, "text_y")));
        const long row_counter = report_number(report, "row_counter");
        if (report_number(report, "timer_ticks") == 0) {
            EXPECT_EQ(line_of(lines, "ORDER "), "ORDER -  PATTERN -");
            continue;
        }
        // The row played last is the one before the row about to play
        // (row_counter counts from 1); these moments are inside a pattern.
        ASSERT_GE(row_counter, 2);
        EXPECT_EQ(line_of(lines, "ORDER "),
                  format("ORDER %ld  PATTERN %ld", report_number(report, "order_index"), hud.row.pattern));
        EXPECT_EQ(line_of(lines, "ROW "), format("ROW %ld  TICK %ld/%ld", row_counter - 2,
                                                 report_number(report, "tick"), report_number(report, "speed")));
        // Channel 0's volume is the palette's brightness the report's
        // visual record does not hold; its line shows a started note.
        EXPECT_TRUE(hud.channels[0].started);
        // The log's newest event is the newest the probe saw by then.
        ASSERT_FALSE(hud.recent.empty());
        EXPECT_LE(hud.recent.back().time, hud.time);
    }
}

TEST(Hud, TheFontTellsEveryCharacterApartAndHasAllThePanelDraws)
{
    const std::string characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:-+/#$_?()'=> ";
    std::set<std::array<std::uint8_t, 7>> looks;
    for (char c : characters) {
        std::array<std::uint8_t, 7> rows{};
        ASSERT_TRUE(app::hud_glyph(c, rows.data())) << c;
        looks.insert(rows);
    }
    EXPECT_EQ(looks.size(), characters.size());
    // Every character of a busy panel (a page being typed, notes playing,
    // events in the log) is in the font.
    app::Replay replay(app::SessionOptions{}, true);
    ASSERT_TRUE(replay.seek(45 * SECOND, true));
    const std::vector<std::string> lines = app::hud_lines(replay.shown().hud);
    std::string drawn;
    for (const std::string& line : lines) {
        drawn += line;
    }
    EXPECT_GT(drawn.size(), 400u);
    std::array<std::uint8_t, 7> rows{};
    for (char c : drawn) {
        EXPECT_TRUE(app::hud_glyph(c, rows.data())) << "'" << c << "' in the panel";
    }
}

TEST(Hud, ScreenshotHoldsThePictureAndThePanelSideBySide)
{
    TempDir dir;
    const Picoseconds at = 30 * SECOND;
    app::HudState hud;
    app::Picture picture;
    {
        app::Replay replay(app::SessionOptions{}, true);
        ASSERT_TRUE(replay.seek(at, true));
        hud = replay.shown().hud;
        picture = replay.shown().picture;
    }
    {
        app::Replay replay(app::SessionOptions{}, true);
        app::CaptureOptions options;
        options.hud = replay.probe();
        options.screenshot_size = app::Size{640, 480};
        options.screenshots.push_back({at, dir / "hud.png"});
        app::run_capture(replay.session(), options);
    }
    const media::Png png = media::read_png(dir / "hud.png");
    ASSERT_TRUE(png.error.empty()) << png.error;
    const int panel = app::hud_width(480);
    EXPECT_EQ(panel, 288);
    ASSERT_EQ(png.width, 640 + panel);
    ASSERT_EQ(png.height, 480);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    // The picture: the scaler's 640 x 480 frame, column for column.
    app::Scaler scaler(app::Size{640, 480});
    std::vector<std::uint8_t> rgb(640 * 480 * 3);
    scaler.to_rgb(picture, rgb.data(), 640 * 3);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(panel) * 480);
    app::scale_hud(app::render_hud(hud, picture.dac), panel, 480, scaled.data(), panel);
    int picture_wrong = 0, panel_wrong = 0;
    for (int y = 0; y < 480; ++y) {
        const std::uint8_t* row = &png.pixels[static_cast<std::size_t>(y) * png.width * 3];
        picture_wrong += !std::equal(row, row + 640 * 3, &rgb[static_cast<std::size_t>(y) * 640 * 3]);
        for (int x = 0; x < panel; ++x) {
            const std::uint32_t p = scaled[static_cast<std::size_t>(y) * panel + x];
            const std::uint8_t* q = row + (640 + x) * 3;
            panel_wrong += q[0] != (p >> 16 & 0xFF) || q[1] != (p >> 8 & 0xFF) || q[2] != (p & 0xFF);
        }
    }
    EXPECT_EQ(picture_wrong, 0);
    EXPECT_EQ(panel_wrong, 0);
    // The panel is not blank: the palette swatches show the picture's colours.
    std::set<std::uint32_t> colours(scaled.begin(), scaled.end());
    EXPECT_GT(colours.size(), 16u);
}

} // namespace
