// A video of the run with sound (--record), written by the recorder module
// in the container its file's name gives.
#include <string>
#include <system_error>

#include "app/error.h"
#include "app/os/text.h"
#include "app/outputs/capture.h"
#include "app/outputs/option_values.h"
#include "app/outputs/output_file.h"
#include "app/outputs/recorder_module.h"
#include "app/view/hud.h"

namespace app {

// A const object at namespace scope is private to its file by default; this declaration gives it
// external linkage, and lets `take` store its address before the definition at the end.
extern const OutputKind VIDEO_OUTPUT;

namespace {

// The picture's part of a video frame with the sync view, unless sized.
constexpr Size HUD_VIDEO_SIZE{640, 480};

// One recording. Sound goes straight to the recorder's sink, pictures go in through serve at the
// video's own frame rate, and finish completes the file. Both the output file and the options are
// held by reference, so they must outlive this object.
class Video final : public RunOutput {
public:
    Video(OutputFile& file, const CaptureOptions& options, machine::Picoseconds start)
        : file_(file), options_(options), start_(start)
    {
        // A copy, because the panel widens the size below and the shared options must keep what
        // the command line asked for.
        VideoSettings video = options_.video;
        // -1 means the recorder writes to the temporary file by name; an output that cannot seek
        // is written through its open descriptor instead.
        video.descriptor = file.seekable() ? -1 : file.descriptor();
        if (options_.hud != nullptr) {
            // The sync view goes beside the picture: the frame widens.
            const Size picture = video.size.value_or(HUD_VIDEO_SIZE);
            // The panel is as wide as the sync view comes out at the picture's height. With no
            // size given the picture is 640x480 and the frame is 640 + hud_width(480) wide and
            // still 480 high.
            video.panel_width = hud_width(picture.height);
            video.panel_source = Size{HUD_W, HUD_H};
            video.size = Size{picture.width + video.panel_width, picture.height};
        }
        video_ = recorder_module().open(file.temporary(), file.path(), video);
    }

    AudioSink* sound() override { return video_.get(); }
    bool wants(const machine::VideoFrame&) const override { return true; }
    bool paced() const override { return true; }

    // Video frames start before `time`; the last one starts before the end
    // of the run.
    void serve(const ShownPicture& shown, machine::Picoseconds time, bool) override
    {
        // Frame n is due video_frame_time(n) after start_. The loop catches up with `time`, so a
        // picture is repeated when several frames fall due and left out when none does. With
        // frames due at 0, 10 and 20, a call for time 15 adds the first two; a call for time 20
        // then adds nothing, as the comparison is strict.
        while (start_ + video_frame_time(frames_, options_.video.fps) < time) {
            if (options_.hud != nullptr) {
                video_->add_frame(shown.picture, render_hud(shown.hud, shown.picture.dac));
            } else {
                video_->add_frame(shown.picture);
            }
            ++frames_;
        }
    }

    // The frames the workers have encoded, which trail the machine; once
    // complete, the whole file.
    std::optional<OutputProgress> progress() const override
    {
        // After finish the byte count comes from bytes_, not from the writer's running count.
        if (finished_) {
            return OutputProgress{video_frame_time(video_->progress().frames_encoded, options_.video.fps), bytes_};
        }
        const VideoProgress p = video_->progress();
        return OutputProgress{video_frame_time(p.frames_encoded, options_.video.fps), p.bytes_written};
    }

    void finish(const RunEnd&, const std::function<void()>& waiting) override
    {
        // The writer must finish before the size is taken, or the count would miss what it still
        // has to write. `waiting` is passed on for it to call.
        video_->finish(waiting);
        std::error_code error;
        bytes_ =
            file_.seekable() ? std::filesystem::file_size(file_.temporary(), error) : video_->progress().bytes_written;
        finished_ = true;
    }

private:
    OutputFile& file_;
    // Read again for each frame's rate and sync view, so it has to stay unchanged during the run.
    const CaptureOptions& options_;
    machine::Picoseconds start_;
    std::unique_ptr<VideoOutput> video_;
    // Frames handed to the recorder so far, which is also the index of the next one.
    std::uint64_t frames_ = 0;
    std::uint64_t bytes_ = 0;
    bool finished_ = false;
};

std::string help()
{
    return "Record the run as a video with sound in FILE" + video_container_list() + "; - writes " +
           container_extensions(&VideoContainerRow::streams) + " to standard output";
}

// The sizes each container takes.
std::string size_help()
{
    // Joins one phrase for each container row, such as "320x200 only for .abc, 640x400 for .xyz"
    // for a row of fixed size and one that can be resized.
    std::string text;
    for (const VideoContainerRow& row : video_containers()) {
        text += (text.empty() ? "" : ", ") + size_text(row.default_size) + (row.fixed_size ? " only" : "") + " for " +
                row.extension;
    }
    return "The video's frame size, even numbers (default " + text + ")";
}

std::string quality_help()
{
    return "The rate factor of " + container_extensions(&VideoContainerRow::rate_factor) + ": 0 (best) to " +
           std::to_string(MAX_QUALITY) + " (smallest), default " + std::to_string(DEFAULT_QUALITY);
}

std::string jobs_help()
{
    return "Encode the video on N threads, at most " + std::to_string(MAX_VIDEO_JOBS) +
           " (default: one per core, as many as fit " + std::to_string(VIDEO_MEMORY_MB) + " MB)";
}

std::string fps_help() { return "The video's frame rate: native (" + refresh_rate_text() + " Hz, default) or 60"; }

// The names here must match the words that `take` looks up, or a listed option would have no
// effect.
const OutputSetting SETTINGS[] = {
    {"--video-size", "WxH", size_help},
    {"--quality", "N", quality_help},
    {"--jobs", "N", jobs_help},
    {"--fps", "native|60", fps_help},
};

// Sets the frame size from WxH text or throws, leaving `video` as it was. A row of fixed size
// still accepts its own size: one kept at 320x200 takes "320x200" and refuses "640x400".
void take_size(const std::string& text, const VideoContainerRow& row, VideoSettings& video)
{
    const std::optional<Size> size = parse_size(text, MAX_VIDEO_SIZE.width, MAX_VIDEO_SIZE.height);
    // The sides must be even because 4:2:0 video has one colour sample for each 2 x 2 pixels. The
    // test for a failed parse comes first, since the others read the parsed size.
    if (!size || size->width % 2 != 0 || size->height % 2 != 0 || size->width < MIN_VIDEO_SIDE ||
        size->height < MIN_VIDEO_SIDE) {
        throw Failure("--video-size: expected WxH with even sides from " + size_text({MIN_VIDEO_SIDE, MIN_VIDEO_SIDE}) +
                      " to " + size_text(MAX_VIDEO_SIZE) + ", got \"" + text + "\"");
    }
    if (row.fixed_size && *size != row.default_size) {
        throw Failure(std::string("--video-size: ") + row.extension + " keeps the picture at " +
                      size_text(row.default_size) + ", got \"" + text + "\"");
    }
    video.size = *size;
}

// The container comes from the file's name, once; the rest of the
// recording's options must suit that container's row.
void take(const std::string& value, const OutputWords& words, CaptureOptions& options)
{
    const VideoContainerRow* row = video_container_row(value);
    if (row == nullptr) {
        throw Failure("--record: the file must end in " + video_container_list() + ", or be - for " +
                      container_extensions(&VideoContainerRow::streams) + " on standard output, got \"" + value + "\"");
    }
    // Checked before the output is added to the list, as this depends only on the row and on
    // whether the sync view was asked for.
    if (words.hud && !row->sync_view) {
        throw Failure(std::string("--hud: the sync view does not go in ") + row->extension + " videos; use " +
                      container_extensions(&VideoContainerRow::sync_view));
    }
    options.outputs.push_back({&VIDEO_OUTPUT, os::utf8_path(value)});
    VideoSettings& video = options.video;
    // `open` reads the row from here instead of looking the name up again, so the row must outlive
    // the options.
    video.container = row;
    if (words.has("--video-size")) {
        take_size(words.value("--video-size"), *row, video);
    }
    if (words.has("--quality")) {
        if (!row->rate_factor) {
            throw Failure(std::string("--quality: ") + row->extension + " is lossless; the rate factor is for " +
                          container_extensions(&VideoContainerRow::rate_factor));
        }
        const std::optional<unsigned> quality = parse_whole_number(words.value("--quality"), MAX_QUALITY);
        if (!quality) {
            throw Failure("--quality: expected a whole number from 0 to " + std::to_string(MAX_QUALITY) + ", got \"" +
                          words.value("--quality") + "\"");
        }
        video.quality = static_cast<int>(*quality);
    }
    if (words.has("--jobs")) {
        const std::optional<unsigned> jobs = parse_whole_number(words.value("--jobs"), MAX_VIDEO_JOBS);
        // The parser's upper bound does not rule out 0, so that is refused here. Without --jobs
        // the setting keeps its default.
        if (!jobs || *jobs == 0) {
            throw Failure("--jobs: expected a whole number from 1 to " + std::to_string(MAX_VIDEO_JOBS) + ", got \"" +
                          words.value("--jobs") + "\"");
        }
        video.jobs = *jobs;
    }
    // Read without asking whether the option was given: an empty value matches none of the
    // branches and leaves video.fps as it was.
    const std::string& fps = words.value("--fps");
    if (fps == "native") {
        video.fps = FrameRate::native;
    } else if (fps == "60") {
        video.fps = FrameRate::sixty;
    } else if (!fps.empty()) {
        throw Failure("--fps: expected native or 60, got \"" + fps + "\"");
    }
}

// Needs the container that `take` stored, which it dereferences without a check. The OutputFile
// made for the test is a temporary; the one the recording keeps is claimed from the context
// afterwards.
std::unique_ptr<RunOutput> open(const OutputRequest& request, OutputContext& context)
{
    const VideoContainerRow& row = *context.options.video.container;
    if (!OutputFile(request.file).seekable() && !row.streams) {
        // Refused before a FIFO is opened or a device written to.
        throw Failure("--record " + request.file.string() + ": a pipe or a device is written front to back, and only " +
                      container_extensions(&VideoContainerRow::streams) + " can be");
    }
    return std::make_unique<Video>(context.files.claim(request.file), context.options, context.start);
}

}  // namespace

const OutputKind VIDEO_OUTPUT{
    .option = "--record",
    .value_name = "FILE",
    .help = help,
    .settings = SETTINGS,
    .headless = true,
    .frames = true,
    .sound = true,
    .sync_view = true,
    .streams = true,
    .progress = true,
    .take = take,
    .open = open,
};

}  // namespace app
