// The headless capture of a small program: which frame each screenshot
// shows, what the WAV holds, how a run is stopped, and that a failed run
// leaves no file behind.
#include <gtest/gtest.h>

#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/error.h"
#include "app/outputs/capture.h"
#include "asked_outputs.h"
#include "media.h"
#include "synthetic_program.h"
#include "temp_dir.h"

namespace {

using machine::Pc;
using machine::Picoseconds;
constexpr Picoseconds MS = 1'000'000'000;

app::SessionOptions synthetic_session(const synthetic::Setup& setup = {})
{
    app::SessionOptions options;
    options.program = synthetic::program(setup);
    return options;
}

// A report, a WAV, a video and a screenshot in `dir`.
app::CaptureOptions every_output(const TempDir& dir, const char* video, app::Size size)
{
    app::CaptureOptions options;
    app_test::ask(options, "--wav", dir / "sound.wav");
    app_test::ask(options, "--report", dir / "report.json");
    app_test::ask(options, "--record", dir / video);
    options.video.size = size;
    app_test::ask_screenshot(options, Pc::retrace_start(2), dir / "shot.png");
    return options;
}

// What a reader of the indexed PNG should find for `picture`.
void expect_indexed_png(const media::Png& png, const app::Picture& picture, const std::string& name)
{
    ASSERT_TRUE(png.error.empty()) << name << ": " << png.error;
    EXPECT_EQ(png.width, 320) << name;
    EXPECT_EQ(png.height, 200) << name;
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE) << name;
    EXPECT_EQ(png.bit_depth, 8) << name;
    std::array<std::uint8_t, 768> palette = picture.palette();
    EXPECT_EQ(png.palette, std::vector<std::uint8_t>(palette.begin(), palette.end())) << name;
    EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(picture.pixels.begin(), picture.pixels.end())) << name;
}

TEST(Capture, ScreenshotShowsTheNewestFinishedFrame)
{
    // Picture k goes up on retrace k + 1; retrace 0 shows the fresh mode
    // 13h screen; before retrace 0 the display is still in text mode.
    const int pictures = 12;
    struct Case {
        const char* name;
        Picoseconds at;
        int picture;  // -2: the text-mode screen (black), -1: the empty mode 13h screen
    };
    const Case cases[] = {
        {"power-on", 0, -2},
        {"just before the first retrace", Pc::retrace_start(0) - 1, -2},
        {"at the first retrace", Pc::retrace_start(0), -1},
        {"just before the second retrace", Pc::retrace_start(1) - 1, -1},
        {"at the second retrace", Pc::retrace_start(1), 0},
        {"between retraces", Pc::retrace_start(7) + 5 * MS, 6},
        {"the last picture", Pc::retrace_start(pictures), pictures - 1},
    };
    TempDir dir;
    app::CaptureOptions options;
    for (const Case& c : cases) {
        app_test::ask_screenshot(options, c.at, dir / (std::string(c.name) + ".png"));
    }
    app::Session session(synthetic_session({pictures, false}));
    app::run_capture(session, options);
    for (const Case& c : cases) {
        app::Picture expected = c.picture == -2 ? app::Picture{} : synthetic::expected_picture(c.picture);
        expect_indexed_png(media::read_png(dir / (std::string(c.name) + ".png")), expected, c.name);
    }
    EXPECT_EQ(dir.files().size(), std::size(cases));
}

TEST(Capture, ScaledScreenshotIsTheScalerOutputInRgb)
{
    TempDir dir;
    app::CaptureOptions options;
    app_test::ask_screenshot(options, Pc::retrace_start(3), dir / "big.png");
    options.screenshot_size = app::Size{400, 400};
    app::Session session(synthetic_session({5, false}));
    app::run_capture(session, options);

    media::Png png = media::read_png(dir / "big.png");
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(png.width, 400);
    ASSERT_EQ(png.height, 400);
    app::Scaler scaler(app::Size{400, 400});
    std::vector<std::uint8_t> expected(400 * 400 * 3);
    scaler.to_rgb(synthetic::expected_picture(2), expected.data(), 400 * 3);
    EXPECT_EQ(png.pixels, expected);
}

TEST(Capture, WavHoldsTheCardOutputAtItsRate)
{
    const synthetic::Setup setup{35, true};
    // The card's output, pulled in one go after a plain run.
    std::vector<std::int16_t> reference;
    unsigned reference_rate = 0;
    Picoseconds end = 0;
    {
        app::Session session(synthetic_session(setup));
        session.run_to_end();
        session.pull_audio(reference);
        reference_rate = session.audio_rate();
        end = session.pc().now();
    }
    TempDir dir;
    app::CaptureOptions options;
    app_test::ask(options, "--wav", dir / "out.wav");
    {
        app::Session session(synthetic_session(setup));
        app::run_capture(session, options);
    }
    media::Wav wav = media::read_wav(dir / "out.wav");
    ASSERT_TRUE(wav.error.empty()) << wav.error;
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(static_cast<unsigned>(wav.rate), reference_rate);
    EXPECT_EQ(wav.samples, reference);
    // As long as the run, give or take the few frames the card made at its
    // power-on rate before the program set its voices.
    double expected_frames = static_cast<double>(end) / 1e12 * reference_rate;
    EXPECT_NEAR(static_cast<double>(wav.samples.size() / 2), expected_frames, 16.0);

    // The tone is there: loud, and repeating about every 256 frames (one
    // sample per output frame over a 256-byte loop).
    ASSERT_GT(wav.samples.size(), 2u * 8000);
    std::int16_t loudest = 0;
    for (std::size_t i = 2 * 4000; i < 2 * 6000; ++i) {
        loudest = std::max<std::int16_t>(loudest, static_cast<std::int16_t>(std::abs(wav.samples[i])));
    }
    EXPECT_GT(loudest, 500);
    int period = 0;
    for (int p = 250; p <= 260 && period == 0; ++p) {
        bool repeats = true;
        for (std::size_t i = 2 * 4000; i < 2 * 6000 && repeats; ++i) {
            repeats = wav.samples[i] == wav.samples[i + 2 * static_cast<std::size_t>(p)];
        }
        period = repeats ? p : 0;
    }
    EXPECT_NE(period, 0) << "no period between 250 and 260 frames";
}

TEST(Capture, StopAtSwitchesTheMachineOff)
{
    TempDir dir;
    app::CaptureOptions options;
    app_test::ask(options, "--wav", dir / "out.wav");
    app_test::ask(options, "--report", dir / "report.json");
    options.stop_at = 200 * MS;
    app::Session session(synthetic_session({100000, true}));
    app::run_capture(session, options);
    // The processor stops at its first bus access from then on; the
    // program waits for the retrace bit, so that is within one refresh.
    EXPECT_TRUE(session.ended());
    Picoseconds end = session.pc().now();
    EXPECT_GE(end, 200 * MS);
    EXPECT_LT(end, 200 * MS + Pc::retrace_start(1) - Pc::retrace_start(0));
    media::Wav wav = media::read_wav(dir / "out.wav");
    EXPECT_NEAR(static_cast<double>(wav.samples.size() / 2), static_cast<double>(end) / 1e12 * wav.rate, 16.0);
    std::vector<std::uint8_t> report = media::file_bytes(dir / "report.json");
    std::string text(report.begin(), report.end());
    char run_seconds[64];
    std::snprintf(run_seconds, sizeof run_seconds, "\"run_seconds\": %.6f", static_cast<double>(end) / 1e12);
    EXPECT_NE(text.find(run_seconds), std::string::npos) << text;
}

TEST(Capture, FailedRunLeavesNoOutput)
{
    struct Case {
        const char* name;
        std::function<void(app::CaptureOptions&, const TempDir&)> setup;
        const char* message;  // part of the one-line message
    };
    const Case cases[] = {
        {"screenshot after the end",
         [](app::CaptureOptions& o, const TempDir& d) { app_test::ask_screenshot(o, 3'000 * MS, d / "late.png"); },
         "but the run ended at"},
        {"output in a missing folder",
         [](app::CaptureOptions& o, const TempDir& d) { app_test::ask_screenshot(o, 0, d / "missing" / "x.png"); },
         "cannot write"},
        {"output is a folder",
         [](app::CaptureOptions& o, const TempDir& d) {
             std::filesystem::create_directory(d / "folder.wav");
             app_test::retarget(o, "--wav", d / "folder.wav");
         },
         "it is a directory"},
        {"one file named twice",
         [](app::CaptureOptions& o, const TempDir& d) {
             app_test::ask_screenshot(o, 0, d / "same.png");
             app_test::ask_screenshot(o, 10 * MS, d / "same.png");
         },
         "more than one output"},
        {"one file through a symlinked folder",
         [](app::CaptureOptions& o, const TempDir& d) {
             std::filesystem::create_directory(d / "real");
             std::filesystem::create_directory_symlink(d / "real", d / "alias");
             app_test::retarget(o, "--wav", d / "real" / "a.wav");
             app_test::retarget(o, "--report", d / "alias" / "a.wav");
         },
         "more than one output"},
        {"one file through ..",
         [](app::CaptureOptions& o, const TempDir& d) {
             std::filesystem::create_directory(d / "sub");
             app_test::retarget(o, "--record", d / "sub" / ".." / "sound.wav");
         },
         "more than one output"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        app::CaptureOptions options = every_output(dir, "video.mkv", {320, 240});
        c.setup(options, dir);
        std::vector<std::string> before = dir.files();
        app::Session session(synthetic_session({4, true}));
        try {
            app::run_capture(session, options);
            ADD_FAILURE() << c.name << ": the run succeeded";
        } catch (const app::Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << c.name;
        }
        EXPECT_EQ(dir.files(), before) << c.name;
    }
}

// A run that fails midway, at an output that cannot be written (`failing`,
// a name of the device that is always full), is abandoned there and leaves
// nothing else behind.
void expect_abandoned_midway(const app::CaptureOptions& options, const TempDir& dir, const std::string& failing,
                             const std::string& name)
{
    app::Session session(synthetic_session({100000, true}));
    try {
        app::run_capture(session, options);
        ADD_FAILURE() << name << ": the run succeeded";
    } catch (const app::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write " + (dir / failing).string()), std::string::npos)
            << name << ": " << e.what();
    }
    EXPECT_LT(session.pc().now(), Pc::retrace_start(200)) << name << ": the run went on";
    EXPECT_EQ(dir.files(), std::vector<std::string>{failing}) << name;
}

TEST(Capture, RunFailingMidwayLeavesNoOutput)
{
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "full.wav");
    app::CaptureOptions options;
    app_test::ask(options, "--wav", dir / "full.wav");
    app_test::ask(options, "--report", dir / "report.json");
    expect_abandoned_midway(options, dir, "full.wav", "wav and report");
}

TEST(Capture, RecordingFailingMidwayStopsItsWorkersAndLeavesNoOutput)
{
    for (const char* name : {"video.mp4", "video.avi", "video.mkv"}) {
        TempDir dir;
        std::filesystem::create_symlink("/dev/full", dir / "full.png");
        app::CaptureOptions options;
        app_test::ask(options, "--record", dir / name);
        options.video.jobs = 3;
        options.video.segment_frames = 4;  // several segments in the workers' hands
        // After the sound has started (at 1 s), so the file is open too.
        app_test::ask_screenshot(options, Pc::retrace_start(100), dir / "full.png");
        expect_abandoned_midway(options, dir, "full.png", name);
    }
}

TEST(Capture, OutputsAreIdenticalFromRunToRun)
{
    auto run = [](const TempDir& dir) {
        app::CaptureOptions options = every_output(dir, "video.mp4", {640, 480});
        app::Session session(synthetic_session({20, true}));
        app::run_capture(session, options);
    };
    TempDir first;
    TempDir second;
    run(first);
    run(second);
    ASSERT_EQ(first.files(), second.files());
    for (const std::string& name : first.files()) {
        EXPECT_EQ(media::file_bytes(first / name), media::file_bytes(second / name)) << name;
    }
}

TEST(Capture, OutputsWithTemporaryLookingNamesAreTheirOwnFiles)
{
    TempDir dir;
    app::CaptureOptions options;
    app_test::ask(options, "--wav", dir / "x.wav");
    app_test::ask(options, "--report", dir / "x.wav.part");
    {
        app::Session session(synthetic_session({4, true}));
        app::run_capture(session, options);
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"x.wav", "x.wav.part"}));
    media::Wav wav = media::read_wav(dir / "x.wav");
    EXPECT_TRUE(wav.error.empty()) << wav.error;
    EXPECT_GT(wav.samples.size(), 0u);
    std::vector<std::uint8_t> report = media::file_bytes(dir / "x.wav.part");
    EXPECT_EQ(std::string(report.begin(), report.end()).rfind("{", 0), 0u);
}

// Makes `fifo`, runs `run` (which writes to it) while a reader takes all
// it is given, and returns what the reader got.
template <typename Run>
std::vector<std::uint8_t> read_through_fifo(const std::filesystem::path& fifo, Run run)
{
    std::vector<std::uint8_t> streamed;
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make " << fifo;
        return streamed;
    }
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        streamed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    run();
    reader.join();
    return streamed;
}

TEST(Capture, AWavStreamedToAFifoHoldsTheSameSoundWithItsLengthsUnknown)
{
    const synthetic::Setup setup{12, true};
    TempDir dir;
    {
        app::CaptureOptions options;
        app_test::ask(options, "--wav", dir / "file.wav");
        app::Session session(synthetic_session(setup));
        app::run_capture(session, options);
    }
    std::filesystem::path fifo = dir / "pipe.wav";
    std::vector<std::uint8_t> streamed = read_through_fifo(fifo, [&] {
        app::CaptureOptions options;
        app_test::ask(options, "--wav", fifo);
        app::Session session(synthetic_session(setup));
        app::run_capture(session, options);
    });
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"file.wav", "pipe.wav"}));
    std::vector<std::uint8_t> file = media::file_bytes(dir / "file.wav");
    ASSERT_EQ(file.size(), streamed.size());
    ASSERT_GE(file.size(), 44u);
    // RIFF length and data length: FFFFFFFFh in the stream; the rest alike.
    for (std::size_t at : {std::size_t{4}, std::size_t{40}}) {
        EXPECT_EQ(std::vector<std::uint8_t>(streamed.begin() + at, streamed.begin() + at + 4),
                  std::vector<std::uint8_t>(4, 0xFF))
            << at;
        std::fill(file.begin() + at, file.begin() + at + 4, 0xFF);
    }
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(streamed, file);
}

// Whether `bytes` hold the four bytes of a Matroska element's ID.
bool holds_element(const std::vector<std::uint8_t>& bytes, std::uint32_t id)
{
    const std::uint8_t wanted[4] = {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                                    static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    return std::search(bytes.begin(), bytes.end(), std::begin(wanted), std::end(wanted)) != bytes.end();
}

// A recording written to a FIFO goes front to back: the muxer leaves out
// the index (Cues) it would go back for, and every frame and sample still
// decodes as in the file written with a rename. The palette pictures and
// the RGB frames of another size take different encoders.
TEST(Capture, AMatroskaStreamedToAFifoDecodesToTheSameFramesAndSound)
{
    constexpr std::uint32_t CUES = 0x1C53BB6B;
    const synthetic::Setup setup{12, true};
    for (const app::Size size : {app::Size{320, 200}, app::Size{320, 240}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        TempDir dir;
        app::CaptureOptions options;
        options.video.size = size;
        options.video.segment_frames = 8;  // several segments, several key frames
        app_test::ask(options, "--record", dir / "file.mkv");
        {
            app::Session session(synthetic_session(setup));
            app::run_capture(session, options);
        }
        std::filesystem::path fifo = dir / "pipe.mkv";
        app_test::retarget(options, "--record", fifo);
        std::vector<std::uint8_t> streamed = read_through_fifo(fifo, [&] {
            app::Session session(synthetic_session(setup));
            app::run_capture(session, options);
        });
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"file.mkv", "pipe.mkv"})) << name;
        {
            std::ofstream out(dir / "streamed.mkv", std::ios::binary);
            out.write(reinterpret_cast<const char*>(streamed.data()), static_cast<std::streamsize>(streamed.size()));
        }
        const std::vector<std::uint8_t> file = media::file_bytes(dir / "file.mkv");
        EXPECT_TRUE(holds_element(file, CUES)) << name;
        EXPECT_FALSE(holds_element(streamed, CUES)) << name;

        media::FrameReader from_file(dir / "file.mkv");
        media::FrameReader from_stream(dir / "streamed.mkv");
        std::vector<std::uint8_t> a;
        std::vector<std::uint8_t> b;
        int frames = 0;
        for (;;) {
            bool more_in_file = from_file.next(a);
            bool more_in_stream = from_stream.next(b);
            ASSERT_EQ(more_in_file, more_in_stream) << name << ": after " << frames << " frames";
            if (!more_in_file) {
                break;
            }
            ASSERT_EQ(a, b) << name << ": frame " << frames;
            ++frames;
        }
        EXPECT_GT(frames, 12) << name;
        EXPECT_EQ(from_stream.width(), size.width) << name;
        EXPECT_EQ(from_stream.height(), size.height) << name;
        const std::vector<std::int16_t> sound = media::decode_audio(dir / "file.mkv");
        EXPECT_FALSE(sound.empty()) << name;
        EXPECT_EQ(media::decode_audio(dir / "streamed.mkv"), sound) << name;
    }
}

// An .mp4 or .avi is completed by going back into it: a FIFO of that name
// is refused in one line before it is opened (no reader is waiting).
TEST(Capture, AVideoThatMustGoBackIsRefusedOnAFifo)
{
    for (const char* name : {"pipe.mp4", "pipe.avi"}) {
        TempDir dir;
        std::filesystem::path fifo = dir / name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        app::CaptureOptions options;
        app_test::ask(options, "--record", fifo);
        app_test::ask(options, "--report", dir / "r.json");
        app::Session session(synthetic_session({4, true}));
        try {
            app::run_capture(session, options);
            ADD_FAILURE() << name << ": the run succeeded";
        } catch (const app::Failure& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(fifo.string()), std::string::npos) << what;
            EXPECT_NE(what.find(".mkv"), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
        EXPECT_EQ(dir.files(), std::vector<std::string>{name});
    }
}

}  // namespace
