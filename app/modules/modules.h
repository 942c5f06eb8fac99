// The parts of the program that need large host libraries live in modules
// loaded at run time, so that the modes that never use them (the headless
// run and its files, --version) start without loading those libraries:
//  the window (SDL2): zantofluxer-window.so (.dll on Windows),
//  the recorder (FFmpeg): zantofluxer-recorder.so (.dll on Windows).
// Each module is found next to the executable or, installed, in the
// program's library folder (see module_folders()), and resolves the program's own
// code (the session, the machine, the demo's records) against the
// executable, so that there is only one copy of the demo in the process. A
// program that has the module's code linked in (the tests) uses that copy.
// The tables below name no type of those libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/audio.h"
#include "app/run/picture.h"
#include "app/run/session.h"
#include "app/recorder/video_writer.h"
#include "app/frontend/window_module.h"

namespace app {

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

// Raised when the recorder changes what its table holds.
inline constexpr std::uint32_t MODULE_TABLE_VERSION = 4;

struct RecorderModule {
    static constexpr std::uint32_t VERSION = MODULE_TABLE_VERSION;
    std::uint32_t version;
    std::unique_ptr<VideoOutput> (*open)(const std::filesystem::path& file, const std::filesystem::path& shown,
                                         const VideoSettings& settings);
};

// The modules, loaded on first use. Throw Failure (one line naming the
// module and what is missing) when a module or a library it needs cannot be
// loaded.
const WindowModule& window_module();
const RecorderModule& recorder_module();

// The folders the modules are looked for in, first to last: the
// executable's own (the build tree), then the installed layout's module
// folder, relative to the executable.
std::vector<std::filesystem::path> module_folders();

// The folder the running program's executable is in. Throws Failure.
std::filesystem::path program_folder();

// Each module and the file it is loaded from, for --version.
struct ModuleFile {
    const char* name;  // "window"
    std::optional<std::filesystem::path> path;  // none where no folder has it
    bool built_in;  // its code is linked into this program (the tests)
};

// The folders of module_folders() as a module's message names them:
// "A, B".
std::string looked_for();
std::vector<ModuleFile> module_files();

} // namespace app

// Each module's one exported entry point.
extern "C" {
const app::RecorderModule* zantofluxer_recorder_module();
}
