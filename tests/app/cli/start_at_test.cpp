// A capture that starts at a moment of the run: the machine runs there
// from power-on first, so the outputs from then on are those of the whole
// run from the same moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "app/error.h"
#include "app/outputs/capture.h"
#include "asked_outputs.h"
#include "media.h"
#include "temp_dir.h"

namespace {

using machine::Picoseconds;
constexpr Picoseconds MS = 1'000'000'000;
constexpr Picoseconds SECOND = machine::PS_PER_SECOND;

void capture(const app::CaptureOptions& options)
{
    app::Session session{app::SessionOptions{}};
    app::run_capture(session, options);
}

TEST(StartAt, CaptureFromAMomentIsTheWholeRunFromThere)
{
    TempDir whole;
    TempDir part;
    const Picoseconds start = 20 * SECOND + 125 * MS, stop = 22 * SECOND, shot = 21 * SECOND + 3 * MS;
    {
        app::CaptureOptions options;
        app_test::ask(options, "--wav", whole / "a.wav");
        app_test::ask_screenshot(options, shot, whole / "s.png");
        options.stop_at = stop;
        capture(options);
    }
    {
        app::CaptureOptions options;
        app_test::ask(options, "--wav", part / "a.wav");
        app_test::ask_screenshot(options, shot, part / "s.png");
        app_test::ask_screenshot(options, start, part / "first.png");
        app_test::ask(options, "--record", part / "v.mkv");
        options.video.size = {320, 240};
        options.start_at = start;
        options.stop_at = stop;
        capture(options);
    }
    EXPECT_EQ(media::file_bytes(part / "s.png"), media::file_bytes(whole / "s.png"));

    const media::Wav all = media::read_wav(whole / "a.wav");
    const media::Wav from = media::read_wav(part / "a.wav");
    ASSERT_TRUE(all.error.empty() && from.error.empty()) << all.error << from.error;
    EXPECT_EQ(from.rate, all.rate);
    // The sound from the start on, to within the machine's last step there.
    const double expected = static_cast<double>(stop - start) / SECOND * from.rate;
    EXPECT_NEAR(static_cast<double>(from.samples.size() / 2), expected, 64.0);
    ASSERT_LT(from.samples.size(), all.samples.size());
    EXPECT_TRUE(std::equal(from.samples.begin(), from.samples.end(),
                           all.samples.end() - static_cast<std::ptrdiff_t>(from.samples.size())))
        << "the sound is not the end of the whole run's";

    // One video frame per refresh from the start to the stop.
    const media::Video video = media::read_video(part / "v.mkv");
    ASSERT_TRUE(video.error.empty()) << video.error;
    const double refreshes = static_cast<double>(stop - start) / SECOND * 70.086;
    EXPECT_NEAR(static_cast<double>(video.streams.at(0).packets), refreshes, 2.0);
}

// A start on the very beginning of a retrace (refresh 1680), where the
// machine stops exactly and has no sound of its own yet: the stream keeps
// the card's rate and is still the whole run's tail.
TEST(StartAt, AStartOnARetraceKeepsTheCardsRate)
{
    TempDir whole;
    TempDir part;
    const Picoseconds start = 23'983'539'225'422, stop = 25 * SECOND;
    for (const auto& [dir, from] : {std::pair{&whole, Picoseconds{0}}, std::pair{&part, start}}) {
        app::CaptureOptions options;
        app_test::ask(options, "--wav", *dir / "a.wav");
        options.start_at = from;
        options.stop_at = stop;
        capture(options);
    }
    const media::Wav all = media::read_wav(whole / "a.wav");
    const media::Wav tail = media::read_wav(part / "a.wav");
    ASSERT_TRUE(all.error.empty() && tail.error.empty()) << all.error << tail.error;
    EXPECT_EQ(tail.rate, all.rate);
    ASSERT_LT(tail.samples.size(), all.samples.size());
    EXPECT_TRUE(std::equal(tail.samples.begin(), tail.samples.end(),
                           all.samples.end() - static_cast<std::ptrdiff_t>(tail.samples.size())));
}

TEST(StartAt, RefusedRunsLeaveNothing)
{
    struct Case {
        const char* name;
        Picoseconds start;
        std::optional<Picoseconds> shot;
        const char* message;
    };
    const Case cases[] = {
        {"screenshot before the start", 6 * SECOND, 5 * SECOND, "before --start-at"},
        {"start after the end", 100 * SECOND, std::nullopt, "the run ended at"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        app::CaptureOptions options;
        app_test::ask(options, "--wav", dir / "a.wav");
        if (c.shot) {
            app_test::ask_screenshot(options, *c.shot, dir / "s.png");
        }
        options.start_at = c.start;
        try {
            capture(options);
            ADD_FAILURE() << c.name << ": the run succeeded";
        } catch (const app::Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        EXPECT_TRUE(dir.files().empty()) << c.name;
    }
}

}  // namespace
