// The command line's error paths: one line on stderr naming what is wrong,
// exit code 2, and no output file left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/cli/cli.h"
#include "app/cli/version.h"
#include "app/outputs/containers.h"
#include "app/outputs/output_file.h"
#include "app/run/seek.h"
#include "media.h"
#include "temp_dir.h"

namespace {

// What one run in this process left behind. `code` starts at -1, which matches no exit code the
// tests expect, so a Result that was not filled in cannot pass for a finished run.
struct Result {
    int code = -1;
    std::string err;
    std::string out;
};

// Ends a forked child with the program's exit code for `words` (the
// program's name first).
[[noreturn]] void exit_with_program(std::vector<std::string> words)
{
    // argv needs writable char pointers, which is why `words` is taken by value: the pointers go
    // into this function's own strings, and the vector is not changed after they are taken.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    // The closing null is part of what C promises for argv. It is not counted in argc, which comes
    // from `words` and not from `argv`.
    argv.push_back(nullptr);
    // _exit skips the exit handlers and the flushing of stdio. The child holds a copy of the test
    // process's memory, so an ordinary exit would run the test process's handlers a second time.
    _exit(app::main_program(static_cast<int>(words.size()), argv.data()));
}

// Runs the program in this process with stdout and stderr caught in files.
Result run_cli(const TempDir& dir, std::vector<std::string> args)
{
    // The name goes in before the pointers are taken: insert may move the strings or reallocate
    // the vector, and pointers taken earlier would then dangle.
    args.insert(args.begin(), "zantofluxer");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::string err_file = (dir.path() / ".stderr").string();
    std::string out_file = (dir.path() / ".stdout").string();
    // Whatever the test framework still holds in its buffers has to go out now. Stdio writes to
    // descriptor 1 or 2 whatever they name at that moment, so the text would otherwise end up in
    // the caught output.
    std::fflush(stdout);
    std::fflush(stderr);
    // The duplicates keep the real stderr and stdout open while 1 and 2 name files, so that they
    // can be put back after the run.
    int saved_err = dup(2);
    int saved_out = dup(1);
    int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The switch is made on the descriptors, not on the streams, so it also catches raw writes and
    // an output that the program opens as /dev/stdout.
    dup2(err_fd, 2);
    dup2(out_fd, 1);
    Result result;
    result.code = app::main_program(static_cast<int>(args.size()), argv.data());
    // The second flush belongs before the descriptors are put back: text still buffered by the
    // program would otherwise go to the real terminal and be missing from the Result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_err, 2);
    dup2(saved_out, 1);
    close(saved_err);
    close(saved_out);
    close(err_fd);
    close(out_fd);
    // Gives back the whole file as a string, zero bytes included, which matters where a WAV or a
    // video was sent to standard output. A file that is empty or cannot be opened gives an empty
    // string.
    auto slurp = [](const std::string& name) {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    result.err = slurp(err_file);
    result.out = slurp(out_file);
    // The two catch files lie in the test's own folder. They go before the return so that the
    // callers' checks of dir.files() see just what the program left there.
    std::filesystem::remove(err_file);
    std::filesystem::remove(out_file);
    return result;
}

// Each case must fail before anything is written. Where two options conflict or one is missing,
// the message must name a particular one: "--jobs 4 --wav @/a.wav" has to mention --record, the
// option that is not there.
TEST(CommandLine, BadInputGetsOneLineAndExitCodeTwo)
{
    // `names` is looked for anywhere in the message, so a case may give an option, the refused
    // value or a phrase of the explanation.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the test's folder
        const char* names;              // what the message must mention
    };
    const Case cases[] = {
        {"unknown flag", {"--bogus"}, "--bogus"},
        {"odd video size", {"--record", "@/v.mp4", "--video-size", "1601x1200"}, "--video-size"},
        {"video size without a number", {"--record", "@/v.mp4", "--video-size", "bigxsmall"}, "--video-size"},
        {"frame rate", {"--record", "@/v.mp4", "--fps", "59"}, "--fps"},
        {"video container", {"--record", "@/v.mov"}, "--record"},
        {"archive at another size", {"--record", "@/v.avi", "--video-size", "640x400"}, "--video-size"},
        {"quality out of range", {"--record", "@/v.mp4", "--quality", "52"}, "--quality"},
        {"quality not a number", {"--record", "@/v.mp4", "--quality", "-3"}, "--quality"},
        {"quality on a lossless file", {"--record", "@/v.mkv", "--quality", "8"}, "--quality"},
        {"no workers", {"--record", "@/v.mp4", "--jobs", "0"}, "--jobs"},
        {"jobs without --record", {"--jobs", "4", "--wav", "@/a.wav"}, "--record"},
        {"video size without --record", {"--video-size", "800x600"}, "--record"},
        {"fps without --record", {"--fps", "60", "--wav", "@/a.wav"}, "--record"},
        {"screenshot without a time", {"--screenshot", "@/s.png"}, "--screenshot"},
        {"screenshot time", {"--screenshot", "soon:@/s.png"}, "soon"},
        {"screenshot type", {"--screenshot", "3:@/s.jpg"}, ".png"},
        {"screenshot size", {"--screenshot", "3:@/s.png", "--screenshot-size", "0x100"}, "--screenshot-size"},
        {"screenshot size alone", {"--screenshot-size", "640x400"}, "--screenshot"},
        {"window option on a headless run", {"--headless", "--fullscreen"}, "--fullscreen"},
        {"window option on a capture", {"--wav", "@/a.wav", "--mute"}, "--mute"},
        {"scaling", {"--scaling", "blurry"}, "--scaling"},
        {"window size", {"--window-size", "big"}, "--window-size"},
        {"card port", {"--headless", "--card-port", "215"}, "--card-port"},
        {"card seam", {"--headless", "--card-seam", "start"}, "--card-seam"},
        {"free memory", {"--headless", "--free-memory", "0"}, "--free-memory"},
        {"stop time", {"--headless", "--stop-at", "later"}, "--stop-at"},
        {"asset folder", {"--headless", "--assets", "@/nowhere"}, "--assets"},
        {"output in a missing folder", {"--wav", "@/missing/a.wav"}, "cannot write"},
        {"report is a folder", {"--headless", "--report", "@"}, "directory"},
        {"watch without an asset folder", {"--watch", "--mute"}, "--assets"},
        {"watch on a headless run", {"--headless", "--assets", "@", "--watch"}, "--watch"},
        {"sync view in an indexed video", {"--record", "@/v.avi", "--hud"}, "--hud"},
        {"start after the end in a window", {"--start-at", "100", "--mute", "--report", "@/r.json"}, "--start-at"},
        {"start after the end of a capture", {"--start-at", "100", "--wav", "@/a.wav"}, "--start-at"},
        {"start after the stop", {"--headless", "--start-at", "5", "--stop-at", "4"}, "--stop-at"},
        {"start at a row past the pattern", {"--headless", "--start-at", "5:64"}, "ORDER:ROW"},
        {"start at a row without an order", {"--headless", "--start-at", ":5"}, "ORDER:ROW"},
        {"start at an order the song never plays", {"--headless", "--start-at", "30:0"}, "order 30 row 0"},
        {"start at a row after the stop",
         {"--headless", "--start-at", "9:0", "--stop-at", "4"},
         "--stop-at: 4 s is not after --start-at 9:0\n"},
        {"timeline type", {"--headless", "--timeline", "@/t.txt"}, "--timeline"},
        {"timeline in a missing folder", {"--headless", "--timeline", "@/missing/t.csv"}, "cannot write"},
        {"one file for two outputs", {"--wav", "@/same", "--report", "@/same"}, "more than one output"},
        {"the timeline and the report in one file",
         {"--headless", "--timeline", "@/t.csv", "--report", "@/t.csv"},
         "more than one output"},
        {"the timeline and the WAV in one file",
         {"--timeline", "@/t.csv", "--wav", "@/./t.csv"},
         "more than one output"},
        {"the timeline and the report in one file in a window",
         {"--mute", "--timeline", "@/t.json", "--report", "@/t.json"},
         "more than one output"},
        {"an option as a file name", {"--wav", "--headless"}, "--headless"},
        {"an option as a file name after =", {"--report=--wav", "@/a.wav"}, "--wav"},
        {"a single-dash word", {"-headless"}, "-headless"},
        {"a single-dash word after others", {"--headless", "-no-card"}, "-no-card"},
        {"an empty file name", {"--wav", ""}, "--wav: the value is empty"},
        {"an empty file name after =", {"--headless", "--report="}, "--report: the value is empty"},
        {"card port with 0x", {"--headless", "--card-port", "0x220"}, "0x220"},
        {"card port with a sign", {"--headless", "--card-port", " +220"}, "+220"},
        {"card port wrapping round", {"--headless", "--card-port", "-FFFFFFFFFFFFFDE0"}, "FFFFFFFFFFFFFDE0"},
        {"free memory in hex", {"--headless", "--free-memory", "0x200"}, "0x200"},
        {"free memory with an exponent", {"--headless", "--free-memory", "1e3"}, "--free-memory"},
        {"a video and a WAV both on standard output", {"--record", "-", "--wav", "-"}, "more than one output"},
        {"a video on standard output and by its name",
         {"--record", "/dev/stdout", "--report", "-"},
         "more than one output"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a file left behind by one case is not blamed on the next.
        TempDir dir;
        std::vector<std::string> args;
        for (std::string a : c.args) {
            // Replacing the first "@" is enough here, since no argument of the table holds two. It
            // may stand inside a word: "3:@/s.png" becomes "3:", the folder and "/s.png". A bare
            // "@" becomes the folder itself.
            std::size_t at = a.find('@');
            if (at != std::string::npos) {
                a.replace(at, 1, dir.path().string());
            }
            args.push_back(a);
        }
        Result r = run_cli(dir, args);
        EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
        // This has to stop the test before the line check. On an empty string size() - 1 wraps to
        // the largest size_t, which is also npos, the result of a find without a match, so an
        // empty message would pass for one line.
        ASSERT_FALSE(r.err.empty()) << c.name;
        // The first line break must also be the last character, which checks both that the line is
        // ended and that there is no second one. For "a\nb\n" the find gives 1 while size() - 1 is
        // 3.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": not one line: " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
        // The text after << is evaluated when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(dir.files().empty()) << c.name << ": left " << dir.files().front();
    }
}

// What the option parser would refuse in words of its own is refused first,
// in the program's: the whole message, exactly.
TEST(CommandLine, EveryRefusalOfTheWordsIsOneLineOfTheProgramsOwn)
{
    // `said` leaves out the program's name and the closing line break; the comparison below adds
    // both.
    struct Case {
        std::vector<std::string> args;  // "@" stands for the test's folder
        const char* said;               // all of stderr after "zantofluxer: "
    };
    const Case cases[] = {
        {{"--wav", "@/a.wav", "--wav", "@/b.wav"}, "--wav: given more than once; it takes one FILE"},
        {{"--headless", "--stop-at", "1", "--stop-at", "2"}, "--stop-at: given more than once; it takes one SECONDS"},
        {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
        {{"--record=@/v.mp4", "--videosize", "640x400"}, "unknown option \"--videosize\" (see --help)"},
        {{"demo.mp4"}, "unexpected word \"demo.mp4\" (options start with --; -h is the help)"},
        {{"--headless", "--wav"}, "--wav: needs a value, FILE"},
        {{"--screenshot"}, "--screenshot: needs a value, SECONDS:FILE"},
        {{"--check-assets"}, "--check-assets: needs a value, DIR"},
        {{"--headless", "--card-port"}, "--card-port: needs a value, HEX"},
        {{"--headless", "--free-memory"}, "--free-memory: needs a value, KB"},
        {{"--headless=yes"}, "--headless: takes no value, got \"yes\""},
        {{"--headless", "--no-card=1"}, "--no-card: takes no value, got \"1\""},
        {{"-x"}, "unknown option \"-x\" (options start with --; -h is the help)"},
        {{"-qh"}, "unknown option \"-qh\" (options start with --; -h is the help)"},
        {{"--headless", "--assets", "@/nowhere"}, "--assets: \"@/nowhere\" is not a folder"},
        {{"--headless", "--start-at", "-1"}, "--start-at: \"-1\" is negative; its values start at 0"},
        {{"--headless", "--stop-at", "123456789012345678901234567890"},
         "--stop-at: \"123456789012345678901234567890\" is more seconds than a run may take (at most 999999)"},
        {{"--record", "@/v.mkv", "--jobs", "11"}, "--jobs: expected a whole number from 1 to 10, got \"11\""},
        // The moments exact, to the microsecond, never rounded up to what
        // was asked for.
        {{"--wav", "@/a.wav", "--start-at", "60.782153"}, "--start-at 60.782153 s: the run ended at 60.782152 s"},
        {{"-q", "--headless", "--stop-at", "later"},
         "--stop-at: \"later\" is not a time in seconds (a number like 10 or 2.5)"},
        {{"--quiet", "--record", "@/v.mov"},
         "--record: the file must end in .mp4 (H.264 and AAC, for sharing), .avi (ZMBV and PCM, lossless at "
         "320x200) or .mkv (PNG or FFV1 and FLAC, lossless), or be - for .mkv on standard output, got \"@/v.mov\""},
        {{"--record", "@/v.mkv", "--quality", "8"}, "--quality: .mkv is lossless; the rate factor is for .mp4"},
        {{"--record", "@/v.avi", "--hud"}, "--hud: the sync view does not go in .avi videos; use .mp4 or .mkv"},
        {{"--record", "@/v.avi", "--video-size", "640x400"},
         "--video-size: .avi keeps the picture at 320x200, got \"640x400\""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The arguments and the expected message go through the same function, so a path quoted in
        // a message comes out exactly as it was passed in.
        auto in_dir = [&](std::string text) {
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@')) {
                text.replace(at, 1, dir.path().string());
            }
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            args.push_back(in_dir(a));
        }
        Result r = run_cli(dir, args);
        EXPECT_EQ(r.code, 2) << c.said;
        // Equality with one closing line break also proves that there is a single line, so this
        // loop needs no separate check for it.
        EXPECT_EQ(r.err, "zantofluxer: " + in_dir(c.said) + "\n");
        EXPECT_TRUE(r.out.empty()) << c.said << ": " << r.out;
        EXPECT_TRUE(dir.files().empty()) << c.said << ": left " << dir.files().front();
    }
}

// Runs without a card because the demo then prints a message. Quiet must keep that message off
// both streams and yet leave it in the report.
TEST(CommandLine, QuietKeepsTheDemosTextOutOfTheTerminalButInTheReport)
{
    for (const char* quiet : {"-q", "--quiet"}) {
        TempDir dir;
        Result r = run_cli(dir, {quiet, "--headless", "--no-card", "--report", (dir / "r.json").string()});
        EXPECT_EQ(r.code, 0) << quiet << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << quiet << ": " << r.out;
        EXPECT_TRUE(r.err.empty()) << quiet << ": " << r.err;
        std::vector<std::uint8_t> report = media::file_bytes(dir / "r.json");
        std::string text(report.begin(), report.end());
        // The report is searched as plain text, not parsed. An empty console entry would read
        // exactly like this, so finding it means that quiet threw the text away instead of just
        // not showing it.
        EXPECT_EQ(text.find("\"console\": \"\""), std::string::npos) << quiet << ": the demo printed nothing";
    }
}

// The progress bar shows only on a terminal: the run's standard error is
// one here.
TEST(CommandLine, QuietDrawsNoProgressBarOnATerminal)
{
    // `bar` is whether the word "recording" must show on the terminal. The run without --quiet is
    // the control: if the bar did not show there, its absence on the quiet run would prove
    // nothing.
    struct Case {
        bool quiet;
        bool bar;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        TempDir dir;
        std::string file = (dir / "v.mkv").string();
        std::vector<std::string> words = {"zantofluxer", "--no-card", "--stop-at", "0.5", "--record", file};
        if (c.quiet) {
            words.push_back("--quiet");
        }
        // The child gets a copy of the stdio buffers, so they are emptied before the fork to keep
        // pending text from being written by both processes.
        std::fflush(stdout);
        std::fflush(stderr);
        int terminal = -1;
        // run_cli sends the output to files, which are not terminals, so this test needs a real
        // one. forkpty gives the child a new pseudo-terminal as its standard input, output and
        // error, and gives the parent the other end in `terminal`.
        pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& w : words) {
                argv.push_back(w.data());
            }
            argv.push_back(nullptr);
            _exit(app::main_program(static_cast<int>(words.size()), argv.data()));
        }
        std::string shown;
        char buffer[4096];
        // Reading comes before waitpid: a child that writes more than the terminal buffers would
        // block until someone reads, and the wait would not end. Once the child has closed its
        // side, Linux makes read fail instead of returning 0, so the loop ends on both.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, static_cast<std::size_t>(got));
        }
        close(terminal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
        EXPECT_EQ(shown.find("recording") != std::string::npos, c.bar) << "quiet " << c.quiet << ": " << shown;
        if (c.quiet) {
            // Stronger than the missing bar: not one byte may reach the terminal, neither progress
            // nor the demo's message.
            EXPECT_EQ(shown, "") << "the demo's text on a quiet run";
        }
        // The recording is made with and without --quiet, and no temporary file stays beside it.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"v.mkv"});
    }
}

// Unlike a refusal, text that was asked for goes to standard output and leaves standard error
// empty, so it can be piped.
TEST(CommandLine, VersionAndHelpGoToStandardOutputAndExitZero)
{
    TempDir dir;
    Result version = run_cli(dir, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.err.empty()) << version.err;
    // The tests have the modules' code linked in.
    EXPECT_EQ(media::lines(version.out),
              (std::vector<std::string>{std::string("zantofluxer ") + app::VERSION, "window module: built in",
                                        "recorder module: built in"}));

    Result help = run_cli(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.err.empty()) << help.err;
    const std::vector<std::string> lines = media::lines(help.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Usage: zantofluxer [OPTIONS]");
    // The groups in their order, each value named by what it is.
    std::size_t at = 0;
    // Each heading is looked for from where the one before it was found, so the loop checks their
    // order and not just that they are there.
    for (const char* group :
         {"Running:", "Outputs (each runs the demo headless):", "For demo makers:", "The emulated PC:"}) {
        std::size_t found = help.out.find(std::string("\n") + group + "\n", at);
        EXPECT_NE(found, std::string::npos) << group;
        // After a miss the position stays where it was. Had it become npos, the headings that
        // follow would fail as well and hide which one is missing.
        at = found == std::string::npos ? at : found;
    }
    // Every value is to be shown by what it is, such as HEX or KB, so the general word TEXT may
    // not appear anywhere in the help.
    EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
    for (const char* option : {"--card-port HEX", "--free-memory KB", "--assets DIR", "--jobs N", "--stop-at SECONDS",
                               "--report FILE", "-q, --quiet", "-h, --help"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // The help reads the containers' table.
    for (const app::VideoContainerRow& row : app::video_containers()) {
        // The expected words are built from the table itself, so a container added there must turn
        // up in the help without a change to this test.
        EXPECT_NE(help.out.find(std::string(row.extension) + " (" + row.help + ")"), std::string::npos)
            << row.extension;
    }
}

// Asks for the moment at which order 3, row 32 plays, then runs once from "3:32" and once from
// that moment in seconds. The two WAVs must be the same byte for byte, so both ways of naming the
// start lead to the same picosecond.
TEST(CommandLine, StartAtAPlaceInTheSongIsTheMomentItsRowPlays)
{
    TempDir dir;
    machine::Picoseconds end = 0;
    const std::optional<machine::Picoseconds> at = app::find_song_position({}, {3, 32}, end);
    ASSERT_TRUE(at.has_value());
    char seconds[40];
    // The remainder is padded to 12 digits because it counts picoseconds. For 1,050,000,000,000 ps
    // it is 50,000,000,000, printed as 050000000000, which gives 1.050000000000; without the
    // padding the text would read 1.50000000000, almost half a second too late.
    std::snprintf(seconds, sizeof seconds, "%llu.%012llu", static_cast<unsigned long long>(*at / 1'000'000'000'000),
                  static_cast<unsigned long long>(*at % 1'000'000'000'000));
    const std::pair<std::string, const char*> runs[] = {{"3:32", "row.wav"}, {seconds, "time.wav"}};
    for (const auto& [start, file] : runs) {
        // Both runs stop at the same time, which has to lie after the start position, so the two
        // files cover the same stretch of the song.
        const Result r = run_cli(dir, {"--start-at", start, "--stop-at", "12", "--wav", (dir.path() / file).string()});
        ASSERT_EQ(r.code, 0) << start << ": " << r.err;
    }
    const std::vector<std::uint8_t> row = media::file_bytes(dir.path() / "row.wav");
    // A plain WAV header takes 44 bytes. More than that means there are samples, so the comparison
    // below is not between two empty recordings.
    EXPECT_GT(row.size(), 44u);
    EXPECT_EQ(row, media::file_bytes(dir.path() / "time.wav"));
}

TEST(CommandLine, ADeviceOutputIsWrittenInPlaceAndItsFailureReported)
{
    struct Case {
        const char* option;
        const char* value;  // "@" stands for the test's folder, where full.png names /dev/full
        const char* shown;
    };
    // The screenshot and the video must have names ending in .png and .mkv, which /dev/full does
    // not. Those two cases therefore reach the device through links in the test's folder.
    const Case cases[] = {
        {"--report", "/dev/full", "/dev/full"},
        {"--wav", "/dev/full", "/dev/full"},
        {"--screenshot", "0:@/full.png", "@/full.png"},
        {"--record", "@/full.mkv", "@/full.mkv"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // /dev/full can be opened, but a write to it fails as if the disk were full. The error
        // thus comes up while the output is being written, not when the path is checked.
        std::filesystem::create_symlink("/dev/full", dir / "full.png");
        std::filesystem::create_symlink("/dev/full", dir / "full.mkv");
        auto in_dir = [&](std::string text) {
            std::size_t at = text.find('@');
            return at == std::string::npos ? text : text.replace(at, 1, dir.path().string());
        };
        Result r = run_cli(dir, {"--no-card", "--headless", c.option, in_dir(c.value)});
        EXPECT_EQ(r.code, 2) << c.option << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.option << ": not one line: " << r.err;
        EXPECT_NE(r.err.find("cannot write " + in_dir(c.shown) + ": "), std::string::npos) << c.option << ": " << r.err;
        // The message has to name the file as the user gave it, not a temporary name that was used
        // on the way.
        EXPECT_EQ(r.err.find(".part"), std::string::npos) << c.option << ": " << r.err;
        // Both links must still be there, with nothing beside them: a failed output may not remove
        // or replace the link that led to the device.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"full.mkv", "full.png"})) << c.option;
        // An output finished by renaming a temporary file over its path would turn the device into
        // a regular file, given the rights to do so. This checks that it was written in place.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full")) << c.option;
    }
    TempDir dir;
    // The counterpart that succeeds: /dev/null takes what is written, so the same kind of output
    // must end with code 0 and leave the device as it was.
    Result r = run_cli(dir, {"--no-card", "--headless", "--report", "/dev/null"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// Starts the program in a child held where it cannot finish by itself:
// the report's temporary file made, the WAV a FIFO (held.wav in `dir`)
// waiting for a reader. `prepare` runs in the child first; the child's
// output goes to `said`. Returns once the temporary file is there.
pid_t start_held_run(const TempDir& dir, const std::filesystem::path& said, const std::function<void()>& prepare)
{
    // Opening a FIFO for writing blocks until a reader opens it. The callers do not open one, so
    // the program stays in that call until a signal comes.
    const std::filesystem::path fifo = dir / "held.wav";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        // The same value as a failed fork, so a caller's one check for pid >= 0 covers both.
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        prepare();
        // The callers put `said` in another folder than `dir`. The loop below counts the files in
        // `dir`, and the output file would be taken for the report's temporary file.
        const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 2);
        dup2(out, 1);
        // This call does not return, so the child cannot go on into the parent's code below and
        // run the rest of the tests a second time.
        exit_with_program(
            {"zantofluxer", "--no-card", "--headless", "--report", (dir / "r.json").string(), "--wav", fifo.string()});
    }
    // The limit keeps a child that died early from hanging the tests. The pid is returned even
    // when the time runs out, so the callers check the number of files themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Two entries are the FIFO, made above, and the report's temporary file. Once both are there,
    // a signal has something to clean up.
    while (dir.files().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pid;
}

// The run is held where it cannot finish by itself: the report's temporary
// file is made, then the WAV, a FIFO with no reader, waits for one. Each
// signal then must remove the temporary file and end the run with 128 + it.
TEST(CommandLine, EveryTerminationSignalRemovesTheUnfinishedOutputs)
{
    struct Case {
        int number;
        const char* name;
        bool fault;  // ends by the signal's default action, not by exit(128 + it)
    };
    // The first eight must end the run by an ordinary exit. The last three stand for a crash, so
    // the parent must still see the process killed by that very signal after the cleanup.
    const Case cases[] = {
        {SIGHUP, "SIGHUP", false},   {SIGINT, "SIGINT", false},   {SIGQUIT, "SIGQUIT", false},
        {SIGTERM, "SIGTERM", false}, {SIGUSR1, "SIGUSR1", false}, {SIGUSR2, "SIGUSR2", false},
        {SIGALRM, "SIGALRM", false}, {SIGXCPU, "SIGXCPU", false}, {SIGABRT, "SIGABRT", true},
        {SIGSEGV, "SIGSEGV", true},  {SIGBUS, "SIGBUS", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TempDir quiet;
        // Runs in the child, so the limit does not touch the test process. The default action of
        // the fault signals may write a core file, which a limit of 0 prevents.
        const pid_t pid = start_held_run(dir, quiet / "stderr", [] {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
        });
        ASSERT_GE(pid, 0);
        // Shows that there was a temporary file to remove. Without this, the check after the
        // signal would also pass for a run that had not made one yet.
        EXPECT_EQ(dir.files().size(), 2u) << c.name << ": no temporary file was made";
        kill(pid, c.number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.fault) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.number) << c.name << ": " << status;
        } else {
            // The shell's way of telling a signal by the exit code: SIGTERM is 15, so the run must
            // end with 143.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.number) << c.name << ": " << status;
        }
        // The FIFO was there before the run and must stay; the report's temporary file must be
        // gone, and no report may stand under its final name.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"held.wav"}) << c.name;
        std::vector<std::uint8_t> said = media::file_bytes(quiet / "stderr");
        std::string line(said.begin(), said.end());
        // The comparison is exact, so the line must come once and nothing else may be printed,
        // whichever signal it was.
        EXPECT_EQ(line, std::string("zantofluxer: interrupted by ") + c.name + "\n") << c.name;
    }
}

// A signal ignored when the program was started (nohup, a background job
// of a script) stays ignored: the run goes on through it, and still ends
// cleanly by one that is not ignored.
// Whether the process is held in an open() of a FIFO (the system call it is
// in, as the kernel shows it, is openat for a while).
bool held_in_open(pid_t pid)
{
    auto in_openat = [pid] {
        // The kernel's file starts with the number of the system call the process is blocked in.
        // For a process that is running it holds the word "running", which does not parse as a
        // number, so the answer is false; the same goes for a process that is gone.
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        in >> number;
        return number == 257;  // openat on x86-64
    };
    if (!in_openat()) {
        return false;
    }
    // A look at one moment could catch the openat of an ordinary file. Such a call is normally
    // over long before 50 ms have passed, while one that waits for a FIFO's reader is still there
    // at the second look.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return in_openat();
}

// A run held where its timeline waits for a FIFO's reader is interrupted
// as every other: one line, the exit code 128 + the signal, nothing left.
TEST(CommandLine, ASignalWhileTheTimelineWaitsForItsReaderEndsTheRunCleanly)
{
    TempDir dir;
    TempDir quiet;
    // The name ends in .csv because the type of the timeline goes by its ending; a .txt is
    // refused, as the table of bad input shows.
    const std::filesystem::path fifo = dir / "held.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard error and output go to the other folder, so the listing of `dir` at the end
        // holds just what the run itself made or left.
        int err = open((quiet / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        dup2(err, 1);
        exit_with_program({"zantofluxer", "--no-card", "--headless", "--report", (dir / "r.json").string(),
                           "--timeline", fifo.string()});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Here the wait is for the blocked open itself, not for a number of files as in
    // start_held_run, because the signal has to arrive while the timeline is waiting for its
    // reader.
    while (!held_in_open(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    // The FIFO is the test's own and stays. The report, whose path was given too, may not be there
    // in any form, finished or not.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"held.csv"});
    std::vector<std::uint8_t> said = media::file_bytes(quiet / "stderr");
    EXPECT_EQ(std::string(said.begin(), said.end()), "zantofluxer: interrupted by SIGTERM\n");
}

TEST(CommandLine, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (int number : {SIGHUP, SIGINT, SIGQUIT}) {
        TempDir dir;
        TempDir quiet;
        // The signal is set to be ignored in the child before the program starts, which is the
        // state a process started by nohup finds itself in for SIGHUP.
        const pid_t pid = start_held_run(dir, quiet / "said", [number] { ::signal(number, SIG_IGN); });
        ASSERT_GE(pid, 0);
        ASSERT_EQ(dir.files().size(), 2u) << number << ": no temporary file was made";
        kill(pid, number);
        // Gives a wrongly handled signal time to end the run. Without the pause the check below
        // could look too early and pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is still running. The child's pid would
        // mean that it has ended.
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << number << ": the ignored signal ended the run";
        // The ignored signal may not have switched off the handling of the others: SIGTERM must
        // still clean up and end the run with 128 + 15.
        kill(pid, SIGTERM);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << number << ": " << status;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"held.wav"}) << number;
    }
}

// The wait status of a forked child that runs `body` and ends with the
// program's exit code.
int status_of_child(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // Reached when `body` returns instead of ending the process. The odd code then shows up in
        // the callers' checks instead of passing for a result of the program.
        _exit(101);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        // Not a status of a process that exited: the low seven bits of -1 are all set, while
        // WIFEXITED wants them to be 0. The callers' checks therefore fail on it too.
        return -1;
    }
    return status;
}

// With standard output (or error) closed, no output file takes its place
// and the demo's console text goes nowhere instead of into a file.
TEST(CommandLine, AClosedStandardOutputGetsNoneOfTheOutputs)
{
    TempDir dir;
    const int status = status_of_child([&] {
        close(1);
        close(2);
        // open gives out the lowest free number, so with 1 and 2 closed the first output opened
        // could become descriptor 1 and take in the demo's console text. This call therefore comes
        // before the program opens anything.
        app::keep_standard_descriptors_open();
        std::string report = (dir / "r.json").string();
        std::string wav = (dir / "w.wav").string();
        exit_with_program({"zantofluxer", "--no-card", "--headless", "--report", report, "--wav", wav});
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::uint8_t> report = media::file_bytes(dir / "r.json");
    ASSERT_FALSE(report.empty());
    // The report is one JSON object, so any other first character would be console text written
    // ahead of it.
    EXPECT_EQ(report.front(), '{');
    std::vector<std::uint8_t> wav = media::file_bytes(dir / "w.wav");
    // Also makes sure that bytes 4 to 7, read below, exist.
    ASSERT_GE(wav.size(), 44u);
    // The RIFF size covers the whole file: nothing was written after it.
    std::uint32_t riff = wav[4] | wav[5] << 8 | wav[6] << 16 | static_cast<std::uint32_t>(wav[7]) << 24;
    // The size field leaves out the first 8 bytes, the "RIFF" mark and the field itself. A 44-byte
    // header with 1000 bytes of samples has 1036 there and is 1044 bytes long; text added at the
    // end would break the sum.
    EXPECT_EQ(riff + 8u, wav.size());
}

// "-" and /dev/stdout with standard output closed write nowhere, as a
// closed /dev/fd/N does not: the run is refused in one line.
TEST(CommandLine, AnOutputToAClosedStandardOutputIsRefused)
{
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const int status = status_of_child([&] {
            // The error file is opened while descriptor 1 is still taken, then moved to 2. Closing
            // 1 afterwards leaves standard output as the one closed stream, so the refusal can
            // still be read.
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            close(err);
            close(1);
            app::keep_standard_descriptors_open();
            exit_with_program({"zantofluxer", "--no-card", "--headless", "--stop-at", "0.2", "--wav", name});
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        std::ifstream err(dir / "err");
        std::string said;
        std::getline(err, said);
        // Looks at the first line. The refusal must give the reason, that the descriptor is not
        // open, and not just a general failure to write.
        EXPECT_NE(said.find("not open"), std::string::npos) << said;
    }
}

// No output of a run replaces, or leads to, a file of the asset folder it
// plays, nor goes into that folder; each is refused in one line before
// the run, and the maker's files stay as they were.
TEST(CommandLine, NoOutputOfARunIsOrLeadsToItsAssets)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "B";
    // Works on a copy, so a run that did write over one of its assets would not damage the folder
    // the other tests read.
    std::filesystem::copy(ZANTO_ASSET_DIR, folder, std::filesystem::copy_options::recursive);
    std::filesystem::create_symlink(folder / "text/script.txt", dir / "link.json");
    // A hard link is a second name for the same file, with nothing in its path that leads to the
    // asset folder. Comparing paths, even resolved ones, does not find it; the files themselves
    // have to be compared.
    std::filesystem::create_hard_link(folder / "palettes/source.pal", dir / "hard.wav");
    std::filesystem::create_hard_link(folder / "font/font.png", dir / "hard.csv");
    std::filesystem::create_directory_symlink(folder, dir / "W");
    // `kept` is the path inside the asset folder that the output would reach. In the last two
    // cases nothing is there yet, and nothing may be there afterwards.
    struct Case {
        std::vector<std::string> output;
        std::filesystem::path kept;
    };
    const Case cases[] = {
        {{"--wav", (folder / "music/song.s3m").string()}, folder / "music/song.s3m"},
        {{"--screenshot", "0.1:" + (folder / "textures/overlay3.png").string()}, folder / "textures/overlay3.png"},
        {{"--report", (dir / "link.json").string()}, folder / "text/script.txt"},
        {{"--wav", (dir / "hard.wav").string()}, folder / "palettes/source.pal"},
        {{"--report", (dir / "W/text/script.txt").string()}, folder / "text/script.txt"},
        {{"--timeline", (dir / "hard.csv").string()}, folder / "font/font.png"},
        {{"--screenshot", "0.1:" + (folder / "shot.png").string()}, folder / "shot.png"},
        {{"--report", (dir / "W/music/r.json").string()}, folder / "music/r.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output[1]);
        // Noted before the run so that one loop serves both kinds of case: a file that was there
        // must keep its bytes, and one that was not must still be missing.
        const bool there = std::filesystem::exists(c.kept);
        const std::vector<std::uint8_t> before = there ? media::file_bytes(c.kept) : std::vector<std::uint8_t>{};
        std::vector<std::string> args = {"--headless", "--no-card", "--stop-at", "0.2", "--assets", folder.string()};
        args.insert(args.end(), c.output.begin(), c.output.end());
        const Result r = run_cli(dir, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("the run reads"), std::string::npos) << r.err;
        EXPECT_EQ(std::filesystem::exists(c.kept), there);
        if (there) {
            EXPECT_EQ(media::file_bytes(c.kept), before);
        }
    }
    // Goes through the subfolders too, since a temporary file would have been made next to the
    // output it was meant for.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
}

// Under a limit on threads the recorder starts the workers it can: the
// file is the same for any number of them. With none it says so in one
// line, and no thread is left running to abort the process.
TEST(CommandLine, TheRecorderMakesDoWithTheWorkersItCanStart)
{
    // `said` is used when `code` is not 0; for the runs that succeed, standard error must be empty
    // instead.
    struct Case {
        rlim_t threads;  // the process's own counts as one
        int code;
        const char* said;
    };
    // With a limit of 1 the process itself uses it up and no worker can start. With 2 there is
    // room for one worker although four are asked for, and that must be enough.
    const Case cases[] = {
        {1, 2, "cannot start an encoding thread"},
        {2, 0, ""},
        {3, 0, ""},
        {4, 0, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // A child that drops root runs under another user id, which otherwise could not create
        // files in this folder.
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The limit counts the processes of the real user: one of its
            // own, then (as root drops to a user id of this child's own,
            // which no other process on the machine has) no other.
            const uid_t lone = static_cast<uid_t>(3000000 + getpid());
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group. A child that is not root skips both calls, because && stops at the
            // first test.
            if (geteuid() == 0 && (setgid(lone) != 0 || setuid(lone) != 0)) {
                _exit(99);
            }
            const rlimit limit{c.threads, c.threads};
            // On Linux this limit is not applied to root, which is why the user is changed before
            // it is set.
            setrlimit(RLIMIT_NPROC, &limit);
            int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            std::string video = (dir / "v.mkv").string();
            exit_with_program({"zantofluxer", "--stop-at", "1.5", "--jobs", "4", "--record", video});
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The wait status carries the exit code in its second byte, so the child's _exit(99)
        // arrives as 99 << 8, or 25344. It is told apart here because it means that the test could
        // not be set up, not that the recorder failed.
        ASSERT_NE(status, 99 << 8) << "cannot change to another user";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << c.threads << ": " << status;
        std::vector<std::uint8_t> said = media::file_bytes(dir / "stderr");
        std::string text(said.begin(), said.end());
        if (c.code == 0) {
            // Running with fewer workers than were asked for is not reported: no warning may
            // appear.
            EXPECT_EQ(text, "") << c.threads;
            EXPECT_TRUE(std::filesystem::exists(dir / "v.mkv")) << c.threads;
        } else {
            EXPECT_NE(text.find(c.said), std::string::npos) << c.threads << ": " << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
            // The file "stderr" is the test's own. Nothing of the video may remain, neither under
            // its name nor as a temporary file.
            EXPECT_EQ(dir.files(), std::vector<std::string>{"stderr"}) << c.threads;
        }
    }
}

// Audio and console text would both go to standard output. Sharing it would spoil the WAV, so the
// text has to move to standard error, where it must still arrive.
TEST(CommandLine, AWavToStandardOutputMovesTheConsoleToStandardError)
{
    for (const char* name : {"-", "/dev/stdout"}) {
        TempDir dir;
        Result r = run_cli(dir, {"--no-card", "--wav", name});
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        ASSERT_GE(r.out.size(), 44u) << name;
        // The two marks stand at bytes 0 and 8 of a WAV, with the size between them. A console
        // message printed first would shift both.
        EXPECT_EQ(r.out.substr(0, 4), "RIFF") << name;
        EXPECT_EQ(r.out.substr(8, 4), "WAVE") << name;
        EXPECT_FALSE(r.err.empty()) << name << ": the demo's message went nowhere";
        EXPECT_EQ(r.err.find("RIFF"), std::string::npos) << name;
        EXPECT_TRUE(dir.files().empty()) << name;
    }
}

// "-" and /dev/stdout take the recording as Matroska written front to
// back; its frames are those of the same run recorded to a file.
TEST(CommandLine, ARecordingToStandardOutputHoldsTheFramesOfTheFile)
{
    TempDir dir;
    Result file = run_cli(dir, {"--stop-at", "1", "--record", (dir / "file.mkv").string()});
    ASSERT_EQ(file.code, 0) << file.err;
    std::vector<std::vector<std::uint8_t>> expected;
    {
        media::FrameReader reader(dir / "file.mkv");
        std::vector<std::uint8_t> rgb;
        while (reader.next(rgb)) {
            // Stores a copy of the frame, since the reader is handed the same buffer again for the
            // next one.
            expected.push_back(rgb);
        }
    }
    // Keeps the comparison from being an empty one: with no expected frames, a stream without any
    // would match.
    ASSERT_GT(expected.size(), 60u);
    for (const char* name : {"-", "/dev/stdout"}) {
        TempDir out;
        Result r = run_cli(out, {"--stop-at", "1", "--record", name});
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_TRUE(out.files().empty()) << name;
        ASSERT_GE(r.out.size(), 4u) << name;
        // Matroska files begin with these four bytes, the ID of the EBML header. Any text sent to
        // standard output ahead of the video would push them back.
        EXPECT_EQ(r.out.substr(0, 4), "\x1A\x45\xDF\xA3") << name << ": not Matroska";
        {
            // The inner block closes the copy, and so writes out its buffer, before the reader
            // opens it. Binary mode and a string with a known length keep zero bytes as they are.
            std::ofstream copy(out / "streamed.mkv", std::ios::binary);
            copy << r.out;
        }
        media::FrameReader reader(out / "streamed.mkv");
        std::vector<std::uint8_t> rgb;
        std::size_t frames = 0;
        while (reader.next(rgb)) {
            // Stops the test before expected[frames] is read past its end, which would happen if
            // the stream held more frames than the file.
            ASSERT_LT(frames, expected.size()) << name << ": more frames than the file";
            ASSERT_EQ(rgb, expected[frames]) << name << ": frame " << frames;
            ++frames;
        }
        // The loop catches frames that are too many or different; this catches a stream that ends
        // too early.
        EXPECT_EQ(frames, expected.size()) << name;
        EXPECT_EQ(media::decode_audio(out / "streamed.mkv"), media::decode_audio(dir / "file.mkv")) << name;
    }
}

TEST(CommandLine, WithoutADisplayTheWindowSuggestsRecording)
{
    std::vector<std::pair<std::string, std::string>> saved;
    // SDL can find a display through the first two of these, and the third can name a driver that
    // needs no display at all. With one of them left set, the window might open.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        if (const char* value = std::getenv(name)) {
            // The value is copied into a string before the variable is removed, because the
            // pointer from getenv need not stay valid after unsetenv.
            saved.emplace_back(name, value);
        }
        unsetenv(name);
    }
    TempDir dir;
    Result r = run_cli(dir, {"--mute"});
    // The environment belongs to the whole test process, so it is put back straight after the run.
    // A variable that was not set before is not in the list and stays unset.
    for (const auto& [name, value] : saved) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_NE(r.err.find("--record"), std::string::npos) << r.err;
}

TEST(CommandLine, RunWithoutACardPrintsTheMessageAndWritesEveryOutput)
{
    TempDir dir;
    Result r = run_cli(dir, {"--no-card", "--report", (dir / "r.json").string(), "--wav", (dir / "a.wav").string(),
                             "--screenshot", "0:" + (dir / "s.png").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_FALSE(r.out.empty());
    // A line break would also have to be escaped in JSON, and the search for the message in the
    // report below would miss it.
    EXPECT_EQ(r.out.find('\n'), std::string::npos) << "the message has no line break";
    std::vector<std::string> expected = {"a.wav", "r.json", "s.png"};
    EXPECT_EQ(dir.files(), expected);
    std::vector<std::uint8_t> report = media::file_bytes(dir / "r.json");
    std::string text(report.begin(), report.end());
    // The text caught from standard output is looked for as it is, between the quotes. That works
    // while the message holds no character that JSON escapes, such as a quote or a backslash.
    EXPECT_NE(text.find("\"console\": \"" + r.out + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"exit_code\": 0"), std::string::npos) << text;
}

TEST(CommandLine, TimelineIsWrittenAfterTheRunBesideTheOtherOutputs)
{
    TempDir dir;
    Result r =
        run_cli(dir, {"--wav", (dir / "a.wav").string(), "--timeline", (dir / "t.csv").string(), "--stop-at", "10"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::vector<std::string> expected = {"a.wav", "t.csv"};
    EXPECT_EQ(dir.files(), expected);
    std::vector<std::uint8_t> bytes = media::file_bytes(dir / "t.csv");
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(text, line);
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // asks whether the line begins with these columns. More columns may follow.
    EXPECT_EQ(line.rfind("seconds,tick,order,pattern,row,", 0), 0u) << line;
    std::size_t rows = 0;
    double last = 0;
    while (std::getline(text, line)) {
        ++rows;
        // stod stops at the first character that does not belong to a number, here the comma, so
        // this is the row's time in seconds. After the loop it holds the time of the last row.
        last = std::stod(line);
    }
    // Ten seconds of the song: a beat every 16 rows at least.
    EXPECT_GT(rows, 20u);
    // The stop time itself is excluded: no row may stand at 10 seconds or later.
    EXPECT_LT(last, 10.0);
}

// A copy of the shipped asset folder in `dir`.
std::filesystem::path copy_assets(const TempDir& dir)
{
    // Gives each test a folder of its own to damage or import into, while the shipped one stays as
    // it is.
    std::filesystem::path folder = dir / "assets";
    std::filesystem::copy(ZANTO_ASSET_DIR, folder, std::filesystem::copy_options::recursive);
    return folder;
}

TEST(CommandLine, CheckAssetsListsEveryFaultOneLineEachAndExitsTwo)
{
    TempDir dir;
    std::filesystem::path folder = copy_assets(dir);
    // Three different faults are made: a file that is missing, one that is a byte short and one
    // that is empty. The check must go on after the first to report them all.
    std::filesystem::remove(folder / "font/font.png");
    std::vector<std::uint8_t> palette = media::file_bytes(folder / "palettes/source.pal");
    palette.pop_back();
    // Opening for output empties the file first, so the old last byte does not survive. The stream
    // is a temporary and is closed at the end of the statement, before the program reads the file.
    std::ofstream(folder / "palettes/source.pal", std::ios::binary)
        .write(reinterpret_cast<const char*>(palette.data()), static_cast<std::streamsize>(palette.size()));
    std::ofstream(folder / "text/script.txt", std::ios::binary | std::ios::trunc);  // empty

    Result r = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(r.code, 2);
    const std::vector<std::string> lines = media::lines(r.out);
    const char* files[] = {"font/font.png", "palettes/source.pal", "text/script.txt"};
    // Stops the test on a wrong count, since the loop below indexes `files` by the line's number
    // and lines[0] is used again further down.
    ASSERT_EQ(lines.size(), std::size(files)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The lines must come in the order of `files`, each starting with the full path of the
        // file it is about.
        EXPECT_EQ(lines[i].rfind((folder / files[i]).string() + ": ", 0), 0u) << lines[i];
    }
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    // The faults themselves go to standard output; standard error gets one line that counts them.
    EXPECT_NE(r.err.find("3 faults"), std::string::npos) << r.err;

    // A run on the same folder stops at the first.
    Result run = run_cli(dir, {"--headless", "--assets", folder.string()});
    EXPECT_EQ(run.code, 2);
    // The run must use the same words as the check for the first fault, and may not go on to the
    // palette, the second file in the list.
    EXPECT_NE(run.err.find(lines[0]), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(files[1]), std::string::npos) << run.err;
}

TEST(CommandLine, CheckAssetsPassesAFitFolderAndRunsNothing)
{
    TempDir dir;
    std::filesystem::path folder = copy_assets(dir);
    Result r = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(media::lines(r.out), std::vector<std::string>{folder.string() + ": the asset folder is fit"});

    // What it would not read is told on stderr; the folder is still fit.
    std::ofstream(folder / "notes.txt") << "ideas";
    // Differs from the real texture's name in the case of one letter, which makes it a second file
    // where names are case-sensitive. The warning must name the file that is read instead.
    std::filesystem::copy_file(folder / "textures" / "overlay0.png", folder / "textures" / "Overlay0.png");
    Result warned = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(warned.code, 0) << warned.err;
    EXPECT_EQ(
        media::lines(warned.err),
        (std::vector<std::string>{
            "zantofluxer: warning: " + (folder / "notes.txt").string() + ": not read by the demo (a file it ignores)",
            "zantofluxer: warning: " + (folder / "textures" / "Overlay0.png").string() +
                ": not read by the demo, which reads textures/overlay0.png (the names differ in case)"}));
    EXPECT_EQ(media::lines(warned.out), std::vector<std::string>{folder.string() + ": the asset folder is fit"});
    // Both extra files go again, so that the next check has just the tempo to warn about.
    std::filesystem::remove(folder / "notes.txt");
    std::filesystem::remove(folder / "textures" / "Overlay0.png");

    // What the demo plays otherwise than the module says is told on stderr
    // too, with where it is; the folder is still fit.
    std::vector<std::uint8_t> song = media::file_bytes(folder / "music/song.s3m");
    // Kept so that the module can be put back after the tempo test; the cases at the end use the
    // folder again.
    const std::vector<std::uint8_t> shipped_song = song;
    song[0x32] = 100;  // the initial tempo
    std::ofstream(folder / "music/song.s3m", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    Result played = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(played.code, 0) << played.err;
    // The percentage comes from 125 / 100 = 1.25. Ticks a second are the tempo times 2 / 5, so 125
    // gives 50, while the tempo of 100 written in the module would give 40.
    EXPECT_EQ(media::lines(played.err),
              std::vector<std::string>{"zantofluxer: warning: " + (folder / "music/song.s3m").string() +
                                       ": the initial tempo is 100: the demo plays every song at tempo 125 (50 ticks "
                                       "a second), so this one plays 25% faster than written"});
    EXPECT_EQ(media::lines(played.out), std::vector<std::string>{folder.string() + ": the asset folder is fit"});
    std::ofstream(folder / "music/song.s3m", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(shipped_song.data()), static_cast<std::streamsize>(shipped_song.size()));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* names;
    };
    const Case refused[] = {
        {"not a folder", {"--check-assets", (dir / "nowhere").string()}, "nowhere"},
        {"with a run's option", {"--check-assets", folder.string(), "--report", (dir / "r.json").string()}, "--report"},
    };
    for (const Case& c : refused) {
        Result bad = run_cli(dir, c.args);
        EXPECT_EQ(bad.code, 2) << c.name;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << c.name << ": not one line: " << bad.err;
        EXPECT_NE(bad.err.find(c.names), std::string::npos) << c.name << ": " << bad.err;
        EXPECT_TRUE(bad.out.empty()) << c.name << ": " << bad.out;
    }
    // The refused combination named this report, so it must not have been written before the
    // refusal.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
}

// The built-in demo's folder, written for a maker to start from: fit, and
// refused into a folder that holds anything, with one line.
TEST(CommandLine, NewFolderWritesTheBuiltInDemosFolder)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "mine";
    Result r = run_cli(dir, {"--new-folder", folder.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(media::lines(r.out),
              std::vector<std::string>{folder.string() + ": the built-in demo's asset folder, fit for --assets"});
    for (const char* name : {"textures/overlay2.png", "font/font.png", "music/song.s3m", "text/script.txt"}) {
        // One file each of the textures, the font, the music and the text must match the shipped
        // folder byte for byte.
        EXPECT_EQ(media::file_bytes(folder / name), media::file_bytes(std::filesystem::path(ZANTO_ASSET_DIR) / name))
            << name;
    }
    Result checked = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(checked.code, 0) << checked.err;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // The first case depends on the run above having filled the folder; the second names one that
    // does not exist yet.
    const Case refused[] = {
        {"a folder with files", {"--new-folder", folder.string()}, "the folder is not empty"},
        {"with a run's option", {"--new-folder", (dir / "other").string(), "--headless"}, "--headless"},
    };
    for (const Case& c : refused) {
        Result bad = run_cli(dir, c.args);
        EXPECT_EQ(bad.code, 2) << c.name;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << c.name << ": not one line: " << bad.err;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.name << ": " << bad.err;
    }
    // The refusal has to come before any work is done, so the folder may not have been created,
    // not even empty.
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

// The importers write into a folder made with --new-folder: a module made
// to play the folder's script to its end, a picture as a texture, a palette
// from a picture; each says what it made, and the folder stays fit.
TEST(CommandLine, ImportsMakeAMakersMaterialPartOfAFolder)
{
    TempDir dir;
    const std::filesystem::path folder = dir / "mine";
    // Stops the test on a failure, since every import below needs this folder to write into.
    ASSERT_EQ(run_cli(dir, {"--new-folder", folder.string()}).code, 0);
    const std::filesystem::path shipped(ZANTO_ASSET_DIR);
    const std::string song = (folder / "music/song.s3m").string();

    Result music = run_cli(
        dir, {"--assets", folder.string(), "--import-music", (shipped / "music/song.s3m").string(), "--add-events"});
    EXPECT_EQ(music.code, 0) << music.err;
    const std::vector<std::string> said = media::lines(music.out);
    ASSERT_FALSE(said.empty());
    // The first line begins with the file that was written, inside the maker's folder, not with
    // the module that was read.
    EXPECT_EQ(said[0].rfind(song + ": ", 0), 0u) << said[0];
    // This line and the next hold for the shipped song together with the shipped script; a change
    // to either may move the order named here.
    EXPECT_NE(music.out.find("changed: page 4: a text pass at order 23"), std::string::npos) << music.out;
    EXPECT_NE(music.out.find("changed: X pans made S8x commands"), std::string::npos) << music.out;
    Result checked = run_cli(dir, {"--check-assets", folder.string()});
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
    // The run ends by itself, on the last page's end mark.
    Result run = run_cli(dir, {"--assets", folder.string(), "--headless", "--stop-at", "600", "-q", "--report",
                               (dir / "r.json").string()});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::uint8_t> report = media::file_bytes(dir / "r.json");
    const std::string text(report.begin(), report.end());
    const std::size_t at = text.find("\"run_seconds\":");
    ASSERT_NE(at, std::string::npos) << text;
    // The key with its quotes and colon is 14 characters long, so the number starts behind it, and
    // stod skips a space in between. Less than 600 means that the script's end mark finished the
    // run before --stop-at did.
    EXPECT_LT(std::stod(text.substr(at + 14)), 600.0) << text;

    const std::string background = (folder / "textures/background.png").string();
    Result picture = run_cli(dir, {"--assets", folder.string(), "--import-picture",
                                   (shipped / "textures/overlay2.png").string(), "--as", "background", "--dither"});
    EXPECT_EQ(picture.code, 0) << picture.err;
    // The picture given is the shipped overlay2, but the line must name background.png: --as
    // decides which file is written.
    EXPECT_EQ(picture.out.rfind(background + ": 256x256 pixels of ", 0), 0u) << picture.out;
    EXPECT_EQ(run_cli(dir, {"--check-assets", folder.string()}).code, 0);

    Result palette =
        run_cli(dir, {"--assets", folder.string(), "--import-palette", (shipped / "textures/background.png").string()});
    EXPECT_EQ(palette.code, 0) << palette.err;
    // 256 colours of 3 bytes each make 768, the size to expect whatever picture the palette was
    // taken from.
    EXPECT_EQ(media::file_bytes(folder / "palettes/source.pal").size(), 768u);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const std::string in = (shipped / "music/song.s3m").string();
    // The last two cases swap the kinds of file, a PNG given as a module and a module given as a
    // picture, so the refusal must come from what the file holds and not from it being missing.
    const Case refused[] = {
        {"no folder", {"--import-music", in}, "needs --assets DIR"},
        {"no texture", {"--assets", folder.string(), "--import-picture", background}, "needs --as"},
        {"a texture that is none",
         {"--assets", folder.string(), "--import-picture", background, "--as", "sky"},
         "\"sky\" is no texture"},
        {"events without music",
         {"--assets", folder.string(), "--add-events"},
         "--add-events: goes with --import-music"},
        {"two imports",
         {"--assets", folder.string(), "--import-music", in, "--import-palette", background},
         "one import at a time"},
        {"with a run's option", {"--assets", folder.string(), "--import-music", in, "--headless"}, "--headless"},
        {"not a module", {"--assets", folder.string(), "--import-music", background}, "not an S3M module"},
        {"not a picture", {"--assets", folder.string(), "--import-palette", in}, "neither a PNG nor a JPEG"},
    };
    // Read after the successful import and before the refused ones, so the comparison at the end
    // is with the imported song, not the shipped one.
    const std::vector<std::uint8_t> before = media::file_bytes(folder / "music/song.s3m");
    for (const Case& c : refused) {
        Result bad = run_cli(dir, c.args);
        EXPECT_EQ(bad.code, 2) << c.name;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << c.name << ": not one line: " << bad.err;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.name << ": " << bad.err;
        EXPECT_TRUE(bad.out.empty()) << c.name << ": " << bad.out;
    }
    // Several refused cases name an import of music into this folder. None of them may have
    // touched the song, not even the one that failed while reading its input.
    EXPECT_EQ(media::file_bytes(folder / "music/song.s3m"), before);
}

}  // namespace
