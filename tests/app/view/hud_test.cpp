// The sync view: at a known moment its numbers are the demo's records as
// the run's report gives them there, and a screenshot with it holds the
// picture and the panel side by side.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/outputs/capture.h"
#include "app/run/seek.h"
#include "app/view/hud.h"
#include "asked_outputs.h"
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

// Rows of `frame` (packed RGB, the picture `picture_width` wide and the
// panel beside it) that differ from the scaler's picture, and panel pixels
// that differ from the panel drawn for `hud`.
struct Differences {
    int picture_rows = 0;
    int panel_pixels = 0;
};
Differences compare_side_by_side(const std::uint8_t* frame, int picture_width, int height, const app::Picture& picture,
                                 const app::HudState& hud)
{
    const int panel = app::hud_width(height);
    const int width = picture_width + panel;
    app::Scaler scaler(app::Size{picture_width, height});
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(picture_width) * height * 3);
    scaler.to_rgb(picture, rgb.data(), picture_width * 3);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(panel) * height);
    app::scale_hud(app::render_hud(hud, picture.dac), panel, height, scaled.data(), panel);
    Differences d;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &frame[static_cast<std::size_t>(y) * width * 3];
        d.picture_rows +=
            !std::equal(row, row + picture_width * 3, &rgb[static_cast<std::size_t>(y) * picture_width * 3]);
        for (int x = 0; x < panel; ++x) {
            const std::uint32_t p = scaled[static_cast<std::size_t>(y) * panel + x];
            const std::uint8_t* q = row + (picture_width + x) * 3;
            d.panel_pixels += q[0] != (p >> 16 & 0xFF) || q[1] != (p >> 8 & 0xFF) || q[2] != (p & 0xFF);
        }
    }
    return d;
}

TEST(Hud, ItsNumbersAreTheReportsRecordsAtTheMoment)
{
    // Before the music, mid-song, on a text page, and later in the song.
    const Picoseconds moments[] = {150 * MS, 17 * SECOND + 333 * MS, 42 * SECOND + 507 * MS, 55 * SECOND};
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
        // The picture's state is the report's visual record.
        const std::string visual = report.substr(report.find("\"visual\""));
        EXPECT_EQ(line_of(lines, "ZOOM "), format("ZOOM %ld  STEP %+ld  ANGLE %ld", report_number(visual, "zoom"),
                                                  report_number(visual, "zoom_step"), report_number(visual, "angle")));
        EXPECT_EQ(line_of(lines, "ORIGIN "),
                  format("ORIGIN %ld AT %ld  PARITY %ld", report_number(visual, "origin_index"),
                         report_number(visual, "origin"), report_number(visual, "parity")));
        EXPECT_EQ(line_of(lines, "TEXTURE "),
                  format("TEXTURE %ld  COUNT %ld  FREEZE %ld", report_number(visual, "current_texture"),
                         report_number(visual, "texture_counter"), report_number(visual, "freeze")));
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
        // The look-ahead holds the second to come, and only that.
        ASSERT_FALSE(hud.coming.empty());
        EXPECT_GT(hud.coming.front().time, hud.time);
        EXPECT_LE(hud.coming.back().time, hud.time + app::HUD_AHEAD_PS);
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

TEST(Hud, ScreenshotsAndVideoFramesHoldThePictureAndThePanelSideBySide)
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
    // A tenth of a second from the moment on, with the sync view: the
    // screenshot there and the video's first frame show the display at the
    // moment.
    auto capture = [&](const char* video, bool screenshot) {
        app::Replay replay(app::SessionOptions{}, true);
        app::CaptureOptions options;
        options.hud = replay.probe();
        if (screenshot) {
            options.screenshot_size = app::Size{640, 480};
            app_test::ask_screenshot(options, at, dir / "hud.png");
        }
        app_test::ask(options, "--record", dir / video);
        options.video.size = app::Size{320, 240};
        options.start_at = at;
        options.stop_at = at + 100 * MS;
        app::run_capture(replay.session(), options);
    };
    capture("v.mkv", true);
    const media::Png png = media::read_png(dir / "hud.png");
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(app::hud_width(480), 288);
    ASSERT_EQ(png.width, 640 + 288);
    ASSERT_EQ(png.height, 480);
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    const Differences shot = compare_side_by_side(png.pixels.data(), 640, 480, picture, hud);
    EXPECT_EQ(shot.picture_rows, 0);
    EXPECT_EQ(shot.panel_pixels, 0);

    const int panel = app::hud_width(240);
    const media::Video video = media::read_video(dir / "v.mkv");
    ASSERT_TRUE(video.error.empty()) << video.error;
    EXPECT_EQ(video.streams.at(0).width, 320 + panel);
    EXPECT_EQ(video.streams.at(0).height, 240);
    // The lossless video holds the scaler's picture and the panel exactly.
    const std::vector<std::vector<std::uint8_t>> frames = media::decode_frames(dir / "v.mkv", {0});
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), static_cast<std::size_t>(320 + panel) * 240 * 3);
    const Differences frame = compare_side_by_side(frames[0].data(), 320, 240, picture, hud);
    EXPECT_EQ(frame.picture_rows, 0);
    EXPECT_EQ(frame.panel_pixels, 0);

    // H.264 keeps them too, within its loss: the panel's pixels differ by a
    // few levels on average, its text edges most.
    capture("v.mp4", false);
    const media::Video lossy = media::read_video(dir / "v.mp4");
    ASSERT_TRUE(lossy.error.empty()) << lossy.error;
    EXPECT_EQ(lossy.streams.at(0).width, 320 + panel);
    const std::vector<std::vector<std::uint8_t>> decoded = media::decode_frames(dir / "v.mp4", {0});
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(decoded[0].size(), frames[0].size());
    double panel_difference = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 320 * 3; x < (320 + panel) * 3; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * (320 + panel) * 3 + x;
            panel_difference += std::abs(int{decoded[0][i]} - int{frames[0][i]});
        }
    }
    panel_difference /= 240.0 * panel * 3;
    EXPECT_LT(panel_difference, 6.0);

    // The panel is not blank: the palette swatches show the picture's colours.
    const std::vector<std::uint32_t> drawn = app::render_hud(hud, picture.dac);
    EXPECT_GT(std::set<std::uint32_t>(drawn.begin(), drawn.end()).size(), 16u);
}

}  // namespace
