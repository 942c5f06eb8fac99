// The demo's web frontend: one run of the session at a time, driven from the
// page's script (or from node in the tests). The script asks the machine to
// run to a virtual time, then reads what came out through getters: a swap
// into the machine's processor returns to the script before its results
// exist, so the run call itself returns nothing.
//
// What comes out: the card's output as one stream at the settled rate (as in
// the headless run's WAV), the display at any recent virtual time as RGBA,
// the report, and on request one hash per published frame.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/audio.h"
#include "app/picture.h"
#include "app/session.h"
#include "web/frame_hash.h"

namespace {

using machine::Picoseconds;

// The card's rate counts as settled once the music has started, or after
// this much virtual time for a run that never starts it (as for the WAV).
constexpr Picoseconds AUDIO_SETTLE_PS = machine::PS_PER_SECOND;
// Published frames kept for showing the display behind virtual time: the
// page shows what is heard, some way behind what has been computed.
constexpr std::size_t KEPT_FRAMES = 96;

struct Kept {
    std::uint64_t index = 0;
    Picoseconds time = 0;
    app::Picture picture;
};

struct FrameHash {
    std::uint64_t index;
    std::uint64_t time;
    std::uint64_t hash;
};

class StreamSink final : public app::AudioSink {
public:
    void start(unsigned rate) override { rate_ = rate; }
    void write(const std::int16_t* frames, std::size_t count) override
    {
        pending_.insert(pending_.end(), frames, frames + count * 2);
    }
    unsigned rate() const { return rate_; }
    std::vector<std::int16_t>& pending() { return pending_; }

private:
    unsigned rate_ = 0;
    std::vector<std::int16_t> pending_;
};

class WebRun {
public:
    WebRun(bool hash_frames, machine::Gf1Seam seam) : hash_frames_(hash_frames)
    {
        app::SessionOptions options;
        options.card_seam = seam;
        session_ = std::make_unique<app::Session>(options);
        collector_.add_sink(&sink_);
        session_->pc().set_frame_listener([this](const machine::VideoFrame& frame) { on_frame(frame); });
    }
    ~WebRun() { session_->pc().set_frame_listener(nullptr); }

    void run_until(Picoseconds until)
    {
        if (!session_->ended()) {
            session_->run_until(until);
        }
        collect_audio();
    }

    void switch_off()
    {
        session_->switch_off();
        collect_audio();
    }

    // Converts the display at virtual time `at` into rgba_; false when no
    // kept frame covers that moment (then the picture is left as it was).
    bool show(Picoseconds at)
    {
        const Kept* best = nullptr;
        for (const Kept& k : kept_) {
            if (k.time <= at && (best == nullptr || k.index > best->index)) {
                best = &k;
            }
        }
        if (best == nullptr) {
            if (published_ > 0) {
                return false;
            }
            rgba_.fill(0);  // power-on: black
            for (std::size_t i = 3; i < rgba_.size(); i += 4) {
                rgba_[i] = 255;
            }
            shown_index_ = -1;
            return true;
        }
        std::array<std::uint8_t, 768> palette = best->picture.palette();
        for (std::size_t i = 0; i < best->picture.pixels.size(); ++i) {
            const std::uint8_t* c = &palette[best->picture.pixels[i] * 3u];
            rgba_[i * 4] = c[0];
            rgba_[i * 4 + 1] = c[1];
            rgba_[i * 4 + 2] = c[2];
            rgba_[i * 4 + 3] = 255;
        }
        shown_index_ = static_cast<double>(best->index);
        return true;
    }

    app::Session& session() { return *session_; }
    StreamSink& sink() { return sink_; }
    const std::uint8_t* rgba() const { return rgba_.data(); }
    double shown_index() const { return shown_index_; }
    std::uint64_t published() const { return published_; }
    const std::vector<FrameHash>& hashes() const { return hashes_; }
    bool audio_settled() const { return collector_.settled(); }
    std::string& text() { return text_; }

private:
    void on_frame(const machine::VideoFrame& frame)
    {
        Kept& slot = kept_[published_ % KEPT_FRAMES];
        slot.index = frame.index;
        slot.time = frame.time;
        slot.picture.assign(frame);
        ++published_;
        if (hash_frames_) {
            hashes_.push_back(FrameHash{frame.index, frame.time, web::frame_hash(slot.picture)});
        }
    }

    void collect_audio()
    {
        samples_.clear();
        session_->pull_audio(samples_);
        collector_.add(session_->audio_rate(), samples_);
        if (!collector_.settled() && (session_->ended() || session_->pc().counters().timer_was_hooked ||
                                      session_->pc().now() >= AUDIO_SETTLE_PS)) {
            collector_.settle(session_->power_on_audio_rate());
        }
    }

    bool hash_frames_;
    std::unique_ptr<app::Session> session_;
    app::AudioCollector collector_;
    StreamSink sink_;
    std::vector<std::int16_t> samples_;
    std::array<Kept, KEPT_FRAMES> kept_{};
    std::uint64_t published_ = 0;
    std::vector<FrameHash> hashes_;
    std::array<std::uint8_t, app::SCREEN_W * app::SCREEN_H * 4> rgba_{};
    double shown_index_ = -1;
    std::string text_;
};

std::unique_ptr<WebRun> current_run;

Picoseconds to_picoseconds(double ps) { return ps <= 0 ? 0 : static_cast<Picoseconds>(ps); }

} // namespace

// The exported calls. Times cross as doubles of picoseconds: integers up to
// 2^53 ps (about 2.5 hours) are exact.
extern "C" {

// Switches on a fresh machine with the demo loaded; `hash_frames` keeps a
// hash of every published frame, and `hardware_seam` has the card blend a
// loop's last step toward the next byte in its memory, as the card itself
// plays it (else toward the loop's first byte).
EMSCRIPTEN_KEEPALIVE void zf_power_on(int hash_frames, int hardware_seam)
{
    current_run.reset();
    current_run = std::make_unique<WebRun>(hash_frames != 0,
                                           hardware_seam != 0 ? machine::Gf1Seam::hardware : machine::Gf1Seam::loop);
}

EMSCRIPTEN_KEEPALIVE void zf_run_until(double until_ps) { current_run->run_until(to_picoseconds(until_ps)); }

EMSCRIPTEN_KEEPALIVE void zf_switch_off() { current_run->switch_off(); }

EMSCRIPTEN_KEEPALIVE int zf_ended() { return current_run->session().ended() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE double zf_now_ps() { return static_cast<double>(current_run->session().pc().now()); }

EMSCRIPTEN_KEEPALIVE double zf_frames_published() { return static_cast<double>(current_run->published()); }

// The audio stream: 0 until its rate has settled.
EMSCRIPTEN_KEEPALIVE unsigned zf_audio_rate() { return current_run->audio_settled() ? current_run->sink().rate() : 0; }

// Interleaved left, right 16-bit frames produced since the last take.
EMSCRIPTEN_KEEPALIVE const std::int16_t* zf_audio_data() { return current_run->sink().pending().data(); }
EMSCRIPTEN_KEEPALIVE unsigned zf_audio_frames()
{
    return static_cast<unsigned>(current_run->sink().pending().size() / 2);
}
EMSCRIPTEN_KEEPALIVE void zf_audio_taken() { current_run->sink().pending().clear(); }

EMSCRIPTEN_KEEPALIVE int zf_show(double at_ps) { return current_run->show(to_picoseconds(at_ps)) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zf_rgba() { return current_run->rgba(); }
// The retrace index of the frame zf_show last converted, -1 for power-on black.
EMSCRIPTEN_KEEPALIVE double zf_shown_index() { return current_run->shown_index(); }

EMSCRIPTEN_KEEPALIVE const char* zf_report()
{
    current_run->text() = current_run->session().report_json();
    return current_run->text().c_str();
}

// Frame hashes as (index, time in ps, hash) triples of 64-bit values.
EMSCRIPTEN_KEEPALIVE const FrameHash* zf_hashes() { return current_run->hashes().data(); }
EMSCRIPTEN_KEEPALIVE unsigned zf_hash_count() { return static_cast<unsigned>(current_run->hashes().size()); }

} // extern "C"
