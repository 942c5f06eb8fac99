/*
 * Keeps the last SIZE pictures for lookup by virtual time. Entries count from 1, entry n lives in
 * slot (n - 1) % SIZE, and 0 means the black picture.
 */
#include "app/window/frame_ring.h"

#include <algorithm>

namespace app {

ShownPicture& FrameRing::receive(const machine::VideoFrame& frame)
{
    const std::size_t slot = received_++ % SIZE;
    refreshes_[slot] = frame.index;
    frames_[slot].time = frame.time;
    frames_[slot].picture.assign(frame);
    return frames_[slot];
}

void FrameRing::adopt(std::uint64_t retraces, const ShownPicture& shown, const std::vector<ShownPicture>& later)
{
    received_ = 0;
    floor_ = 0;
    // With 10 retraces and 3 later frames, `shown` is refresh 6 and the later ones are 7, 8 and 9.
    const std::uint64_t before = retraces - later.size();
    if (before > 0) {
        refreshes_[0] = before - 1;
        frames_[0] = shown;
        received_ = floor_ = 1;
    }
    for (const ShownPicture& frame : later) {
        const std::size_t slot = received_ % SIZE;
        refreshes_[slot] = before + received_ - floor_;
        frames_[slot] = frame;
        ++received_;
    }
}

std::uint64_t FrameRing::entry_at(machine::Picoseconds time) const
{
    const std::uint64_t oldest = received_ > SIZE ? received_ - SIZE : 0;
    std::uint64_t n = received_;
    while (n > oldest && frames_[(n - 1) % SIZE].time > time) {
        --n;
    }
    // The slot of entry `oldest` already holds the newest frame, so the answer moves up by one.
    n = n == oldest && oldest > 0 ? oldest + 1 : n;
    return std::max(n, floor_);
}

const ShownPicture& FrameRing::entry(std::uint64_t n) const { return n == 0 ? black_ : frames_[(n - 1) % SIZE]; }

} // namespace app
