// The recorded video: its streams, one frame per output time showing the
// newest finished refresh, and (in .mkv) pictures and sound kept exactly.
#include <gtest/gtest.h>

#include <array>

#include "app/outputs/capture.h"
#include "asked_outputs.h"
#include "media.h"
#include "synthetic_program.h"
#include "temp_dir.h"

namespace {

using machine::Pc;
using machine::Picoseconds;

// Default number of pictures the synthetic program shows, and also the cap in picture_at. That
// function therefore fits only recordings made with the default count; the tests that pass 3 or
// 120 pictures check streams and frame counts, not which picture a frame shows.
constexpr int PICTURES = 10;

// What a recorded file is checked against: the virtual time at which the captured run ended, which
// fixes the number of frames, and the card's sound with its own rate.
struct Recorded {
    Picoseconds end = 0;
    std::vector<std::int16_t> card_output;  // pulled from a plain run of the same program
    unsigned card_rate = 0;
};

// An explicit size also decides the codec: a sized .mkv comes out as ffv1, one left at its default
// size as png. Segment length and worker count stay at their defaults.
app::VideoSettings settings(app::Size size, app::FrameRate fps)
{
    app::VideoSettings video;
    video.size = size;
    video.fps = fps;
    return video;
}

// Runs the same program twice, first without a capture to collect the card's sound, then with the
// capture writing `file`. Comparing the two relies on both sessions playing identically, so both
// must be built from the same `setup`.
Recorded record(const std::filesystem::path& file, app::VideoSettings video, int pictures = PICTURES)
{
    synthetic::Setup setup{pictures, true};
    Recorded result;
    {
        app::SessionOptions options;
        options.program = synthetic::program(setup);
        app::Session session(options);
        session.run_to_end();
        session.pull_audio(result.card_output);
        result.card_rate = session.audio_rate();
    }
    app::SessionOptions options;
    options.program = synthetic::program(setup);
    app::Session session(options);
    app::CaptureOptions capture;
    capture.video = video;
    app_test::ask(capture, "--record", file);
    app::run_capture(session, capture);
    // Taken from the captured session after the capture has finished, since the expected frame
    // count is worked out from this time.
    result.end = session.pc().now();
    return result;
}

// The picture on display at `t`: -2 text mode, -1 the empty mode 13h
// screen, else the synthetic program's picture number.
int picture_at(Picoseconds t)
{
    if (t < Pc::retrace_start(0)) {
        return -2;
    }
    // j is the number of the latest retrace begun by `t`. Before retrace 1 it is 0, giving -1;
    // from retrace 1 on it is 1, giving picture 0. It stops at PICTURES, so picture 9 stays up to
    // the end of the run. A retrace that starts exactly at `t` already counts.
    int j = 0;
    while (j < PICTURES && Pc::retrace_start(static_cast<std::uint64_t>(j) + 1) <= t) {
        ++j;
    }
    return j - 1;
}

std::vector<std::uint8_t> expected_rgb(int picture, app::Size size)
{
    app::Picture p = picture == -2 ? app::Picture{} : synthetic::expected_picture(picture);
    app::Scaler scaler(size);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    scaler.to_rgb(p, rgb.data(), size.width * 3);
    return rgb;
}

// The picture at its own 320 x 200 through its palette, as packed RGB.
std::vector<std::uint8_t> native_rgb(int picture)
{
    app::Picture p = picture == -2 ? app::Picture{} : synthetic::expected_picture(picture);
    std::array<std::uint8_t, 768> palette = p.palette();
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : p.pixels) {
        // The palette holds 256 entries of three bytes, so index 2 takes bytes 6 to 8.
        rgb.insert(rgb.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
    }
    return rgb;
}

// Picoseconds from 0 of output frame n at the VGA's 125875/1796 Hz or 60 Hz.
Picoseconds frame_time(int n, bool native)
{
    // The product needs 128 bits: n * 1796 * 10^12 passes 64 bits once n is above about 10,270.
    // Both branches multiply before dividing and drop the fraction, so no error builds up from
    // frame to frame. Frame 1 falls at about 14.268 ms at the native rate and 16.667 ms at 60 Hz.
    return native ? static_cast<Picoseconds>(static_cast<unsigned __int128>(n) * 1796 * 1'000'000'000'000ull / 125875)
                  : static_cast<Picoseconds>(n) * 1'000'000'000'000ull / 60;
}

// Counts the output times strictly before `end`, starting with frame 0 at time 0. A frame due
// exactly at `end` is not expected, and a run of length 0 has none.
int frames_before(Picoseconds end, bool native)
{
    int n = 0;
    while (frame_time(n, native) < end) {
        ++n;
    }
    return n;
}

TEST(Video, MkvKeepsEveryRefreshAndTheSoundExactly)
{
    TempDir dir;
    const app::Size size{640, 480};  // 2 x 2.4: the averaging path too
    Recorded r = record(dir / "run.mkv", settings(size, app::FrameRate::native));

    media::Video video = media::read_video(dir / "run.mkv");
    ASSERT_TRUE(video.error.empty()) << video.error;
    EXPECT_EQ(video.container.rfind("matroska", 0), 0u) << video.container;
    ASSERT_EQ(video.streams.size(), 2u);
    EXPECT_EQ(video.streams[0].codec, "ffv1");
    EXPECT_EQ(video.streams[0].width, size.width);
    EXPECT_EQ(video.streams[0].height, size.height);
    EXPECT_EQ(video.streams[0].packets, frames_before(r.end, true));
    EXPECT_EQ(video.streams[1].codec, "flac");
    EXPECT_EQ(video.streams[1].channels, 2);
    EXPECT_EQ(static_cast<unsigned>(video.streams[1].sample_rate), r.card_rate);

    // The first three frames cover the start of the run, where the screen changes from text mode
    // to the empty mode 13h screen; the last one is found from the packet count checked above.
    std::vector<int> wanted = {0, 1, 2, 6, static_cast<int>(video.streams[0].packets) - 1};
    std::vector<std::vector<std::uint8_t>> frames = media::decode_frames(dir / "run.mkv", wanted);
    ASSERT_EQ(frames.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        int picture = picture_at(frame_time(wanted[i], true));
        EXPECT_TRUE(frames[i] == expected_rgb(picture, size)) << "frame " << wanted[i] << " should show " << picture;
    }
    EXPECT_EQ(media::decode_audio(dir / "run.mkv"), r.card_output);
}

// Output times at 60 Hz fall between the refreshes of about 70 Hz, so some refreshes never get a
// frame. Every frame is decoded, because a wrong choice of refresh could show up in just one of
// them.
TEST(Video, SixtyFramesASecondShowTheNewestRefresh)
{
    TempDir dir;
    const app::Size size{320, 240};
    Recorded r = record(dir / "run.mkv", settings(size, app::FrameRate::sixty));
    media::Video video = media::read_video(dir / "run.mkv");
    ASSERT_EQ(video.streams.size(), 2u);
    int count = frames_before(r.end, false);
    EXPECT_EQ(video.streams[0].packets, count);
    EXPECT_EQ(video.streams[0].frame_rate_num, 60);
    EXPECT_EQ(video.streams[0].frame_rate_den, 1);
    std::vector<int> all(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        all[static_cast<std::size_t>(n)] = n;
    }
    std::vector<std::vector<std::uint8_t>> frames = media::decode_frames(dir / "run.mkv", all);
    ASSERT_EQ(frames.size(), all.size());
    for (int n = 0; n < count; ++n) {
        int picture = picture_at(frame_time(n, false));
        EXPECT_TRUE(frames[static_cast<std::size_t>(n)] == expected_rgb(picture, size))
            << "frame " << n << " should show " << picture;
    }
}

// The sound is not compared sample by sample as in the .mkv tests, because AAC is lossy; its rate,
// channels and length are checked instead.
TEST(Video, Mp4IsH264AndAacAt48kHz)
{
    TempDir dir;
    const app::Size size{320, 240};
    Recorded r = record(dir / "run.mp4", settings(size, app::FrameRate::native));
    media::Video video = media::read_video(dir / "run.mp4");
    ASSERT_TRUE(video.error.empty()) << video.error;
    EXPECT_NE(video.container.find("mp4"), std::string::npos) << video.container;
    ASSERT_EQ(video.streams.size(), 2u);
    EXPECT_EQ(video.streams[0].codec, "h264");
    EXPECT_EQ(video.streams[0].width, size.width);
    EXPECT_EQ(video.streams[0].height, size.height);
    EXPECT_EQ(video.streams[0].packets, frames_before(r.end, true));
    // Cross-multiplied, so the exact rate 125875/1796 is recognised however the file reduces the
    // fraction, and without rounding.
    EXPECT_EQ(video.streams[0].frame_rate_num * 1796, video.streams[0].frame_rate_den * 125875);
    EXPECT_EQ(video.streams[1].codec, "aac");
    EXPECT_EQ(video.streams[1].sample_rate, 48000);
    EXPECT_EQ(video.streams[1].channels, 2);
    // The sound lasts as long as the run, to within one AAC frame.
    double seconds = static_cast<double>(r.end) / 1e12;
    EXPECT_NEAR(video.streams[1].seconds, seconds, 1024.0 / 48000 + 0.001);

    // Lossy, but the colours are close: picture 3 in frame 5.
    std::vector<std::vector<std::uint8_t>> frames = media::decode_frames(dir / "run.mp4", {5});
    ASSERT_EQ(frames.size(), 1u);
    std::vector<std::uint8_t> expected = expected_rgb(picture_at(frame_time(5, true)), size);
    // Four points on row 120, the middle of the 240 rows, each at the centre of an 80-pixel
    // quarter of the width. For x = 40 the red byte is at (120 * 320 + 40) * 3 = 115320. Each
    // component may be off by 8 of 255.
    for (int x : {40, 120, 200, 280}) {
        for (int k = 0; k < 3; ++k) {
            std::size_t i = (120 * static_cast<std::size_t>(size.width) + x) * 3 + k;
            EXPECT_NEAR(frames[0][i], expected[i], 8) << "x " << x << " component " << k;
        }
    }
}

TEST(Video, LosslessFilesAtNativeSizeKeepEveryPictureAndTheSound)
{
    struct Case {
        const char* file;
        const char* video_codec;
        const char* audio_codec;
        unsigned segment_frames;  // 0: the default
    };
    // Segments of three frames put key frames and segment joins inside the
    // short run, and the workers finish them out of order.
    const Case cases[] = {
        {"run.avi", "zmbv", "pcm_s16le", 0},
        {"cut.avi", "zmbv", "pcm_s16le", 3},
        {"run.mkv", "png", "flac", 0},
        {"cut.mkv", "png", "flac", 3},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so no recording meets the files of another.
        TempDir dir;
        app::VideoSettings video;
        video.segment_frames = c.segment_frames;
        video.jobs = 3;
        Recorded r = record(dir / c.file, video);
        media::Video info = media::read_video(dir / c.file);
        ASSERT_TRUE(info.error.empty()) << c.file << ": " << info.error;
        ASSERT_EQ(info.streams.size(), 2u) << c.file;
        EXPECT_EQ(info.streams[0].codec, c.video_codec) << c.file;
        EXPECT_EQ(info.streams[0].width, 320) << c.file;
        EXPECT_EQ(info.streams[0].height, 200) << c.file;
        // Pixels are 5:6, narrower than tall, which makes 320 x 200 fill a 4:3 screen: 320 * 5 to
        // 200 * 6 is 1600 to 1200.
        EXPECT_EQ(info.streams[0].aspect_num * 6, info.streams[0].aspect_den * 5) << c.file;
        EXPECT_EQ(info.streams[1].codec, c.audio_codec) << c.file;
        EXPECT_EQ(static_cast<unsigned>(info.streams[1].sample_rate), r.card_rate) << c.file;

        int count = frames_before(r.end, true);
        EXPECT_EQ(info.streams[0].packets, count) << c.file;
        media::FrameReader reader(dir / c.file);
        std::vector<std::uint8_t> rgb;
        int n = 0;
        while (reader.next(rgb)) {
            int picture = picture_at(frame_time(n, true));
            EXPECT_TRUE(rgb == native_rgb(picture)) << c.file << ": frame " << n << " should show " << picture;
            ++n;
        }
        // The loop above checks only the frames the reader delivers, so without this a file whose
        // decoding stops early would still pass.
        EXPECT_EQ(n, count) << c.file;
        EXPECT_EQ(media::decode_audio(dir / c.file), r.card_output) << c.file;
    }
}

// Each row of the containers' table records with its own codecs: at the
// default size, and at another where the row lets the size change.
TEST(Video, EveryContainerRowRecordsWithItsCodecs)
{
    // Maps the app's codec values to the names the media reader reports. With no default case, a
    // value not listed falls through to the empty string.
    auto video_name = [](app::VideoCodec codec) {
        switch (codec) {
        case app::VideoCodec::h264:
            return "h264";
        case app::VideoCodec::zmbv:
            return "zmbv";
        case app::VideoCodec::png:
            return "png";
        case app::VideoCodec::ffv1:
            return "ffv1";
        }
        return "";
    };
    auto sound_name = [](app::SoundCodec codec) {
        switch (codec) {
        case app::SoundCodec::aac:
            return "aac";
        case app::SoundCodec::pcm:
            return "pcm_s16le";
        case app::SoundCodec::flac:
            return "flac";
        }
        return "";
    };
    for (const app::VideoContainerRow& row : app::video_containers()) {
        // The empty entry leaves the size unset, so the row's default size and main codec apply;
        // the explicit 480 x 360 calls for the row's resized codec. Rows with a fixed size get
        // only the first.
        std::vector<std::optional<app::Size>> sizes = {std::nullopt};
        if (!row.fixed_size) {
            sizes.push_back(app::Size{480, 360});
        }
        for (const std::optional<app::Size>& size : sizes) {
            SCOPED_TRACE(std::string(row.extension) + (size ? " resized" : ""));
            TempDir dir;
            const std::filesystem::path file = dir / (std::string("run") + row.extension);
            app::VideoSettings video;
            video.size = size;
            record(file, video, 3);
            media::Video info = media::read_video(file);
            ASSERT_TRUE(info.error.empty()) << info.error;
            ASSERT_EQ(info.streams.size(), 2u);
            EXPECT_EQ(info.streams[0].codec, video_name(size ? row.resized_codec : row.codec));
            const app::Size frame = size.value_or(row.default_size);
            EXPECT_EQ(info.streams[0].width, frame.width);
            EXPECT_EQ(info.streams[0].height, frame.height);
            EXPECT_EQ(info.streams[1].codec, sound_name(row.sound));
        }
    }
}

// The one-worker file is the reference, and the files made with two and five workers must equal it
// byte for byte. This covers the container's own bytes as well as the streams, so nothing that
// varies between runs may be written into a file.
TEST(Video, TheBytesDoNotDependOnTheNumberOfWorkers)
{
    for (const char* name : {"run.mp4", "run.avi", "run.mkv"}) {
        std::vector<std::uint8_t> first;
        for (unsigned jobs : {1u, 2u, 5u}) {
            TempDir dir;
            app::VideoSettings video;
            video.segment_frames = 4;
            video.jobs = jobs;
            record(dir / name, video);
            std::vector<std::uint8_t> bytes = media::file_bytes(dir / name);
            // Also guarantees that `first` is filled by the first pass; left empty, it would be
            // replaced by the next file instead of being compared with it.
            ASSERT_GT(bytes.size(), 1000u) << name;
            if (first.empty()) {
                first = bytes;
            } else {
                EXPECT_TRUE(bytes == first) << name << " with " << jobs << " workers";
            }
        }
    }
}

TEST(Video, PicturesBeforeTheSoundStartsWaitBeyondTheBoundOfFramesInFlight)
{
    // The program never hooks the timer, so the sound's rate settles only
    // after a second of virtual time: 70 pictures, more than one worker
    // with segments of three frames keeps in flight.
    TempDir dir;
    app::VideoSettings video;
    video.segment_frames = 3;
    video.jobs = 1;
    // At about 14.27 ms a refresh, 120 pictures last some 1.7 s, well past the second in which the
    // sound's rate is still open. Pictures are thus recorded both before and after the sound
    // starts.
    const int pictures = 120;
    Recorded r = record(dir / "run.mkv", video, pictures);
    media::Video info = media::read_video(dir / "run.mkv");
    ASSERT_TRUE(info.error.empty()) << info.error;
    ASSERT_EQ(info.streams.size(), 2u);
    EXPECT_EQ(info.streams[0].packets, frames_before(r.end, true));
    // There are more frames than pictures because the text screen and the empty mode 13h screen
    // come before picture 0. A recording that dropped the waiting pictures would fall short.
    EXPECT_GT(info.streams[0].packets, pictures);
}

}  // namespace
