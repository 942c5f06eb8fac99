// What the recorder module takes and gives: a video file opened from a
// container's settings, fed pictures and sound, and the module's table.
// Shared by the module (app/recorder/) and the program that loads it, so
// that nothing includes the recorder's own headers. The table names no type
// of FFmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/outputs/containers.h"
#include "app/run/audio.h"
#include "app/run/picture.h"

namespace app {

// How far a recording has got, for a progress display.
struct VideoProgress {
    std::uint64_t frames_added = 0;
    std::uint64_t frames_encoded = 0;  // by all workers together
    std::uint64_t bytes_written = 0;   // the file so far
};

// A video being written: pictures at the settings' frame rate, sound as
// an audio sink.
class VideoOutput : public AudioSink {
public:
    // The next video frame. Throws Failure.
    virtual void add_frame(const Picture& picture) = 0;
    // The same with the panel beside it (see VideoSettings::panel_width).
    virtual void add_frame(const Picture& picture, const std::vector<std::uint32_t>& panel) = 0;
    // Waits for the encoders and completes the file, calling `waiting` a
    // few times a second meanwhile. Throws Failure.
    virtual void finish(const std::function<void()>& waiting) = 0;
    virtual std::uint64_t frames_written() const = 0;
    // How far the encoders have got, for the progress bar.
    virtual VideoProgress progress() const = 0;
};

struct RecorderModule {
    // Raised when the table, or what it takes, changes.
    static constexpr std::uint32_t VERSION = 5;
    std::uint32_t version;
    std::unique_ptr<VideoOutput> (*open)(const std::filesystem::path& file, const std::filesystem::path& shown,
                                         const VideoSettings& settings);
};

// The recorder module, loaded on first use (app/modules/): throws Failure
// (one line naming the module and what is missing) when it or a library it
// needs cannot be loaded.
const RecorderModule& recorder_module();

}  // namespace app

// The recorder module's one exported entry point.
extern "C" const app::RecorderModule* zantofluxer_recorder_module();
