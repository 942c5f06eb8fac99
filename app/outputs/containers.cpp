#include "app/outputs/containers.h"

#include <array>
#include <cstdio>

#include "app/outputs/output_file.h"

namespace app {

namespace {

// x264: the rotozoomer turns the picture every refresh and interleaves two
// pictures in a checkerboard, so hardly anything is predictable from the
// frame before and every frame costs nearly what a key frame does. At
// 640 x 400 "veryfast" with rate factor 8 keeps the picture close to its
// format's ceiling: against "superfast" at rate factor 8 it made the run
// 18% smaller (230 MB against 279 MB) at about the same similarity to the
// exact frames, for about 16% more processor time. No B-frames (bf): on
// this picture they save nothing (0.1% larger without) and each one keeps
// another frame in the encoder. No macroblock tree either: it needs frames
// looked ahead (about 90 MB more with ten workers) and only moves bits
// between frames.
constexpr const char* H264_OPTIONS = "preset=veryfast:bf=0:mbtree=0";
// ZMBV: motion search of one pixel and zlib level 6, as measured for size
// against speed on the rotozoomer's near-noise texture.
constexpr const char* ZMBV_OPTIONS = "me_range=1:compression_level=6";
// PNG palette frames with the encoder's default of no row filter: on the
// indexed picture every filter made the file 7% (sub) to 110% (up)
// larger, and zlib level 9 saved 0.1% at 2.6 times the time.
constexpr const char* PNG_OPTIONS = "";
// FFV1 version 3 with a checksum per slice and the range coder.
constexpr const char* FFV1_OPTIONS = "level=3:slicecrc=1:coder=1";

constexpr Size VGA{SCREEN_W, SCREEN_H};

// The 640 x 400 default of .mp4 makes each VGA pixel a 2 x 2 block, so
// every 4:2:0 colour sample covers exactly one VGA pixel.
constexpr std::array<VideoContainerRow, 3> ROWS{{
    {.container = VideoContainer::mp4,
     .extension = ".mp4",
     .muxer = "mp4",
     .muxer_options = "movflags=+faststart",  // the index first, for players that stream it
     .help = "H.264 and AAC, for sharing",
     .default_size = {2 * SCREEN_W, 2 * SCREEN_H},
     .fixed_size = false,
     .codec = VideoCodec::h264,
     .resized_codec = VideoCodec::h264,
     .resized_aspect = PixelAspect::vga,
     .codec_options = H264_OPTIONS,
     .resized_codec_options = H264_OPTIONS,
     .sound = SoundCodec::aac,
     .rate_factor = true,
     .streams = false,
     .sync_view = true},
    {.container = VideoContainer::avi,
     .extension = ".avi",
     .muxer = "avi",
     .muxer_options = "",
     .help = "ZMBV and PCM, lossless at 320x200",
     .default_size = VGA,
     .fixed_size = true,
     .codec = VideoCodec::zmbv,
     .resized_codec = VideoCodec::zmbv,
     .resized_aspect = PixelAspect::vga,
     .codec_options = ZMBV_OPTIONS,
     .resized_codec_options = ZMBV_OPTIONS,
     .sound = SoundCodec::pcm,
     .rate_factor = false,
     .streams = false,
     .sync_view = false},  // its frames are the picture's own indices
    {.container = VideoContainer::mkv,
     .extension = ".mkv",
     .muxer = "matroska",
     .muxer_options = "",
     .help = "PNG or FFV1 and FLAC, lossless",
     .default_size = VGA,
     .fixed_size = false,
     .codec = VideoCodec::png,
     .resized_codec = VideoCodec::ffv1,
     .resized_aspect = PixelAspect::square,
     .codec_options = PNG_OPTIONS,
     .resized_codec_options = FFV1_OPTIONS,
     .sound = SoundCodec::flac,
     .rate_factor = false,
     .streams = true,
     .sync_view = true},
}};

}  // namespace

std::span<const VideoContainerRow> video_containers() { return ROWS; }

const VideoContainerRow& container_row(VideoContainer container)
{
    for (const VideoContainerRow& row : ROWS) {
        if (row.container == container) {
            return row;
        }
    }
    return ROWS.front();
}

const VideoContainerRow* video_container_row(const std::filesystem::path& file)
{
    const bool descriptor = named_descriptor(file) >= 0;
    const std::string ext = lower_extension(file);
    for (const VideoContainerRow& row : ROWS) {
        if (descriptor ? row.streams : ext == row.extension) {
            return &row;
        }
    }
    return nullptr;
}

std::string video_container_list()
{
    std::string text;
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        text += i == 0 ? "" : i + 1 == ROWS.size() ? " or " : ", ";
        text += std::string(ROWS[i].extension) + " (" + ROWS[i].help + ")";
    }
    return text;
}

std::string container_extensions(bool VideoContainerRow::*flag)
{
    std::string text;
    for (const VideoContainerRow& row : ROWS) {
        if (row.*flag) {
            text += (text.empty() ? "" : " or ") + std::string(row.extension);
        }
    }
    return text;
}

std::string size_text(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

Size video_frame_size(const VideoContainerRow& row, const VideoSettings& settings)
{
    return settings.size.value_or(row.default_size);
}

machine::Fraction frame_rate(FrameRate fps)
{
    return fps == FrameRate::native ? machine::VGA_REFRESH_HZ : machine::Fraction{60, 1};
}

machine::Picoseconds video_frame_time(std::uint64_t n, FrameRate fps)
{
    const machine::Fraction rate = frame_rate(fps);
    return static_cast<machine::Picoseconds>(static_cast<unsigned __int128>(n) * rate.den * machine::PS_PER_SECOND /
                                             rate.num);
}

std::string refresh_rate_text()
{
    const machine::Fraction rate = machine::VGA_REFRESH_HZ;
    const std::uint64_t milli = (rate.num * 1000 + rate.den / 2) / rate.den;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(milli / 1000),
                  static_cast<unsigned long long>(milli % 1000));
    return text;
}

}  // namespace app
