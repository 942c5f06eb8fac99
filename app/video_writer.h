// The run as a video file with sound, through FFmpeg's libraries.
//  .mp4: H.264 (x264) in 4:2:0 and AAC at 48 kHz;
//  .mkv: FFV1 (lossless RGB) and FLAC at the card's own rate (lossless).
// Output is the same byte for byte from run to run: the encoders run with a
// fixed thread count and bit-exact flags, and the containers carry no dates
// or random identifiers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/audio.h"
#include "app/picture.h"
#include "app/scaler.h"

namespace app {

enum class FrameRate {
    native,  // one video frame per VGA refresh, 70.086 Hz
    sixty,
};

struct VideoSettings {
    Size size{1600, 1200};
    FrameRate fps = FrameRate::native;
    // Columns at the right of each frame for a panel beside the picture
    // (the picture takes the rest); 0 for none.
    int panel_width = 0;
};

// Whether `file` names a container this writer makes (.mp4 or .mkv).
bool is_video_file_name(const std::filesystem::path& file);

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
    // The same with the panel beside it: `panel` holds `source` 0x00RRGGBB
    // pixels, enlarged to the panel's columns by the nearest pixel.
    void add_frame(const Picture& picture, const std::vector<std::uint32_t>& panel, Size source);
    // Flushes the encoders and completes the file. Throws Failure.
    void finish();

    std::uint64_t frames_written() const { return frames_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t frames_ = 0;
};

} // namespace app
