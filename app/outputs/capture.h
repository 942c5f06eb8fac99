// The headless run: the demo in virtual time, as fast as the host allows,
// with its optional outputs: the report, the card's output as WAV, a video
// with sound, screenshots. Every output is written under a temporary name
// and renamed only when the whole run has succeeded; a failure leaves none.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/error.h"
#include "app/outputs/containers.h"
#include "app/view/scaler.h"
#include "app/run/session.h"

namespace app {

class SyncProbe;

struct ScreenshotRequest {
    machine::Picoseconds at = 0;  // virtual time from the start of the run
    std::filesystem::path file;
};

struct CaptureOptions {
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> record;
    VideoSettings video;
    std::vector<ScreenshotRequest> screenshots;
    std::optional<Size> screenshot_size;  // scaled RGB instead of indexed 320 x 200
    // Screenshots and the video show the sync view beside the picture (the
    // frame widens for it), its state taken from this probe on the session
    // (see app/hud.h).
    const SyncProbe* hud = nullptr;
    // The timeline of the events this probe on the session takes in,
    // written with the other outputs when the run ends.
    std::optional<std::filesystem::path> timeline;
    SyncProbe* timeline_probe = nullptr;
    // The outputs begin at this virtual time: the machine runs to it from
    // power-on first (a screenshot before it is refused).
    std::optional<machine::Picoseconds> start_at;
    // Switch the machine off at this virtual time if the demo is still running.
    std::optional<machine::Picoseconds> stop_at;
    bool progress = false;
    // The run's length that the progress bar fills against.
    machine::Picoseconds expected_length = 61 * machine::PS_PER_SECOND;
};

// Runs `session` to its end and writes the outputs. Throws Failure (and
// leaves no output behind) when one cannot be written.
void run_capture(Session& session, const CaptureOptions& options);

} // namespace app
