// The display as a frontend shows it, one published frame at a time: the
// record that the window, the capture, seek and the web page keep of the
// newest frame the VGA finished (black before the first).
#pragma once

#include <cstdint>

#include "app/run/picture.h"
#include "app/run/sync_state.h"
#include "machine/pc.h"

namespace app {

struct ShownPicture {
    std::uint64_t index = 0;        // the retrace that published it, counted from power-on
    machine::Picoseconds time = 0;  // start of that retrace
    Picture picture;
    HudState hud;  // taken at that retrace when a sync view is shown

    // Takes the frame the machine has just published; the sync view's state
    // is the caller's to take.
    void assign(const machine::VideoFrame& frame)
    {
        index = frame.index;
        time = frame.time;
        picture.assign(frame);
    }
};

}  // namespace app
