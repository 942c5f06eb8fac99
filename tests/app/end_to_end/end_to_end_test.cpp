// The whole run of the real program with the shipped assets, checked through
// its report and its outputs: how and when it ends, what the music did to
// the picture, the screens at the key moments, and that two runs, one of
// them on a loaded host, give the same bytes.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/run/picture.h"
#include "app/run/session.h"
#include "media.h"
#include "temp_dir.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace {

struct ProgramRun {
    int code = -1;
    bool finished = false;
    std::string out;
    std::string err;
    long peak_kb = 0;  // the program's largest resident memory
};

std::string slurp(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program; a run that has not ended after `limit` (a hang) is
// killed and reported as not finished.
// `in_child` runs in the child before the program starts (a limit set).
ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args,
                       std::chrono::seconds limit = std::chrono::seconds(120),
                       const std::function<void()>& in_child = {})
{
    std::filesystem::path out = dir / "stdout.txt";
    std::filesystem::path err = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        if (in_child) {
            in_child();
        }
        std::vector<char*> argv;
        std::string binary = ZANTO_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.out = slurp(out);
            run.err = slurp(err);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.finished = WIFEXITED(status);
    run.peak_kb = usage.ru_maxrss;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

// A number field of the report, by its name (first occurrence).
double field(const std::string& report, const std::string& name)
{
    std::smatch m;
    std::regex pattern("\"" + name + "\": (-?[0-9.]+)");
    if (!std::regex_search(report, m, pattern)) {
        ADD_FAILURE() << "no field " << name << " in the report";
        return NAN;
    }
    return std::stod(m[1]);
}

// One period of the 50 Hz timer: divisor 23,863 at 1,193,182 Hz.
constexpr double TICK_SECONDS = 23863.0 / 1193182.0;
constexpr double VGA_REFRESH_SECONDS = 1796.0 / 125875.0;

// The whole run has this many video frames, one per VGA refresh started
// before it ends; frame n starts at n x 1796 / 125875 s.
constexpr int RUN_FRAMES = 4260;
// Frames of the recordings compared with screenshots of the same moments:
// the black start, the first picture, pages, the rotozoomer, the last one.
const std::vector<int> EXACT_FRAMES = {0, 1, 150, 151, 420, 1079, 1500, 2222, 3001, 3700, 4200, RUN_FRAMES - 1};
// The shared .mp4's similarity to the exact frames, as measured at the
// default settings (mean 0.981, lowest frame 0.898), with a little room.
constexpr double SSIM_MEAN_BOUND = 0.976;
constexpr double SSIM_LOWEST_BOUND = 0.885;
// Memory bounds of a whole capture with every worker (kilobytes), wider by
// the build's factor where a sanitizer shadows the memory.
constexpr long SHARED_PEAK_KB = 256 * 1024 * ZANTO_MEMORY_FACTOR;
constexpr long LOSSLESS_PEAK_KB = 128 * 1024 * ZANTO_MEMORY_FACTOR;

// The start of video frame n in picoseconds, rounded down, as the capture
// times its frames.
machine::Picoseconds frame_ps(int n)
{
    return static_cast<machine::Picoseconds>(static_cast<unsigned __int128>(n) * 1796u * 1'000'000'000'000ull /
                                             125875u);
}

// The same in seconds, exact to the picosecond.
std::string frame_time_text(int n)
{
    machine::Picoseconds ps = frame_ps(n);
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%012llu", static_cast<unsigned long long>(ps / 1'000'000'000'000ull),
                  static_cast<unsigned long long>(ps % 1'000'000'000'000ull));
    return text;
}

// A picture as packed RGB through its palette.
std::vector<std::uint8_t> picture_rgb(const app::Picture& picture)
{
    std::array<std::uint8_t, 768> palette = picture.palette();
    std::vector<std::uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (std::uint8_t index : picture.pixels) {
        rgb.insert(rgb.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
    }
    return rgb;
}

// An indexed PNG as packed RGB through its palette.
std::vector<std::uint8_t> png_rgb(const media::Png& png)
{
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : png.pixels) {
        for (int k = 0; k < 3; ++k) {
            rgb.push_back(png.palette[index * 3u + k]);
        }
    }
    return rgb;
}

struct Moment {
    std::string name;
    double tick;  // timer ticks after the music started
};

// Rows come every two ticks from the second tick on, so song row r plays on
// tick 2 (r + 1); a glyph shows solid up to two refreshes after its row and
// settles into the checkerboard one refresh later. The text pattern plays at
// orders 2, 9, 16 and 23; each moment lies after its page's last glyph has
// settled and before the page is wiped.
const std::vector<Moment> PAGE_MOMENTS = {
    {"page1", 370},     // last glyph on tick 350, wiped after tick 384
    {"page2", 1281.5},  // last glyph on tick 1278, wiped after tick 1280
    {"page3", 2160},    // last glyph on tick 2134, wiped after tick 2176
    {"page4", 3025.5},  // 15th glyph on tick 3022, the 16th ends the run on tick 3026
};

// The pages' ink, columns x rows, and the pixels the rotozoomer never paints.
struct Box {
    int left, right, top, bottom;
};
const Box PAGE_INK[4] = {{22, 305, 38, 166}, {10, 318, 38, 167}, {74, 232, 39, 166}, {34, 296, 71, 134}};
bool never_painted(int x, int y) { return x == 319 || (x == 318 && y % 2 == 0) || (x == 0 && y % 2 == 1); }

// The runs the tests look at. Each is made once per process, when a group
// of tests that needs it first starts; each group is one test of its own
// for CTest, so the groups run side by side.
class EndToEnd : public testing::Test {
protected:
    static inline TempDir* first = nullptr;
    static inline TempDir* second = nullptr;
    static inline ProgramRun plain, capture_a, capture_b, video_a, video_b, sound_only;
    // The whole run recorded: lossless .mkv (with screenshots of some of its
    // frames) and .avi; the shared .mp4 twice, first with a worker per core,
    // then with three on a loaded host.
    static inline ProgramRun exact_run, archive_run, shared_a, shared_b;
    static inline std::string report;
    static inline double music_start = 0;
    static inline std::vector<std::pair<std::string, double>> shots;  // name, seconds

    static std::vector<std::string> capture_args(const TempDir& dir)
    {
        std::vector<std::string> args = {
            "--report", (dir / "report.json").string(), "--wav", (dir / "run.wav").string(), "--stop-at", "120"};
        for (const auto& [name, seconds] : shots) {
            char at[32];
            std::snprintf(at, sizeof at, "%.6f", seconds);
            args.push_back("--screenshot");
            args.push_back(std::string(at) + ":" + (dir / (name + ".png")).string());
        }
        return args;
    }

    // The first five seconds as a video: the black start, the first beats
    // and the rotozoomer.
    static std::vector<std::string> video_args(const TempDir& dir)
    {
        return {"--record", (dir / "start.mp4").string(), "--video-size", "640x480", "--stop-at", "5"};
    }

    // Runs `make` the first time `done` is asked about.
    template <typename Make>
    static void once(bool& done, Make make)
    {
        if (!done) {
            done = true;
            make();
        }
    }

    static void need_folders()
    {
        static TempDir first_folder, second_folder;  // removed when the process ends
        first = &first_folder;
        second = &second_folder;
    }

    // The plain headless run, its report, and the moments of the screenshots.
    static void need_plain()
    {
        static bool done = false;
        once(done, [] {
            need_folders();
            plain =
                run_program(*first, {"--headless", "--stop-at", "120", "--report", (*first / "plain.json").string()});
            report = slurp(*first / "plain.json");
            music_start = report.empty() ? 0 : field(report, "music_start_seconds");

            auto at_tick = [](double tick) { return music_start + tick * TICK_SECONDS; };
            shots.push_back({"before_sound", music_start / 2});
            shots.push_back({"music_start", at_tick(1)});
            for (int i = 0; i < 14; ++i) {
                // Half-refresh steps across the first beat (tick 2).
                shots.push_back({"beat" + std::to_string(i), at_tick(2) + i * VGA_REFRESH_SECONDS / 2});
            }
            for (int i = 0; i < 5; ++i) {
                shots.push_back({"roto" + std::to_string(i), at_tick(100) + i * 0.2});
            }
            for (const Moment& m : PAGE_MOMENTS) {
                shots.push_back({m.name, at_tick(m.tick)});
            }
        });
    }

    // The report, the WAV and the screenshots in one run.
    static void need_capture()
    {
        static bool done = false;
        once(done, [] {
            need_plain();
            capture_a = run_program(*first, capture_args(*first));
        });
    }

    static void need_sound_only()
    {
        static bool done = false;
        once(done, [] {
            need_folders();
            // No picture is kept: the demo runs with no display.
            sound_only = run_program(*first, {"--wav", (*first / "sound.wav").string(), "--report",
                                              (*first / "sound.json").string(), "--stop-at", "120"});
        });
    }

    static void need_lossless()
    {
        static bool done = false;
        once(done, [] {
            need_folders();
            std::vector<std::string> exact_args = {"--record", (*first / "exact.mkv").string()};
            for (int n : EXACT_FRAMES) {
                exact_args.push_back("--screenshot");
                exact_args.push_back(frame_time_text(n) + ":" +
                                     (*first / ("frame" + std::to_string(n) + ".png")).string());
            }
            exact_run = run_program(*first, exact_args, std::chrono::seconds(300));
            archive_run =
                run_program(*first, {"--record", (*first / "archive.avi").string()}, std::chrono::seconds(300));
        });
    }

    static void need_shared()
    {
        static bool done = false;
        once(done, [] {
            need_folders();
            shared_a = run_program(*first, {"--record", (*first / "shared.mp4").string()}, std::chrono::seconds(500));
        });
    }

    // The same runs again, with every core kept busy meanwhile.
    static void need_runs_under_load()
    {
        static bool done = false;
        once(done, [] {
            need_capture();
            need_shared();
            video_a = run_program(*first, video_args(*first));
            std::atomic<bool> stop{false};
            std::vector<std::thread> load;
            unsigned threads = std::max(2u, std::thread::hardware_concurrency()) * 2;
            for (unsigned i = 0; i < threads; ++i) {
                load.emplace_back([&stop] {
                    volatile std::uint64_t x = 0;
                    while (!stop.load(std::memory_order_relaxed)) {
                        x = x * 6364136223846793005ull + 1;
                    }
                });
            }
            capture_b = run_program(*second, capture_args(*second));
            video_b = run_program(*second, video_args(*second));
            shared_b = run_program(*second, {"--record", (*second / "shared.mp4").string(), "--jobs", "3"},
                                   std::chrono::seconds(500));
            stop = true;
            for (std::thread& t : load) {
                t.join();
            }
        });
    }

    static media::Png shot(const std::string& name) { return media::read_png(*first / (name + ".png")); }
};

// How the run ends, from its report.
class WholeRun : public EndToEnd {
protected:
    static void SetUpTestSuite() { need_plain(); }
};

// The pictures and the sound of a capture.
class WholeRunCapture : public EndToEnd {
protected:
    static void SetUpTestSuite()
    {
        need_capture();
        need_sound_only();
    }
};

// The recordings of the whole run.
class WholeRunRecordings : public EndToEnd {
protected:
    static void SetUpTestSuite()
    {
        need_capture();
        need_lossless();
        need_shared();
    }
};

// Runs made again with every core kept busy: CTest gives this group the
// lock `realtime`, so that it never runs beside another test that loads
// every core or depends on the real clock.
class WholeRunUnderLoad : public EndToEnd {
protected:
    static void SetUpTestSuite() { need_runs_under_load(); }
};

TEST_F(WholeRun, TheRunEndsByItselfSilentlyWithCodeZero)
{
    ASSERT_TRUE(plain.finished) << "the headless run did not end";
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(field(report, "exit_code"), 0);
    EXPECT_NE(report.find("\"console\": \"\""), std::string::npos);
    EXPECT_EQ(field(report, "quit"), 1);
}

TEST_F(WholeRun, ItEndsOnTheLastPagesSixteenthGlyphAboutSixtyAndAHalfSecondsIn)
{
    ASSERT_FALSE(report.empty());
    EXPECT_NEAR(field(report, "music_seconds"), 60.5, 0.1);
    EXPECT_NEAR(field(report, "timer_ticks"), 3026, 2);
    EXPECT_EQ(field(report, "order_index"), 23);
    // text_pos counts from the 0 byte before the 132-byte script: on the "g".
    EXPECT_EQ(field(report, "text_pos"), 132);
    EXPECT_EQ(field(report, "freeze"), 1);
}

TEST_F(WholeRun, EveryBeatAndTextureChangeArrived)
{
    // 160 beats and 20 texture changes in the twenty music passes: none of
    // the command X events was dropped.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(field(report, "origin_index"), 160);
    EXPECT_EQ(field(report, "texture_counter"), 20);
    EXPECT_EQ(field(report, "event_mask"), 0);
    EXPECT_EQ(field(report, "timer_irqs_lost"), 0);
}

TEST_F(WholeRun, TheBiosClockKeepsItsAverageRate)
{
    ASSERT_FALSE(report.empty());
    double expected = field(report, "run_seconds") * 1193182.0 / 65536.0;
    EXPECT_NEAR(field(report, "bios_ticks"), expected, 3);
}

TEST_F(WholeRun, TheFrameLoopKeepsPaceWithTheDisplay)
{
    ASSERT_FALSE(report.empty());
    double retraces = field(report, "retraces");
    double frames = field(report, "frames");
    EXPECT_LE(frames, retraces);
    EXPECT_GE(frames, retraces - 0.05 * retraces);
}

TEST_F(WholeRunCapture, TheScreenIsBlackUntilChannelZeroSounds)
{
    for (const char* name : {"before_sound", "music_start"}) {
        media::Png png = shot(name);
        ASSERT_TRUE(png.error.empty()) << name << ": " << png.error;
        std::set<int> used(png.pixels.begin(), png.pixels.end());
        for (int index : used) {
            if (index == 255) {
                continue;  // the text colour: white, but no text is up
            }
            EXPECT_EQ(png.palette[index * 3] + png.palette[index * 3 + 1] + png.palette[index * 3 + 2], 0)
                << name << ": colour " << index << " is not black";
        }
        EXPECT_EQ(used.count(255), 0u) << name;
    }
}

TEST_F(WholeRunCapture, TheFirstBeatFlashesForOneRefresh)
{
    // The flash palette is grey with colour 255 black; the faded palette
    // keeps colour 255 white.
    std::vector<int> flashed;
    for (int i = 0; i < 14; ++i) {
        media::Png png = shot("beat" + std::to_string(i));
        ASSERT_EQ(png.palette.size(), 768u) << i;
        bool flash = png.palette[765] == 0 && png.palette[766] == 0 && png.palette[767] == 0;
        if (flash) {
            flashed.push_back(i);
            int lit = 0;
            for (int c = 0; c < 255; ++c) {
                EXPECT_EQ(png.palette[c * 3], png.palette[c * 3 + 1]) << "colour " << c << " is not grey";
                EXPECT_EQ(png.palette[c * 3], png.palette[c * 3 + 2]) << "colour " << c << " is not grey";
                lit += png.palette[c * 3] > 0 ? 1 : 0;
            }
            EXPECT_GT(lit, 50);
        } else {
            EXPECT_EQ(png.palette[765], 255) << i;
        }
    }
    ASSERT_FALSE(flashed.empty()) << "no flash after the first beat";
    // Shots are half a refresh apart: one refresh covers two or three.
    EXPECT_LE(flashed.back() - flashed.front(), 2);
    EXPECT_EQ(static_cast<int>(flashed.size()), flashed.back() - flashed.front() + 1);
}

TEST_F(WholeRunCapture, TheRotozoomerTurnsTheTexture)
{
    int bright = 0;
    std::vector<std::uint8_t> previous;
    for (int i = 0; i < 5; ++i) {
        media::Png png = shot("roto" + std::to_string(i));
        ASSERT_TRUE(png.error.empty()) << png.error;
        std::set<int> used(png.pixels.begin(), png.pixels.end());
        EXPECT_GT(used.size(), 16u) << i;
        EXPECT_EQ(used.count(255), 0u) << i << ": text colour outside a page";
        int top = 0;
        for (int c : used) {
            top = std::max({top, int{png.palette[c * 3]}, int{png.palette[c * 3 + 1]}, int{png.palette[c * 3 + 2]}});
        }
        bright += top > 100 ? 1 : 0;
        EXPECT_NE(png.pixels, previous) << i;
        previous = png.pixels;
    }
    EXPECT_GT(bright, 0) << "the picture stayed dark";
}

TEST_F(WholeRunCapture, EachPageIsTypedInWhiteOverTheFrozenCheckerboard)
{
    for (int page = 0; page < 4; ++page) {
        const std::string name = PAGE_MOMENTS[page].name;
        media::Png png = shot(name);
        ASSERT_TRUE(png.error.empty()) << name << ": " << png.error;
        EXPECT_EQ(png.palette[765], 255) << name << ": text colour not white";
        Box ink{320, -1, 200, -1};
        std::set<int> parities;
        int count = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (png.pixels[y * 320 + x] != 255 || never_painted(x, y)) {
                    continue;
                }
                ++count;
                parities.insert((x + y) % 2);
                ink = Box{std::min(ink.left, x), std::max(ink.right, x), std::min(ink.top, y), std::max(ink.bottom, y)};
            }
        }
        EXPECT_GT(count, 500) << name;
        // The held half keeps the ink; the painted half has lost it.
        EXPECT_EQ(parities.size(), 1u) << name;
        const Box& want = PAGE_INK[page];
        EXPECT_NEAR(ink.left, want.left, 1) << name;
        EXPECT_NEAR(ink.right, want.right, 1) << name;
        EXPECT_NEAR(ink.top, want.top, 1) << name;
        EXPECT_NEAR(ink.bottom, want.bottom, 1) << name;
    }
}

TEST_F(WholeRunUnderLoad, TwoRunsGiveTheSameBytesAlsoUnderLoad)
{
    ASSERT_TRUE(capture_a.finished && capture_b.finished);
    EXPECT_EQ(capture_a.code, 0) << capture_a.err;
    EXPECT_EQ(capture_b.code, 0) << capture_b.err;
    std::vector<std::string> names = {"report.json", "run.wav"};
    for (const auto& [name, seconds] : shots) {
        names.push_back(name + ".png");
    }
    for (const std::string& name : names) {
        std::vector<std::uint8_t> a = media::file_bytes(*first / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, media::file_bytes(*second / name)) << name;
    }
    EXPECT_EQ(slurp(*first / "report.json"), report) << "the capture changed the run";

    ASSERT_TRUE(video_a.finished && video_b.finished);
    EXPECT_EQ(video_a.code, 0) << video_a.err;
    std::vector<std::uint8_t> video = media::file_bytes(*first / "start.mp4");
    EXPECT_GT(video.size(), 100000u);
    EXPECT_EQ(video, media::file_bytes(*second / "start.mp4"));
}

TEST_F(WholeRunCapture, TheWavHoldsTheWholeRunAtTheCardsRate)
{
    media::Wav wav = media::read_wav(*first / "run.wav");
    ASSERT_TRUE(wav.error.empty()) << wav.error;
    EXPECT_EQ(wav.channels, 2);
    // Sixteen voices: 1,000,000 / (1.619695497 x 16) Hz.
    EXPECT_EQ(wav.rate, 38587);
    double seconds = static_cast<double>(wav.samples.size() / 2) / wav.rate;
    EXPECT_NEAR(seconds, field(report, "run_seconds"), 0.01);
    int loud = 0;
    for (std::int16_t s : wav.samples) {
        loud += std::abs(s) > 1000 ? 1 : 0;
    }
    EXPECT_GT(loud, 10000) << "the music is missing";
}

TEST_F(WholeRunRecordings, TheLosslessRecordingsHoldEveryExactFrameAndTheSound)
{
    ASSERT_TRUE(exact_run.finished && archive_run.finished);
    ASSERT_EQ(exact_run.code, 0) << exact_run.err;
    ASSERT_EQ(archive_run.code, 0) << archive_run.err;
    EXPECT_EQ(exact_run.err, "");
    EXPECT_LE(exact_run.peak_kb, LOSSLESS_PEAK_KB);
    EXPECT_LE(archive_run.peak_kb, LOSSLESS_PEAK_KB);

    struct Case {
        const char* file;
        const char* container;
        const char* video_codec;
        const char* audio_codec;
    };
    const Case cases[] = {{"exact.mkv", "matroska", "png", "flac"}, {"archive.avi", "avi", "zmbv", "pcm_s16le"}};
    media::Wav wav = media::read_wav(*first / "run.wav");
    ASSERT_TRUE(wav.error.empty()) << wav.error;
    for (const Case& c : cases) {
        media::Video video = media::read_video(*first / c.file);
        ASSERT_TRUE(video.error.empty()) << c.file << ": " << video.error;
        EXPECT_EQ(video.container.rfind(c.container, 0), 0u) << c.file << ": " << video.container;
        ASSERT_EQ(video.streams.size(), 2u) << c.file;
        const media::Stream& v = video.streams[0];
        EXPECT_EQ(v.codec, c.video_codec) << c.file;
        EXPECT_EQ(v.width, 320) << c.file;
        EXPECT_EQ(v.height, 200) << c.file;
        // 320 x 200 shown at 4:3: each pixel 5 wide to 6 high.
        EXPECT_EQ(v.aspect_num * 6, v.aspect_den * 5) << c.file << ": " << v.aspect_num << ":" << v.aspect_den;
        EXPECT_EQ(v.packets, RUN_FRAMES) << c.file;
        const media::Stream& a = video.streams[1];
        EXPECT_EQ(a.codec, c.audio_codec) << c.file;
        EXPECT_EQ(a.sample_rate, wav.rate) << c.file;
        EXPECT_EQ(a.channels, 2) << c.file;
        EXPECT_TRUE(media::decode_audio(*first / c.file) == wav.samples) << c.file << ": the sound is not the card's";
    }

    // The moments the screenshots caught, frame for frame.
    std::vector<std::vector<std::uint8_t>> frames = media::decode_frames(*first / "exact.mkv", EXACT_FRAMES);
    ASSERT_EQ(frames.size(), EXACT_FRAMES.size());
    for (std::size_t i = 0; i < EXACT_FRAMES.size(); ++i) {
        media::Png png = media::read_png(*first / ("frame" + std::to_string(EXACT_FRAMES[i]) + ".png"));
        ASSERT_TRUE(png.error.empty()) << EXACT_FRAMES[i] << ": " << png.error;
        EXPECT_TRUE(frames[i] == png_rgb(png)) << "frame " << EXACT_FRAMES[i] << " differs from its screenshot";
    }
    // And the two archives agree on every frame.
    media::FrameReader mkv(*first / "exact.mkv");
    media::FrameReader avi(*first / "archive.avi");
    std::vector<std::uint8_t> a, b;
    int compared = 0, differing = 0;
    while (mkv.next(a)) {
        ASSERT_TRUE(avi.next(b)) << "the .avi ends after " << compared << " frames";
        differing += a == b ? 0 : 1;
        ++compared;
    }
    EXPECT_FALSE(avi.next(b)) << "the .avi has more frames";
    EXPECT_EQ(compared, RUN_FRAMES);
    EXPECT_EQ(differing, 0);
}

TEST_F(WholeRunRecordings, TheSharedVideoHasEveryRefreshEvenlySpacedAndTheWholeSound)
{
    ASSERT_TRUE(shared_a.finished);
    ASSERT_EQ(shared_a.code, 0) << shared_a.err;
    EXPECT_LE(shared_a.peak_kb, SHARED_PEAK_KB);
    media::Video video = media::read_video(*first / "shared.mp4");
    ASSERT_TRUE(video.error.empty()) << video.error;
    ASSERT_EQ(video.streams.size(), 2u);
    const media::Stream& v = video.streams[0];
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 400);
    EXPECT_EQ(v.aspect_num * 6, v.aspect_den * 5) << v.aspect_num << ":" << v.aspect_den;
    ASSERT_EQ(v.packets, RUN_FRAMES);

    // Presentation times n x 1796 / 125875 s from the first, exactly;
    // decode times strictly increasing.
    std::vector<std::int64_t> pts = v.pts;
    std::sort(pts.begin(), pts.end());
    int uneven = 0;
    for (std::size_t n = 0; n < pts.size(); ++n) {
        __int128 seconds_num = static_cast<__int128>(pts[n] - pts[0]) * v.time_base_num * 125875;
        __int128 expected_num = static_cast<__int128>(n) * 1796 * v.time_base_den;
        uneven += seconds_num == expected_num ? 0 : 1;
    }
    EXPECT_EQ(uneven, 0) << "time base " << v.time_base_num << "/" << v.time_base_den;
    int backwards = 0;
    for (std::size_t i = 1; i < v.dts.size(); ++i) {
        backwards += v.dts[i] > v.dts[i - 1] ? 0 : 1;
    }
    EXPECT_EQ(backwards, 0);

    const media::Stream& a = video.streams[1];
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.sample_rate, 48000);
    EXPECT_EQ(a.channels, 2);
    // The sound lasts as long as the video, to within one AAC frame.
    double video_seconds = RUN_FRAMES * VGA_REFRESH_SECONDS;
    EXPECT_NEAR(a.seconds, video_seconds, 1024.0 / 48000);
    EXPECT_NEAR(v.seconds - static_cast<double>(pts[0]) * v.time_base_num / v.time_base_den, video_seconds, 1e-6);
}

TEST_F(WholeRunRecordings, TheSharedVideoIsCloseToTheExactFrames)
{
    ASSERT_TRUE(shared_a.finished && exact_run.finished);
    media::FrameReader shared(*first / "shared.mp4");
    media::FrameReader exact(*first / "exact.mkv");
    std::vector<std::uint8_t> picture, reference;
    int frames = 0;
    double sum = 0, lowest = 1;
    while (shared.next(picture)) {
        ASSERT_TRUE(exact.next(reference)) << "the .mkv ends after " << frames << " frames";
        std::vector<std::uint8_t> shrunk = media::block_average(picture, shared.width(), shared.height(), 320, 200);
        double ssim = media::ssim_rgb(shrunk.data(), reference.data(), 320, 200);
        sum += ssim;
        lowest = std::min(lowest, ssim);
        ++frames;
    }
    ASSERT_EQ(frames, RUN_FRAMES);
    EXPECT_GE(sum / frames, SSIM_MEAN_BOUND);
    EXPECT_GE(lowest, SSIM_LOWEST_BOUND);
}

TEST_F(WholeRunUnderLoad, TheSharedVideoIsTheSameForAnyNumberOfWorkersAlsoUnderLoad)
{
    ASSERT_TRUE(shared_a.finished && shared_b.finished);
    EXPECT_EQ(shared_a.code, 0) << shared_a.err;
    EXPECT_EQ(shared_b.code, 0) << shared_b.err;
    std::vector<std::uint8_t> a = media::file_bytes(*first / "shared.mp4");
    EXPECT_GT(a.size(), 100'000'000u);
    EXPECT_TRUE(a == media::file_bytes(*second / "shared.mp4"));
}

TEST_F(WholeRunRecordings, EveryFrameOfTheLosslessRecordingsIsTheDisplayAtItsMoment)
{
    // The same run in this process, its display followed refresh by
    // refresh: video frame n shows the newest refresh begun by its start.
    ASSERT_TRUE(exact_run.finished && archive_run.finished);
    media::FrameReader mkv(*first / "exact.mkv");
    media::FrameReader avi(*first / "archive.avi");
    app::Session session(app::SessionOptions{});
    app::Picture shown;  // text mode at power-on: black
    std::vector<std::pair<machine::Picoseconds, app::Picture>> begun;
    session.pc().set_frame_listener([&](const machine::VideoFrame& frame) {
        begun.emplace_back(frame.time, app::Picture{});
        begun.back().second.assign(frame);
    });
    int n = 0, missing = 0, wrong_mkv = 0, wrong_avi = 0;
    std::vector<std::uint8_t> a, b;
    auto compare_before = [&](machine::Picoseconds time) {
        for (; frame_ps(n) < time; ++n) {
            std::vector<std::uint8_t> expected = picture_rgb(shown);
            if (!mkv.next(a) || !avi.next(b)) {
                ++missing;
                continue;
            }
            wrong_mkv += a == expected ? 0 : 1;
            wrong_avi += b == expected ? 0 : 1;
        }
    };
    bool running = true;
    for (machine::Picoseconds until = 0; running;) {
        until += frame_ps(1);
        running = session.run_until(until);
        for (const auto& [time, picture] : begun) {
            compare_before(time);
            shown = picture;
        }
        begun.clear();
    }
    session.pc().set_frame_listener(nullptr);
    compare_before(session.pc().now());
    EXPECT_EQ(n, RUN_FRAMES);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wrong_mkv, 0);
    EXPECT_EQ(wrong_avi, 0);
    EXPECT_FALSE(mkv.next(a)) << "the .mkv has more frames than the run";
    EXPECT_FALSE(avi.next(b)) << "the .avi has more frames than the run";
}

// A run that keeps only the sound draws no picture, and its sound and
// report are those of the run that keeps the screenshots too.
TEST_F(WholeRunCapture, ARunThatKeepsOnlyTheSoundGivesTheSameSoundAndReport)
{
    ASSERT_TRUE(sound_only.finished && capture_a.finished);
    EXPECT_EQ(sound_only.code, 0) << sound_only.err;
    const std::vector<std::uint8_t> sound = media::file_bytes(*first / "sound.wav");
    EXPECT_GT(sound.size(), 1000000u);
    EXPECT_EQ(sound, media::file_bytes(*first / "run.wav"));
    EXPECT_EQ(slurp(*first / "sound.json"), slurp(*first / "report.json"));
}

// SHA-256 of a stream of bytes, in the hex digits sha256sum prints.
class Sha256 {
public:
    Sha256() : context_(av_sha_alloc()) { av_sha_init(context_, 256); }
    ~Sha256() { av_free(context_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const std::uint8_t* bytes, std::size_t count) { av_sha_update(context_, bytes, count); }
    void add_u64(std::uint64_t value)
    {
        std::array<std::uint8_t, 8> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        add(bytes.data(), bytes.size());
    }
    std::string hex()
    {
        std::array<std::uint8_t, 32> digest{};
        av_sha_final(context_, digest.data());
        std::string text;
        for (std::uint8_t b : digest) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            text += two;
        }
        return text;
    }

private:
    AVSHA* context_;
};

std::string file_sha256(const std::filesystem::path& file)
{
    const std::vector<std::uint8_t> bytes = media::file_bytes(file);
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return sha.hex();
}

// The shipped run's outputs against the values audited when they were last
// looked at and listened to: the report, the WAV and the screenshots at 2,
// 30 and 60.7 s of one headless run, and every frame the display showed
// (each frame's index and time in picoseconds as 64-bit little-endian
// numbers, then its 64,000 palette indices and 768 DAC bytes, all frames in
// one hash). These are the audited values: a change that alters the run's
// output changes them only together with a note in its commit that says
// why the output changed and that the new output was checked.
TEST(AuditedOutputs, TheShippedRunGivesTheAuditedBytes)
{
    const std::vector<std::pair<std::string, std::string>> audited = {
        {"r.json", "fd4d2d52a54bde3b3e884dc28eb6eeb69237a8b3f30ca7ac56418819d7403f52"},
        {"r.wav", "e678590571558b9fb026c458be3489058c88a142d894273376a946f7ce390232"},
        {"s2.png", "51e4e0f4270ff65a50085d268c8351ddbc7a783ea3c22a5cf3ab0a5aa380d62f"},
        {"s30.png", "41cae05af583131c042c2ae5623a6b24541dc1632d7973505d622abe1c99bb2f"},
        {"s60.png", "e1f5771bc21fb1ee83e4fb997856f0d75b858234b669444013093e9cc5c1c0f3"},
    };
    const std::string audited_frames = "72042f5c772cd620d3f810508cb7e68857896151294a27a24fbaf4b316f93ce3";
    constexpr std::uint64_t AUDITED_FRAME_COUNT = 4260;

    TempDir dir;
    const ProgramRun run =
        run_program(dir, {"--report", (dir / "r.json").string(), "--wav", (dir / "r.wav").string(), "--screenshot",
                          "2:" + (dir / "s2.png").string(), "--screenshot", "30:" + (dir / "s30.png").string(),
                          "--screenshot", "60.7:" + (dir / "s60.png").string()});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const auto& [name, hash] : audited) {
        EXPECT_EQ(file_sha256(dir / name), hash) << name;
    }

    app::Session session(app::SessionOptions{});
    Sha256 frames;
    std::uint64_t count = 0;
    app::Picture picture;
    session.pc().set_frame_listener([&](const machine::VideoFrame& frame) {
        picture.assign(frame);
        frames.add_u64(frame.index);
        frames.add_u64(frame.time);
        frames.add(picture.pixels.data(), picture.pixels.size());
        frames.add(picture.dac.data(), picture.dac.size());
        ++count;
    });
    session.run_to_end();
    session.pc().set_frame_listener(nullptr);
    EXPECT_EQ(count, AUDITED_FRAME_COUNT);
    EXPECT_EQ(frames.hex(), audited_frames);
}

// The runs under small limits of the host: a small stack, a small address
// space. The sanitizers' own memory takes no such limits, so their build
// leaves these cases out.
#if defined(__SANITIZE_ADDRESS__)
#define ZANTO_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANTO_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

std::function<void()> limit_to(int resource, rlim_t bytes)
{
    return [resource, bytes] {
        const rlimit limit{bytes, bytes};
        if (setrlimit(resource, &limit) != 0) {
            _exit(126);
        }
    };
}

// Down to 32 KB of stack (ulimit -s 32), every headless output is written
// as with any other stack.
TEST(SmallLimits, ASmallStackChangesNothing)
{
#ifdef ZANTO_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer's own stack needs more";
#endif
    TempDir dir;
    const std::vector<std::string> outputs = {"--wav",        (dir / "a.wav").string(),
                                              "--screenshot", "0.5:" + (dir / "s.png").string(),
                                              "--report",     (dir / "r.json").string()};
    std::vector<std::string> args = {"--headless", "--stop-at", "1"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const ProgramRun normal = run_program(dir, args);
    ASSERT_EQ(normal.code, 0) << normal.err;
    const std::vector<std::uint8_t> wav = media::file_bytes(dir / "a.wav");
    const std::vector<std::uint8_t> png = media::file_bytes(dir / "s.png");
    for (rlim_t kb : {32, 64}) {
        SCOPED_TRACE(std::to_string(kb) + " KB of stack");
        std::filesystem::remove(dir / "a.wav");
        std::filesystem::remove(dir / "s.png");
        const ProgramRun small = run_program(dir, args, std::chrono::seconds(120), limit_to(RLIMIT_STACK, kb * 1024));
        EXPECT_TRUE(small.finished);
        EXPECT_EQ(small.code, 0) << small.err;
        EXPECT_EQ(media::file_bytes(dir / "a.wav"), wav);
        EXPECT_EQ(media::file_bytes(dir / "s.png"), png);
    }
}

// Room for the program and its recorder, but not for one encoder more.
constexpr rlim_t TIGHT_ADDRESS_MB = 215;

// Under a limit on the address space (ulimit -v) a recording starts no
// more encoders than fit, and makes the same file; below what one needs,
// it says so in one line naming how much, and leaves nothing.
TEST(SmallLimits, ARecordingFitsItsWorkersToTheAddressSpace)
{
#ifdef ZANTO_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer maps far more than any such limit";
#endif
    TempDir dir;
    const std::string video = (dir / "v.mp4").string();
    const std::vector<std::string> args = {"--headless", "--stop-at", "2", "-q", "--record", video};
    ASSERT_EQ(run_program(dir, args).code, 0);
    const std::vector<std::uint8_t> unlimited = media::file_bytes(video);
    for (rlim_t mb : {300, 600}) {
        SCOPED_TRACE(std::to_string(mb) + " MB of address space");
        std::filesystem::remove(video);
        const ProgramRun run = run_program(dir, args, std::chrono::seconds(120), limit_to(RLIMIT_AS, mb << 20));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(media::file_bytes(video), unlimited);
    }
    std::filesystem::remove(video);
    const ProgramRun tight =
        run_program(dir, args, std::chrono::seconds(120), limit_to(RLIMIT_AS, TIGHT_ADDRESS_MB << 20));
    EXPECT_EQ(tight.code, 2);
    EXPECT_EQ(std::count(tight.err.begin(), tight.err.end(), '\n'), 1) << tight.err;
    EXPECT_TRUE(std::regex_search(tight.err, std::regex("out of memory: the recording needs about [0-9]+ MB")))
        << tight.err;
    EXPECT_FALSE(std::filesystem::exists(video));
}

}  // namespace
