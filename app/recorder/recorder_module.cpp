// The recorder module's entry point: video files through FFmpeg's libraries.
#include "app/outputs/recorder_module.h"
#include "app/recorder/video_writer.h"

namespace {

// Puts VideoWriter behind the VideoOutput interface, so that callers need only the virtual
// functions and not the writer's own type. Each call is passed on unchanged.
class Recorder final : public app::VideoOutput {
public:
    Recorder(const std::filesystem::path& file, const std::filesystem::path& shown, const app::VideoSettings& settings)
        : writer_(file, shown, settings)
    {}
    void start(unsigned rate) override { writer_.start(rate); }
    void write(const std::int16_t* frames, std::size_t count) override { writer_.write(frames, count); }
    void add_frame(const app::Picture& picture) override { writer_.add_frame(picture); }
    void add_frame(const app::Picture& picture, const std::vector<std::uint32_t>& panel) override
    {
        writer_.add_frame(picture, panel);
    }
    void finish(const std::function<void()>& waiting) override { writer_.finish(waiting); }
    std::uint64_t frames_written() const override { return writer_.frames_written(); }
    app::VideoProgress progress() const override { return writer_.progress(); }

private:
    app::VideoWriter writer_;
};

std::unique_ptr<app::VideoOutput> open(const std::filesystem::path& file, const std::filesystem::path& shown,
                                       const app::VideoSettings& settings)
{
    return std::make_unique<Recorder>(file, shown, settings);
}

// Has static storage, so the pointer handed out below stays good for as long as the module is
// loaded. The version goes with it for the loader to compare.
constexpr app::RecorderModule TABLE{app::RecorderModule::VERSION, open};

}  // namespace

// C linkage keeps the name unmangled for a lookup by name, and default visibility exports it even
// when other symbols are hidden.
extern "C" __attribute__((visibility("default"))) const app::RecorderModule* zantofluxer_recorder_module()
{
    return &TABLE;
}
