// The run as a video file with sound, through FFmpeg's libraries.
//  .mp4: H.264 (x264) in 4:2:0 and AAC at 48 kHz, by default 640 x 400 (each
//        VGA pixel a 2 x 2 block, shown at 4:3 through the stream's pixel
//        aspect);
//  .avi: ZMBV from the indexed pictures and their palettes at 320 x 200, with
//        the card's output as 16-bit PCM (the lossless archive);
//  .mkv: PNG palette pictures at 320 x 200 (or FFV1 RGB at another size) and
//        FLAC at the card's own rate (lossless).
// The video is cut into segments of a fixed number of frames, each starting
// with a key frame and encoded on its own worker thread; the segments are
// joined in order with one sound track encoded once for the whole run.
// Output is the same byte for byte from run to run and for any number of
// workers: the segment layout is fixed, each encoder runs single-threaded
// with bit-exact flags, and the containers carry no dates or random
// identifiers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/run/audio.h"
#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

enum class FrameRate {
    native,  // one video frame per VGA refresh, 70.086 Hz
    sixty,
};

struct VideoSettings {
    // Empty: the container's own size (640 x 400 for .mp4, 320 x 200 for the
    // lossless files).
    std::optional<Size> size;
    FrameRate fps = FrameRate::native;
    // Worker threads, at most ten; 0 takes one per processor the process
    // may run on, as many as keep the capture within 256 MB.
    unsigned jobs = 0;
    // The H.264 rate factor (0 best .. 51 smallest); empty takes the default.
    std::optional<int> quality;
    // Frames per segment; 0 takes the default. The layout fixes the bytes.
    unsigned segment_frames = 0;
    // Columns at the right of each frame for a panel beside the picture (the
    // picture takes the rest of the frame); 0 for none. Each frame's panel
    // comes as `panel_source` pixels, enlarged to the columns by the
    // nearest pixel. Not with .avi, whose frames are the picture's indices.
    int panel_width = 0;
    Size panel_source;
    // An open descriptor to write to instead of the file, front to back
    // and never going back (a pipe, a terminal, standard output); -1 for
    // none. Only Matroska can be written so; the writer does not close it.
    int descriptor = -1;
};

inline constexpr int DEFAULT_QUALITY = 8;
inline constexpr int MAX_QUALITY = 51;

enum class VideoContainer { mp4, avi, mkv };

// The container `file` names by its extension (.mp4, .avi or .mkv); "-"
// and the names of open descriptors (/dev/stdout) take .mkv.
std::optional<VideoContainer> video_container(const std::filesystem::path& file);
// Whether `file` names a container this writer makes.
bool is_video_file_name(const std::filesystem::path& file);
// The frame size a recording to `file` gets with `settings`.
Size video_frame_size(const std::filesystem::path& file, const VideoSettings& settings);

// How far a recording has got, for a progress display.
struct VideoProgress {
    std::uint64_t frames_added = 0;
    std::uint64_t frames_encoded = 0;  // by all workers together
    std::uint64_t bytes_written = 0;   // the file so far
};

class VideoWriter final : public AudioSink {
public:
    // Writes to `file` (an OutputFile's temporary name); the container
    // follows `shown`'s extension, which messages also use.
    VideoWriter(std::filesystem::path file, std::filesystem::path shown, VideoSettings settings);
    ~VideoWriter() override;

    // The container is opened once the sound's rate is known; pictures
    // added before that wait.
    void start(unsigned rate) override;
    void write(const std::int16_t* frames, std::size_t count) override;

    // The next video frame, at the settings' frame rate. Throws Failure.
    void add_frame(const Picture& picture);
    // The same with the panel beside it (0x00RRGGBB, `panel_source` large).
    void add_frame(const Picture& picture, const std::vector<std::uint32_t>& panel);
    // Waits for the workers and completes the file, calling `waiting` a few
    // times a second meanwhile. Throws Failure.
    void finish(const std::function<void()>& waiting = {});

    std::uint64_t frames_written() const { return frames_; }
    VideoProgress progress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t frames_ = 0;
};

} // namespace app
