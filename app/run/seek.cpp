#include "app/run/seek.h"

#include <algorithm>
#include <vector>

namespace app {

namespace {

// A refresh is shorter than this: a run from this long before a moment
// finishes a frame on the way, the one shown at the moment.
constexpr machine::Picoseconds FRAME_GAP = 20'000'000'000ull;
// The stretch before the moment run with the card making output (more
// than the machine can overshoot a stop: it waits at most a refresh).
constexpr machine::Picoseconds SOUNDING = 100'000'000'000ull;

}  // namespace

bool fast_forward(Session& session, machine::Picoseconds at, ShownPicture& shown, std::vector<ShownPicture>& later,
                  std::vector<std::int16_t>& sound, const SyncProbe* hud)
{
    later.clear();
    // From the newest copy of the run a frame or more before the moment,
    // unless the run stands between that copy and there already.
    const machine::Picoseconds from = at > FRAME_GAP ? at - FRAME_GAP : 0;
    const machine::Picoseconds now = session.pc().now();
    const std::vector<machine::Picoseconds> moments = session.snapshots().moments();
    const auto newest = std::upper_bound(moments.begin(), moments.end(), from);
    if (now > from || (newest != moments.begin() && *(newest - 1) > now)) {
        session.rewind(from);
    }
    // Up to shortly before the moment nobody takes the sound or the frames:
    // the card is quiet and the rotozoomer's passes wait, only the latest of
    // each half of the screen drawn once the display is back.
    bool running = true;
    if (at > session.pc().now() + SOUNDING) {
        const bool attached = session.pc().display_attached();
        session.set_quiet(true);
        session.set_display_attached(false);
        running = session.run_until(at - SOUNDING);
        session.set_display_attached(attached);
        session.set_quiet(false);
        if (!running) {
            // It ended on the way: its last frame is the one shown, so the
            // last stretch runs again with the frames kept.
            const machine::Picoseconds end = session.pc().now();
            running = session.rewind(end > FRAME_GAP ? end - FRAME_GAP : 0).has_value();
        }
    }
    sound.clear();
    session.pull_audio(sound);
    sound.clear();
    session.pc().set_frame_listener([&shown, &later, at, hud](const machine::VideoFrame& frame) {
        ShownPicture& slot = frame.time <= at ? shown : later.emplace_back();
        slot.assign(frame);
        if (hud != nullptr) {
            slot.hud = capture_hud(frame.time, frame.index, hud);
        }
    });
    if (running) {
        running = session.run_until(at);
    }
    session.pc().set_frame_listener(nullptr);
    session.pull_audio(sound);
    // The card's output runs at its rate in virtual time: the frames after
    // `at` are the last ones.
    const machine::Picoseconds end = session.pc().now();
    const auto past = static_cast<unsigned __int128>(end > at ? end - at : 0) * session.audio_rate();
    const auto frames = static_cast<std::size_t>((past + machine::PS_PER_SECOND - 1) / machine::PS_PER_SECOND);
    const std::size_t keep = std::min(sound.size(), 2 * frames);
    sound.erase(sound.begin(), sound.end() - static_cast<std::ptrdiff_t>(keep));
    return running;
}

std::optional<machine::Picoseconds> row_time(const std::vector<PlayedRow>& rows, SongPosition position)
{
    for (const PlayedRow& r : rows) {
        if (r.order == position.order && r.row == position.row) {
            return r.time;
        }
    }
    return std::nullopt;
}

std::optional<machine::Picoseconds> find_song_position(const SessionOptions& options, SongPosition position,
                                                       machine::Picoseconds& end)
{
    Session session(options);
    // Nobody looks at this run's picture: the demo need not draw it, which
    // changes nothing the music does.
    session.pc().set_display_attached(false);
    SyncProbe probe(session.pc());
    for (bool running = true; running;) {
        running = session.run_until(session.pc().now() + machine::PS_PER_SECOND);
        // Looked up before `running` is tested again, so a row played in the last slice before the
        // end is still found.
        if (std::optional<machine::Picoseconds> at = row_time(probe.rows(), position)) {
            return at;
        }
    }
    end = session.pc().now();
    return std::nullopt;
}

std::optional<machine::Picoseconds> order_start(const std::vector<PlayedRow>& rows, machine::Picoseconds from,
                                                int direction)
{
    std::optional<machine::Picoseconds> previous;  // the beginning before `current`
    std::optional<machine::Picoseconds> current;   // the last beginning by `from`
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].order == rows[i - 1].order) {
            continue;
        }
        if (rows[i].time > from) {
            if (direction > 0) {
                return rows[i].time;
            }
            break;
        }
        // With orders beginning at 0, 8 and 16 s and `from` at 10 s, the loop stops with
        // `previous` 0 and `current` 8; backward gives 0, forward 16.
        previous = current;
        current = rows[i].time;
    }
    if (direction > 0) {
        return std::nullopt;
    }
    return previous ? previous : current;
}

Replay::Replay(const SessionOptions& options, bool probe) : options_(options), want_probe_(probe) { power_on(); }

void Replay::power_on()
{
    probe_.reset();
    session_.reset();  // one session at a time: the demo's records are shared
    session_ = std::make_unique<Session>(options_);
    if (want_probe_) {
        probe_ = std::make_unique<SyncProbe>(session_->pc());
        session_->set_probe(probe_.get());
    }
    image_changed_ = false;
}

Replay::~Replay()
{
    // The probe was built on the session's machine, so it goes first; the members' own destruction
    // order would take the session first.
    probe_.reset();
    session_.reset();
}

void Replay::on_session(std::function<void(Session&)> prepare)
{
    prepare_ = std::move(prepare);
    if (prepare_) {
        prepare_(*session_);
    }
}

bool Replay::seek(machine::Picoseconds at, bool hud)
{
    // The same run goes back through its copies; a new data image, or a
    // machine that cannot be copied, takes a fresh one.
    if (image_changed_ || session_->snapshots().count() == 0) {
        power_on();
        if (prepare_) {
            prepare_(*session_);
        }
    }
    shown_ = ShownPicture{};
    return fast_forward(*session_, at, shown_, later_, sound_, hud ? probe_.get() : nullptr);
}

}  // namespace app
