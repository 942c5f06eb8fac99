// The run as a video file with sound, through FFmpeg's libraries.
// The container, its codecs and their options come from the container's
// row (app/outputs/containers.h); here each codec becomes its encoder.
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

#include "app/outputs/recorder_module.h"
#include "app/run/audio.h"
#include "app/run/picture.h"
#include "app/view/scaler.h"

namespace app {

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

}  // namespace app
