// The notice of a fit reload: the files read again and the moment the run
// restarts at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frontend/reload.h"

namespace {

TEST(Reload, TheNoticeNamesTheFilesAndTheMomentOfTheRestart)
{
    // A thousand million picoseconds, so the moments below can be written in milliseconds.
    constexpr machine::Picoseconds MS = machine::PS_PER_SECOND / 1000;
    struct Case {
        std::vector<std::string> files;
        machine::Picoseconds restart;
        const char* notice;
    };
    // The time is cut to hundredths, not rounded. The second moment is one picosecond short of
    // 12.35 s and still reads 12.34, and 5 ms reads 0.00. Several files are joined by commas in
    // the order given, and an empty list reads "the folder".
    const Case cases[] = {
        {{"text/script.txt"}, 12'340 * MS, "reloaded text/script.txt at 12.34 s"},
        {{"text/script.txt"}, 12'349 * MS + 999'999'999, "reloaded text/script.txt at 12.34 s"},  // not rounded up
        {{"text/script.txt"}, 0, "reloaded text/script.txt at 0.00 s"},
        {{"text/script.txt"}, 5 * MS, "reloaded text/script.txt at 0.00 s"},
        {{"text/script.txt"}, 60'070 * MS, "reloaded text/script.txt at 60.07 s"},
        {{"images/font.png", "music/song.s3m"}, 1'500 * MS, "reloaded images/font.png, music/song.s3m at 1.50 s"},
        {{}, 2'000 * MS, "reloaded the folder at 2.00 s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::reload_news(c.files, c.restart), c.notice);
    }
}

}  // namespace
