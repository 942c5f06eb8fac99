// The video containers a recording can be written in, one row each, and the
// settings of a recording. The command line, the help and the recorder
// module all read this table, so a new container is a new row (and, for a
// codec the recorder does not have yet, its mapping there). It names no
// type of the encoding library: codecs are named here, and the recorder
// turns each into its encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/run/clock.h"
#include "app/view/scaler.h"

namespace app {

enum class VideoContainer { mp4, avi, mkv };

// How a video frame is coded, named by codec.
enum class VideoCodec {
    h264,  // 4:2:0 YUV (BT.709, limited range), lossy at a rate factor
    zmbv,  // the indexed picture and its palette, lossless
    png,   // the indexed picture as PNG palette images, lossless
    ffv1,  // 0RGB of the scaled picture, lossless
};

enum class SoundCodec {
    aac,   // at 48 kHz
    pcm,   // 16-bit at the card's own rate
    flac,  // 16-bit at the card's own rate
};

// The shape of a frame's pixels. `vga` frames repeat each VGA pixel by
// whole factors (or hold the indices themselves) and show the picture at
// 4:3 through the stream's pixel aspect; `square` frames hold the picture
// scaled to 4:3 in square pixels.
enum class PixelAspect { vga, square };

struct VideoContainerRow {
    VideoContainer container;
    const char* extension;  // lower case, with the dot
    const char* muxer;      // the recorder's name of the file format
    // Options of the file format, "name=value" joined by ':'.
    const char* muxer_options;
    const char* help;  // what the file holds, for the help and the messages
    // The frame size without --video-size; `fixed_size`: the only one.
    Size default_size;
    bool fixed_size;
    // At the default size with no panel beside the picture.
    VideoCodec codec;
    // At another size or with the sync view's panel beside the picture.
    VideoCodec resized_codec;
    // The shape of the pixels of a resized frame at whole factors of the
    // VGA picture (a frame with a panel is always `square`).
    PixelAspect resized_aspect;
    // The codec's own options, "name=value" joined by ':', for `codec` and
    // for `resized_codec`.
    const char* codec_options;
    const char* resized_codec_options;
    SoundCodec sound;
    bool rate_factor;  // --quality applies (a lossy codec)
    // Written front to back, never going back, so it can go to a pipe, a
    // terminal or standard output.
    bool streams;
    bool sync_view;  // the sync view may go beside the picture
};

std::span<const VideoContainerRow> video_containers();
const VideoContainerRow& container_row(VideoContainer container);

// The row `file` names by its extension (any case); "-" and the names of
// open descriptors (/dev/stdout) take the first container that streams.
// Empty for an extension no row has.
const VideoContainerRow* video_container_row(const std::filesystem::path& file);
// The containers as the help and the messages name them: ".mp4 (...), ...".
std::string video_container_list();
// The extensions of the containers whose row has `flag` (streams,
// rate_factor, ...), as ".x or .y".
std::string container_extensions(bool VideoContainerRow::*flag);
// "320x200".
std::string size_text(Size size);

enum class FrameRate {
    native,  // one video frame per VGA refresh (machine::VGA_REFRESH_HZ)
    sixty,
};

// The video's frames per second: `num` / `den`.
machine::Fraction frame_rate(FrameRate fps);
// Start time of video frame n, counted from the video's first.
machine::Picoseconds video_frame_time(std::uint64_t n, FrameRate fps);
// The VGA's refresh rate as the help writes it: "70.086".
std::string refresh_rate_text();

inline constexpr int DEFAULT_QUALITY = 8;
// The most worker threads a recording takes. Each holds an encoder and about
// one segment of frames in flight; ten run the default capture at over 20
// times real time in about 215 MB, twelve were only 15% faster, in about
// 240 MB.
inline constexpr unsigned MAX_VIDEO_JOBS = 10;
// Without a number of workers, the recording takes no more than keep the
// whole capture within this many MB.
inline constexpr unsigned VIDEO_MEMORY_MB = 256;
inline constexpr int MAX_QUALITY = 51;
// The largest frame --video-size takes, and the smallest side.
inline constexpr Size MAX_VIDEO_SIZE{7680, 4320};
inline constexpr int MIN_VIDEO_SIDE = 16;

struct VideoSettings {
    // The container, looked up once from the file's name (video_container_row).
    const VideoContainerRow* container = nullptr;
    // Empty: the container's default size.
    std::optional<Size> size;
    FrameRate fps = FrameRate::native;
    // Worker threads, at most MAX_VIDEO_JOBS; 0 takes one per processor the process
    // may run on, as many as keep the capture within VIDEO_MEMORY_MB.
    unsigned jobs = 0;
    // The rate factor of a lossy codec (0 best .. 51 smallest); empty
    // takes the default.
    std::optional<int> quality;
    // Frames per segment; 0 takes the default. The layout fixes the bytes.
    unsigned segment_frames = 0;
    // Columns at the right of each frame for a panel beside the picture (the
    // picture takes the rest of the frame); 0 for none. Each frame's panel
    // comes as `panel_source` pixels, enlarged to the columns by the
    // nearest pixel. Only in a container whose row allows the sync view.
    int panel_width = 0;
    Size panel_source;
    // An open descriptor to write to instead of the file, front to back
    // and never going back (a pipe, a terminal, standard output); -1 for
    // none. Only a container that streams; the writer does not close it.
    int descriptor = -1;
};

// The frame size a recording in `row` gets with `settings`.
Size video_frame_size(const VideoContainerRow& row, const VideoSettings& settings);

}  // namespace app
