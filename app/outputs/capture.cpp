#include "app/outputs/capture.h"

#include "app/run/moment.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/run/audio.h"
#include "app/error.h"
#include "app/view/hud.h"
#include "app/outputs/output_file.h"
#include "app/outputs/timeline.h"
#include "app/outputs/png_writer.h"
#include "app/outputs/progress.h"
#include "app/outputs/recorder_module.h"
#include "app/run/seek.h"
#include "app/run/shown_picture.h"
#include "app/outputs/wav_writer.h"

namespace app {

namespace {

constexpr machine::Picoseconds NEVER = ~machine::Picoseconds{0};
// Without a video, the run goes in slices this long (the card's output is
// taken after each, kept or not); with one, in single refreshes, so that
// only a frame or two wait to be encoded.
constexpr machine::Picoseconds SLICE_PS = machine::PS_PER_SECOND / 4;
// The picture's part of a screenshot with the sync view, unless sized.
constexpr Size HUD_SCREENSHOT_SIZE{1280, 960};
// The picture's part of a video frame with the sync view, unless sized.
constexpr Size HUD_VIDEO_SIZE{640, 480};

// Start time of output frame n of the video.
machine::Picoseconds video_frame_time(std::uint64_t n, FrameRate fps)
{
    using u128 = unsigned __int128;
    if (fps == FrameRate::native) {
        // The refresh period is 1796 / 125875 s.
        return static_cast<machine::Picoseconds>(u128{n} * 1796u * machine::PS_PER_SECOND / 125875u);
    }
    return static_cast<machine::Picoseconds>(u128{n} * machine::PS_PER_SECOND / 60u);
}

class Capture {
public:
    Capture(Session& session, const CaptureOptions& options) : session_(session), options_(options)
    {
        auto claim = [this](const std::filesystem::path& path) -> OutputFile& { return outputs_.claim(path); };
        if (options_.report) {
            report_ = &claim(*options_.report);
        }
        if (options_.wav) {
            OutputFile& file = claim(*options_.wav);
            wav_ = std::make_unique<WavWriter>(file);
            audio_.add_sink(wav_.get());
        }
        if (options_.record) {
            if (!OutputFile(*options_.record).seekable() && !video_container_row(*options_.record)->streams) {
                // Refused before a FIFO is opened or a device written to.
                throw Failure("--record " + options_.record->string() +
                              ": a pipe or a device is written front to back, and only " + container_extensions(&VideoContainerRow::streams) +
                              " can be");
            }
            OutputFile& file = claim(*options_.record);
            VideoSettings video = options_.video;
            video.descriptor = file.seekable() ? -1 : file.descriptor();
            if (options_.hud != nullptr) {
                // The sync view goes beside the picture: the frame widens.
                const Size picture = video.size.value_or(HUD_VIDEO_SIZE);
                video.panel_width = hud_width(picture.height);
                video.panel_source = Size{HUD_W, HUD_H};
                video.size = Size{picture.width + video.panel_width, picture.height};
            }
            video_ = recorder_module().open(file.temporary(), file.path(), video);
            video_file_ = &file;
            audio_.add_sink(video_.get());
        }
        for (const ScreenshotRequest& request : options_.screenshots) {
            if (request.at < start_) {
                throw Failure("--screenshot " + request.file.string() + ": asks for " + seconds_text(request.at) +
                              ", before --start-at " + seconds_text(start_));
            }
            shots_.push_back(Shot{request.at, request.file, &claim(request.file)});
        }
        std::stable_sort(shots_.begin(), shots_.end(), [](const Shot& a, const Shot& b) { return a.at < b.at; });
        if (options_.timeline) {
            timeline_ = &claim(*options_.timeline);
        }
    }

    void run()
    {
        if (start_ > 0) {
            go_to_start();
        }
        session_.pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
        ProgressBar progress(options_.progress && video_ != nullptr, "recording", options_.expected_length);
        // With a video the bar follows the frames the workers have encoded,
        // which trail the machine.
        auto show_progress = [&] {
            if (!video_) {
                progress.update(session_.pc().now());
                return;
            }
            VideoProgress p = video_->progress();
            progress.update(video_frame_time(p.frames_encoded, options_.video.fps), p.bytes_written);
        };
        machine::Picoseconds stop = options_.stop_at.value_or(NEVER);
        machine::Picoseconds slice = video_ ? video_frame_time(1, FrameRate::native) : SLICE_PS;
        machine::Picoseconds target = start_;
        bool running = true;
        while (running) {
            target = std::min(stop, target + slice);
            running = session_.run_until(target);
            if (running && session_.pc().now() >= stop) {
                session_.switch_off();
                running = false;
            }
            serve_published();
            collect_audio(!running);
            show_progress();
        }
        session_.pc().set_frame_listener(nullptr);
        machine::Picoseconds end = session_.pc().now();
        serve_until(end, true);
        for (const Shot& shot : shots_) {
            if (!shot.done) {
                throw Failure("--screenshot " + shot.file.string() + ": asks for " + seconds_text(shot.at) +
                              ", but the run ended at " + seconds_text(end));
            }
        }
        if (wav_) {
            wav_->finish();
        }
        std::uint64_t video_bytes = 0;
        if (video_) {
            video_->finish([&] { show_progress(); });
            std::error_code error;
            video_bytes = video_file_->seekable() ? std::filesystem::file_size(video_file_->temporary(), error)
                                                  : video_->progress().bytes_written;
        }
        progress.finish(end, video_bytes);
        if (report_ != nullptr) {
            write_report();
        }
        if (timeline_ != nullptr) {
            write_timeline(*timeline_, *options_.timeline_probe);
        }
        outputs_.commit();
    }

private:
    // Runs the machine to the start without outputs; the display there and
    // the frames published past it on the way are served as the run goes on.
    void go_to_start()
    {
        ShownPicture shown;
        std::vector<ShownPicture> later;
        samples_.clear();
        if (!fast_forward(session_, start_, shown, later, samples_, options_.hud)) {
            throw Failure("--start-at " + seconds_text(start_) + ": the run ended at " +
                          seconds_text(session_.pc().now()));
        }
        *current_ = shown;
        for (const ShownPicture& frame : later) {
            if (published_count_ == published_.size()) {
                published_.push_back(std::make_unique<ShownPicture>());
            }
            *published_[published_count_++] = frame;
        }
        add_audio(false);
    }

    struct Shot {
        machine::Picoseconds at;
        std::filesystem::path file;
        OutputFile* output;
        bool done = false;
    };
    // Runs on the machine's processor at the start of every retrace: keeps a
    // copy of the frame when an output will need it.
    void on_frame(const machine::VideoFrame& frame)
    {
        bool needed = video_ != nullptr;
        while (listen_shot_ < shots_.size() && shots_[listen_shot_].at < frame.time) {
            ++listen_shot_;  // served by an earlier frame
        }
        if (!needed && listen_shot_ < shots_.size()) {
            needed = shots_[listen_shot_].at < machine::Pc::retrace_start(frame.index + 1);
        }
        if (!needed) {
            return;
        }
        if (published_count_ == published_.size()) {
            published_.push_back(std::make_unique<ShownPicture>());
        }
        ShownPicture& slot = *published_[published_count_++];
        slot.assign(frame);
        if (options_.hud != nullptr) {
            slot.hud = capture_hud(frame.time, frame.index, options_.hud);
        }
    }

    // Each frame the machine published becomes the display from its time on;
    // the outputs that fall before it take the display as it was.
    void serve_published()
    {
        for (std::size_t i = 0; i < published_count_; ++i) {
            ShownPicture& p = *published_[i];
            serve_until(p.time, false);
            std::swap(current_, published_[i]);
        }
        published_count_ = 0;
    }

    // Serves every output due before `time` (up to and including it at the
    // end of the run) from the current display.
    void serve_until(machine::Picoseconds time, bool inclusive)
    {
        auto due = [&](machine::Picoseconds t) { return inclusive ? t <= time : t < time; };
        while (next_shot_ < shots_.size() && due(shots_[next_shot_].at)) {
            Shot& shot = shots_[next_shot_++];
            if (options_.hud != nullptr) {
                const Size size = options_.screenshot_size.value_or(HUD_SCREENSHOT_SIZE);
                const Size frame{size.width + hud_width(size.height), size.height};
                write_rgb_png(*shot.output, frame, compose_with_hud(current_->picture, current_->hud, frame).data());
            } else if (options_.screenshot_size) {
                write_scaled_png(*shot.output, current_->picture, *options_.screenshot_size);
            } else {
                write_indexed_png(*shot.output, current_->picture);
            }
            shot.done = true;
        }
        if (video_) {
            // Video frames start before `time`; the last one starts before
            // the end of the run.
            while (start_ + video_frame_time(video_frames_, options_.video.fps) < time) {
                if (options_.hud != nullptr) {
                    video_->add_frame(current_->picture, render_hud(current_->hud, current_->picture.dac));
                } else {
                    video_->add_frame(current_->picture);
                }
                ++video_frames_;
            }
        }
    }

    void collect_audio(bool ended)
    {
        samples_.clear();
        session_.pull_audio(samples_);
        add_audio(ended);
    }

    void add_audio(bool ended)
    {
        if (!wav_ && !video_) {
            return;  // nobody listens
        }
        audio_.add(session_.audio_rate(), samples_);
        session_.settle_audio(audio_, ended);
    }

    void write_report()
    {
        std::string text = session_.report_json();
        report_->write(text.data(), text.size());
    }

    Session& session_;
    const CaptureOptions& options_;
    machine::Picoseconds start_ = options_.start_at.value_or(0);
    OutputSet outputs_;
    OutputFile* report_ = nullptr;
    OutputFile* timeline_ = nullptr;
    std::unique_ptr<WavWriter> wav_;
    std::unique_ptr<VideoOutput> video_;
    OutputFile* video_file_ = nullptr;
    std::vector<Shot> shots_;
    std::size_t next_shot_ = 0;    // the next screenshot to write
    std::size_t listen_shot_ = 0;  // the next one a published frame may serve
    AudioCollector audio_;
    std::vector<std::int16_t> samples_;

    std::unique_ptr<ShownPicture> current_ = std::make_unique<ShownPicture>();  // the display now: black at power-on
    std::vector<std::unique_ptr<ShownPicture>> published_;
    std::size_t published_count_ = 0;
    std::uint64_t video_frames_ = 0;
};

} // namespace

void run_capture(Session& session, const CaptureOptions& options)
{
    Capture capture(session, options);
    capture.run();
}

} // namespace app
