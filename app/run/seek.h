// Going to a moment of the run. The session goes back to its newest copy of
// the whole run before the moment (power-on at the latest) and runs in
// virtual time from there, so that picture and sound from there on are
// exactly those of a run from power-on that was never interrupted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/run/session.h"
#include "app/run/shown_picture.h"
#include "app/run/sync_probe.h"

namespace app {

// Takes `session` to `at` (unless it ends first): back to its newest copy
// a frame or more before `at` when it stands past that or the copy is
// ahead of it, then on in virtual time, the card quiet up to shortly
// before `at`. Keeps the newest frame finished by `at` in `shown`. The machine stops at its next
// event at or after `at`, so frames published after `at` on the way go to
// `later`, oldest first, and the card's output after `at` (to within a
// sample) to `sound`, for whoever shows and plays the run from there; the
// output before `at` is dropped. Leaves no frame listener behind. False
// when the run ended before `at`. With `hud`, each frame kept gets the sync
// view's state from that probe.
bool fast_forward(Session& session, machine::Picoseconds at, ShownPicture& shown, std::vector<ShownPicture>& later,
                  std::vector<std::int16_t>& sound, const SyncProbe* hud = nullptr);

// A place in the song: an order and a row (0..63) of its pattern.
struct SongPosition {
    std::uint8_t order = 0;
    std::uint8_t row = 0;
};

// The moment of the timer interrupt that first played `position`, among
// the `rows` a probe saw; none when they do not hold it.
std::optional<machine::Picoseconds> row_time(const std::vector<PlayedRow>& rows, SongPosition position);

// Runs a fresh session in virtual time until its song plays `position`,
// and gives that row's moment; none when the run ends first (`end` is then
// the moment it ended). No other session may be alive meanwhile.
std::optional<machine::Picoseconds> find_song_position(const SessionOptions& options, SongPosition position,
                                                       machine::Picoseconds& end);

// Where an order begins among the `rows` played: the first row after the
// song comes to an order other than the one before. With `direction` +1
// the first beginning after `from`; with -1 the one before the beginning of
// the order playing at `from` (that beginning itself in the first order).
// None when the rows do not hold it, or before the song's first row.
std::optional<machine::Picoseconds> order_start(const std::vector<PlayedRow>& rows, machine::Picoseconds from,
                                                int direction);

// A run that can be taken to any moment: owns its session (and the sync
// probe on it, when asked for) and replaces both on every seek.
class Replay {
public:
    // Switches the first machine on, at time 0. Throws as Session does.
    Replay(const SessionOptions& options, bool probe);
    ~Replay();

    Session& session() { return *session_; }
    SyncProbe* probe() { return probe_.get(); }
    // The display at the moment of the latest seek.
    const ShownPicture& shown() const { return shown_; }
    // Frames published after the moment of the latest seek, before the
    // machine stopped.
    const std::vector<ShownPicture>& later() const { return later_; }
    // The card's output after the moment of the latest seek, before the
    // machine stopped (interleaved left, right).
    const std::vector<std::int16_t>& sound() const { return sound_; }

    // The run taken to `at` as a fresh machine from power-on would be, or to
    // its end when the run ends first (returns false then): from the
    // session's newest copy before `at`, so that it runs only a few seconds
    // (a new data image powers a new machine on). With `hud`, the frames
    // kept get the sync view's state.
    bool seek(machine::Picoseconds at, bool hud = false);
    // Called with the session now and with every one a seek makes, before
    // it runs (the console's listener goes on each).
    void on_session(std::function<void(Session&)> prepare);

    // The data image the next seek's machine starts with.
    void set_image(std::shared_ptr<const std::vector<std::uint8_t>> image)
    {
        options_.packed_image = std::move(image);
        image_changed_ = true;
    }

private:
    void power_on();

    SessionOptions options_;
    std::function<void(Session&)> prepare_;
    bool want_probe_;
    std::unique_ptr<SyncProbe> probe_;
    std::unique_ptr<Session> session_;
    ShownPicture shown_;
    std::vector<ShownPicture> later_;
    std::vector<std::int16_t> sound_;
    bool image_changed_ = false;
};

}  // namespace app
