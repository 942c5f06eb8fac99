// The volume the keys set (Up, Down, M): a level from 0 to 1 in steps, and
// a mute that leaves the level as it was; the loudness is the level's
// square, as on the page, so that the steps sound even.
#pragma once

#include "app/frontend/keys.h"

namespace app {

class Volume {
public:
    // A step up, or down to a level above silence, unmutes.
    void louder() { set(steps_ + 1); }
    void softer() { set(steps_ - 1); }
    void toggle_mute() { muted_ = !muted_; }

    double level() const { return static_cast<double>(steps_) / VOLUME_STEPS; }
    bool muted() const { return muted_; }
    // What the sound is multiplied by.
    double gain() const { return muted_ ? 0 : level() * level(); }

private:
    void set(int steps)
    {
        steps_ = steps < 0 ? 0 : steps > static_cast<int>(VOLUME_STEPS) ? static_cast<int>(VOLUME_STEPS) : steps;
        if (steps_ > 0) {
            muted_ = false;
        }
    }

    int steps_ = VOLUME_STEPS;
    bool muted_ = false;
};

}  // namespace app
