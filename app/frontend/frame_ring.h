// The machine's newest frames, kept while the picture waits for the sound:
// the window and the page show the frame that belongs to the moment the
// speaker plays, which is some frames behind the newest one (a few in the
// window; in the page up to the lead and the output's latency).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/run/seek.h"

namespace app {

class FrameRing {
public:
    // The window's: its sound lags by some tens of milliseconds.
    static constexpr std::size_t WINDOW_SIZE = 8;

    explicit FrameRing(std::size_t size = WINDOW_SIZE) : frames_(size) {}
    std::size_t size() const { return frames_.size(); }

    // Entries are counted from 1 in the order they came since the last
    // adopt(); entry 0 is the black display before the first frame.

    // Keeps `frame`, published at its retrace, as the newest entry. The
    // caller adds the sync view's state to the entry it gets back.
    ShownPicture& receive(const machine::VideoFrame& frame);

    // Starts again after a seek: `shown` is the display at the moment
    // sought, `later` the frames published after it, and `retraces` the
    // machine's count of retraces so far (which counts the later ones).
    void adopt(std::uint64_t retraces, const ShownPicture& shown, const std::vector<ShownPicture>& later);

    // The newest entry finished by `time` (0: none yet). After a seek
    // never before the display at the moment sought; when every kept
    // entry is newer, the oldest kept one.
    std::uint64_t entry_at(machine::Picoseconds time) const;

    // Entry `n` (the black display for 0) and its retrace's number since
    // power-on (n > 0).
    const ShownPicture& entry(std::uint64_t n) const;
    std::uint64_t refresh(std::uint64_t n) const { return entry(n).index; }

private:
    std::vector<ShownPicture> frames_;
    const ShownPicture black_{};
    std::uint64_t received_ = 0;  // entries since the last adopt()
    // After a seek the entries begin here: the display at the moment
    // sought, never black before it.
    std::uint64_t floor_ = 0;
};

}  // namespace app
