// The progress bar's text: how far the run is, its speed, the time left
// and the output's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/outputs/progress.h"
#include "machine/pc.h"

namespace {

// Gives ProgressBar::render fixed values for position, expected length, wall time and bytes, then
// searches the returned text, so the result depends on no real clock. Each case lists pieces that
// must appear and pieces that must not.
constexpr machine::Picoseconds SECOND = machine::PS_PER_SECOND;

TEST(ProgressBar, ShowsTheShareDoneTheSpeedTheTimeLeftAndTheSize)
{
    struct Case {
        const char* name;
        machine::Picoseconds now;
        double wall_seconds;
        bool done;
        std::uint64_t bytes;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    const Case cases[] = {
        {"at the start", 0, 0.0, false, 0, {"  0%", "0.0 s"}, {"real time", "left", "MB"}},
        {"half way",
         30 * SECOND,
         2.0,
         false,
         140'000'000,
         {" 49%", "30.0 s", "15.0x real time", "2 s left", "140.0 MB"},
         {}},
        {"a quarter", 15 * SECOND, 3.0, false, 0, {" 24%", "5.0x real time", "9 s left"}, {"MB"}},
        {"past the expected length", 90 * SECOND, 9.0, false, 0, {" 99%"}, {"100%"}},
        {"done", 60 * SECOND, 4.0, true, 278'700'000, {"100%", "15.0x real time", "278.7 MB"}, {"left"}},
    };
    for (const Case& c : cases) {
        std::string text = app::ProgressBar::render("recording", c.now, 61 * SECOND, c.wall_seconds, c.done, c.bytes);
        EXPECT_EQ(text.rfind("recording [", 0), 0u) << c.name << ": " << text;
        for (const std::string& part : c.shown) {
            EXPECT_NE(text.find(part), std::string::npos) << c.name << ": \"" << part << "\" missing in " << text;
        }
        for (const std::string& part : c.not_shown) {
            EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": \"" << part << "\" in " << text;
        }
    }
}

}  // namespace
