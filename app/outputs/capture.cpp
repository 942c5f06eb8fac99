#include "app/outputs/capture.h"

#include "app/run/moment.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/error.h"
#include "app/outputs/output_file.h"
#include "app/outputs/progress.h"
#include "app/run/audio.h"
#include "app/run/seek.h"
#include "app/run/shown_picture.h"

namespace app {

namespace {

constexpr machine::Picoseconds NEVER = ~machine::Picoseconds{0};
// The run goes in slices this long (the card's output is taken after each,
// kept or not); with an output that is paced (a video), in single
// refreshes, so that only a frame or two wait in it.
constexpr machine::Picoseconds SLICE_PS = machine::PS_PER_SECOND / 4;

class Capture {
public:
    Capture(Session& session, const CaptureOptions& options) : session_(session), options_(options)
    {
        OutputContext context{session_, files_, options_, start_};
        for (const OutputRequest& request : options_.outputs) {
            std::unique_ptr<RunOutput> output = request.kind->open(request, context);
            if (AudioSink* sink = output->sound()) {
                audio_.add_sink(sink);
                listened_ = true;
            }
            paced_ = paced_ || output->paced();
            outputs_.push_back(std::move(output));
        }
    }

    void run()
    {
        if (start_ > 0) {
            go_to_start();
        }
        session_.pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
        // The bar follows the first output that tells how far it has got
        // (a video: the frames its workers have encoded, which trail the
        // machine).
        RunOutput* followed = nullptr;
        for (const std::unique_ptr<RunOutput>& output : outputs_) {
            if (followed == nullptr && output->progress()) {
                followed = output.get();
            }
        }
        ProgressBar progress(options_.progress && followed != nullptr, "recording", options_.expected_length);
        auto show_progress = [&] {
            if (followed == nullptr) {
                progress.update(session_.pc().now());
                return;
            }
            const OutputProgress p = *followed->progress();
            progress.update(p.moment, p.bytes);
        };
        machine::Picoseconds stop = options_.stop_at.value_or(NEVER);
        machine::Picoseconds slice = paced_ ? video_frame_time(1, FrameRate::native) : SLICE_PS;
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
        const RunEnd ended{session_, end, options_.probe};
        for (const std::unique_ptr<RunOutput>& output : outputs_) {
            output->finish(ended, show_progress);
        }
        progress.finish(end, followed != nullptr ? followed->progress()->bytes : 0);
        files_.commit();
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

    // Runs on the machine's processor at the start of every retrace: keeps a
    // copy of the frame when an output will need it.
    void on_frame(const machine::VideoFrame& frame)
    {
        const bool needed = std::any_of(outputs_.begin(), outputs_.end(),
                                        [&frame](const std::unique_ptr<RunOutput>& o) { return o->wants(frame); });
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
    void serve_until(machine::Picoseconds time, bool end)
    {
        for (const std::unique_ptr<RunOutput>& output : outputs_) {
            output->serve(*current_, time, end);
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
        if (!listened_) {
            return;  // nobody listens
        }
        audio_.add(session_.audio_rate(), samples_);
        session_.settle_audio(audio_, ended);
    }

    Session& session_;
    const CaptureOptions& options_;
    machine::Picoseconds start_ = options_.start_at.value_or(0);
    OutputSet files_;
    std::vector<std::unique_ptr<RunOutput>> outputs_;
    bool listened_ = false;  // an output takes the sound
    bool paced_ = false;     // an output is fed a refresh at a time
    AudioCollector audio_;
    std::vector<std::int16_t> samples_;

    std::unique_ptr<ShownPicture> current_ = std::make_unique<ShownPicture>();  // the display now: black at power-on
    std::vector<std::unique_ptr<ShownPicture>> published_;
    std::size_t published_count_ = 0;
};

}  // namespace

void run_capture(Session& session, const CaptureOptions& options)
{
    Capture capture(session, options);
    capture.run();
}

}  // namespace app
