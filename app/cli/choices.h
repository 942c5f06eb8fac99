// What a run is to do, checked from the command line's words: each value
// parsed and every option that does not go with the others refused, in one
// line naming the option.
#pragma once

#include <filesystem>
#include <optional>

#include "app/cli/command_line.h"
#include "app/frontend/window_module.h"
#include "app/outputs/capture.h"
#include "app/run/session.h"

namespace app {

struct Choices {
    SessionOptions session;
    CaptureOptions capture;
    WindowOptions window;
    bool headless = false;
    bool hud = false;
    bool watch = false;
    bool quiet = false;  // no progress bar, no echo of the demo's text
};

// Throws Failure naming the first option that is wrong.
Choices check_choices(const Words& words);

}  // namespace app
