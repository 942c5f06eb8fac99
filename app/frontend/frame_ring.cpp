/*
 * Keeps the newest frames in a fixed circle of slots, entry n in slot (n - 1) % size, so a new
 * frame overwrites the oldest and a lookup by time walks back from the newest.
 */
#include "app/frontend/frame_ring.h"

#include <algorithm>

namespace app {

ShownPicture& FrameRing::receive(const machine::VideoFrame& frame)
{
    ShownPicture& slot = frames_[received_++ % frames_.size()];
    slot.assign(frame);
    return slot;
}

void FrameRing::adopt(std::uint64_t retraces, const ShownPicture& shown, const std::vector<ShownPicture>& later)
{
    received_ = 0;
    floor_ = 0;
    // Frames keep the numbers of the retraces that published them.
    if (retraces > later.size()) {
        frames_[0] = shown;
        received_ = floor_ = 1;
    }
    for (const ShownPicture& frame : later) {
        frames_[received_++ % frames_.size()] = frame;
    }
}

std::uint64_t FrameRing::entry_at(machine::Picoseconds time) const
{
    const std::uint64_t kept = frames_.size();
    const std::uint64_t oldest = received_ > kept ? received_ - kept : 0;
    std::uint64_t n = received_;
    while (n > oldest && frames_[(n - 1) % frames_.size()].time > time) {
        --n;
    }
    // The walk can stop on an entry already overwritten: with 8 slots and 20 received, 13 to 20
    // are kept, so ending at 12 answers 13.
    n = n == oldest && oldest > 0 ? oldest + 1 : n;
    return std::max(n, floor_);
}

const ShownPicture& FrameRing::entry(std::uint64_t n) const
{
    return n == 0 ? black_ : frames_[(n - 1) % frames_.size()];
}

}  // namespace app
