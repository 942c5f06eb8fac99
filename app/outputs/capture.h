// The headless run: the demo in virtual time, as fast as the host allows,
// with its outputs, each of a kind of output_kinds(): the report, the
// card's output as WAV, a video with sound, screenshots, the timeline.
// Every output is written under a temporary name and renamed only when the
// whole run has succeeded; a failure leaves none.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/error.h"
#include "app/outputs/containers.h"
#include "app/outputs/output_kind.h"
#include "app/run/session.h"
#include "app/view/scaler.h"

namespace app {

class SyncProbe;

struct CaptureOptions {
    // Each output asked for, in the order they are claimed (output_kind.h).
    std::vector<OutputRequest> outputs;
    // The settings of a recording (its container looked up once, from the
    // file's name) and of the screenshots.
    VideoSettings video;
    std::optional<Size> screenshot_size;  // scaled RGB instead of indexed 320 x 200
    // Screenshots and the video show the sync view beside the picture (the
    // frame widens for it), its state taken from this probe on the session
    // (see app/view/hud.h).
    const SyncProbe* hud = nullptr;
    // The probe on the session whose events the outputs that take them
    // (the timeline) write when the run ends.
    SyncProbe* probe = nullptr;
    // The outputs begin at this virtual time: the machine runs to it from
    // power-on first (a screenshot before it is refused).
    std::optional<machine::Picoseconds> start_at;
    // Switch the machine off at this virtual time if the demo is still running.
    std::optional<machine::Picoseconds> stop_at;
    // A progress bar on standard error, for an output that takes long.
    bool progress = false;
    // The run's length that the progress bar fills against.
    machine::Picoseconds expected_length = 61 * machine::PS_PER_SECOND;
};

// Runs `session` to its end and writes the outputs. Throws Failure (and
// leaves no output behind) when one cannot be written.
void run_capture(Session& session, const CaptureOptions& options);

}  // namespace app
