#include "app/cli/choices.h"


#include <cstdio>

#include "app/cli/options.h"
#include "app/error.h"
#include "app/os/process.h"
#include "app/outputs/timeline.h"
#include "app/run/moment.h"
#include "app/run/seek.h"
#include "app/view/hud.h"

namespace app {

namespace {

// The options that only the window takes, in the order of the help.
constexpr const char* WINDOW_OPTIONS[] = {"--fullscreen", "--window-size", "--integer-scale", "--scaling", "--mute"};
// The options that shape a recording.
constexpr const char* RECORDING_OPTIONS[] = {"--video-size", "--fps", "--quality", "--jobs"};

std::optional<machine::Picoseconds> seconds_of(const char* option, const std::string& text, const char* example)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<machine::Picoseconds> at = parse_seconds(text);
    if (!at) {
        throw Failure(std::string(option) + ": \"" + text + "\" " + seconds_fault(text, example));
    }
    return at;
}

void check_machine(const Words& words, Choices& choices)
{
    SessionOptions& session = choices.session;
    session.card = !words.no_card;
    std::optional<std::uint16_t> port = parse_card_port(words.card_port);
    if (!port) {
        throw Failure("--card-port: expected one of 210, 220, 230, 240, 250, 260 (hex digits), got \"" +
                      words.card_port + "\"");
    }
    session.card_port = *port;
    if (words.has("--card-seam")) {
        if (words.card_seam == "loop") {
            session.card_seam = machine::Gf1Seam::loop;
        } else if (words.card_seam == "hardware") {
            session.card_seam = machine::Gf1Seam::hardware;
        } else {
            throw Failure("--card-seam: expected loop or hardware, got \"" + words.card_seam + "\"");
        }
    }
    if (words.has("--free-memory")) {
        std::optional<unsigned> kilobytes = parse_kilobytes(words.free_memory, 1, 640);
        if (!kilobytes) {
            throw Failure("--free-memory: expected KB in decimal digits from 1 to 640, got \"" + words.free_memory +
                          "\"");
        }
        session.free_memory_kb = *kilobytes;
    }
    if (words.has("--assets")) {
        std::error_code error;
        if (!std::filesystem::is_directory(words.assets, error)) {
            throw Failure("--assets: \"" + words.assets + "\" is not a folder");
        }
        session.assets = words.assets;
    }
}

// The moment --start-at ORDER:ROW names: the tick that first plays the row,
// found by a run in virtual time. Throws Failure when the text is neither a
// time nor a place in the song, or the song never plays the row.
machine::Picoseconds song_position_time(const std::string& text, const SessionOptions& session)
{
    const std::optional<SongPosition> position = parse_song_position(text);
    if (!position) {
        throw Failure("--start-at: \"" + text + "\" " +
                      (looks_like_seconds(text) ? seconds_fault(text, "45 or 2.5")
                                                : "is not a time in seconds (a number like 45 or 2.5) nor ORDER:ROW "
                                                  "(like 5:32, rows 0 to 63)"));
    }
    machine::Picoseconds end = 0;
    const std::optional<machine::Picoseconds> at = find_song_position(session, *position, end);
    if (!at) {
        throw Failure("--start-at: the song does not play order " + std::to_string(position->order) + " row " +
                      std::to_string(position->row) + " before the run ends at " + seconds_text(end));
    }
    return *at;
}

void check_times(const Words& words, Choices& choices)
{
    const std::optional<machine::Picoseconds> stop_at = seconds_of("--stop-at", words.stop_at, "10 or 2.5");
    std::optional<machine::Picoseconds> start_at;
    const bool start_in_seconds = parse_seconds(words.start_at).has_value();
    if (!words.start_at.empty()) {
        start_at = start_in_seconds ? parse_seconds(words.start_at) : song_position_time(words.start_at, choices.session);
    }
    if (start_at && stop_at && *stop_at <= *start_at) {
        throw Failure("--stop-at: " + words.stop_at + " s is not after --start-at " + words.start_at +
                      (start_in_seconds ? " s" : ""));
    }
    choices.capture.stop_at = choices.window.stop_at = stop_at;
    choices.capture.start_at = choices.window.start_at = start_at;
}

// A file name an option must have when it is given.
std::optional<std::filesystem::path> file_of(const Words& words, const char* option, const std::string& text)
{
    if (!text.empty()) {
        return text;
    }
    if (words.has(option)) {
        throw Failure(std::string(option) + ": needs a file name");
    }
    return std::nullopt;
}

// Which options go together: the window's with a window, a recording's
// with --record, the sync view and the watch where they can be.
void check_mode(const Words& words, Choices& choices)
{
    const bool capturing = words.has("--record") || words.has("--wav") || words.has("--screenshot");
    choices.headless = words.headless || capturing;
    choices.hud = words.hud;
    choices.watch = words.watch;
    choices.quiet = words.quiet;
    for (const char* option : WINDOW_OPTIONS) {
        if (choices.headless && words.has(option)) {
            throw Failure(std::string(option) + ": a window option; this run is headless (" +
                          (capturing ? "capture options imply --headless" : "--headless") + ")");
        }
    }
    for (const char* option : RECORDING_OPTIONS) {
        if (!words.has("--record") && words.has(option)) {
            throw Failure(std::string(option) + ": goes with --record");
        }
    }
    if (!words.has("--screenshot") && words.has("--screenshot-size")) {
        throw Failure("--screenshot-size: goes with --screenshot");
    }
    if (words.watch && !choices.session.assets) {
        throw Failure("--watch: goes with --assets DIR");
    }
    if (words.watch && choices.headless) {
        throw Failure("--watch: reloads in the window; this run is headless");
    }
}

void check_encoding(const Words& words, VideoSettings& video)
{
    if (!words.jobs.empty()) {
        std::optional<unsigned> value = parse_whole_number(words.jobs, MAX_VIDEO_JOBS);
        if (!value || *value == 0) {
            throw Failure("--jobs: expected a whole number from 1 to " + std::to_string(MAX_VIDEO_JOBS) + ", got \"" +
                          words.jobs + "\"");
        }
        video.jobs = *value;
    }
    if (words.fps == "native") {
        video.fps = FrameRate::native;
    } else if (words.fps == "60") {
        video.fps = FrameRate::sixty;
    } else if (!words.fps.empty()) {
        throw Failure("--fps: expected native or 60, got \"" + words.fps + "\"");
    }
}

// The recording's container comes from its name; the rest of its options
// must suit that container's row.
void check_recording(const Words& words, Choices& choices)
{
    if (!words.has("--record")) {
        return;
    }
    const VideoContainerRow* row = video_container_row(words.record);
    if (row == nullptr) {
        throw Failure("--record: the file must end in " + video_container_list() + ", or be - for " +
                      container_extensions(&VideoContainerRow::streams) + " on standard output, got \"" + words.record +
                      "\"");
    }
    if (words.hud && !row->sync_view) {
        throw Failure(std::string("--hud: the sync view does not go in ") + row->extension + " videos; use " +
                      container_extensions(&VideoContainerRow::sync_view));
    }
    CaptureOptions& capture = choices.capture;
    capture.record = words.record;
    capture.progress = !words.quiet && os::standard_error_is_terminal();
    if (!words.video_size.empty()) {
        std::optional<Size> size = parse_size(words.video_size, 7680, 4320);
        if (!size || size->width % 2 != 0 || size->height % 2 != 0 || size->width < 16 || size->height < 16) {
            throw Failure("--video-size: expected WxH with even sides from 16x16 to 7680x4320, got \"" +
                          words.video_size + "\"");
        }
        if (row->fixed_size && *size != row->default_size) {
            throw Failure(std::string("--video-size: ") + row->extension + " keeps the picture at " +
                          size_text(row->default_size) + ", got \"" + words.video_size + "\"");
        }
        capture.video.size = *size;
    }
    if (!words.quality.empty()) {
        if (!row->rate_factor) {
            throw Failure(std::string("--quality: ") + row->extension + " is lossless; the rate factor is for " +
                          container_extensions(&VideoContainerRow::rate_factor));
        }
        std::optional<unsigned> value = parse_whole_number(words.quality, MAX_QUALITY);
        if (!value) {
            throw Failure("--quality: expected a whole number from 0 to 51, got \"" + words.quality + "\"");
        }
        capture.video.quality = static_cast<int>(*value);
    }
    check_encoding(words, capture.video);
}

void check_files(const Words& words, Choices& choices)
{
    if (!words.timeline.empty()) {
        timeline_format(words.timeline);  // throws for a type it does not write
    }
    choices.timeline = file_of(words, "--timeline", words.timeline);
    choices.report = file_of(words, "--report", words.report);
    CaptureOptions& capture = choices.capture;
    capture.report = choices.report;
    if (words.has("--wav")) {
        capture.wav = words.wav;
    }
    for (const std::string& text : words.screenshots) {
        capture.screenshots.push_back(parse_screenshot(text));
    }
    if (!words.screenshot_size.empty()) {
        std::optional<Size> size = parse_size(words.screenshot_size, 8192, 8192);
        if (!size) {
            throw Failure("--screenshot-size: expected WxH from 1x1 to 8192x8192, got \"" + words.screenshot_size +
                          "\"");
        }
        capture.screenshot_size = size;
    }
}

void check_window(const Words& words, WindowOptions& window)
{
    window.fullscreen = words.fullscreen;
    window.integer_scale = words.integer_scale;
    window.mute = words.mute;
    if (!words.window_size.empty()) {
        std::optional<Size> size = parse_size(words.window_size, 16384, 16384);
        if (!size) {
            throw Failure("--window-size: expected WxH, e.g. 1280x960, got \"" + words.window_size + "\"");
        }
        window.size = *size;
    } else if (words.hud) {
        window.size.width += hud_width(window.size.height);  // the view goes beside
    }
    if (words.scaling == "sharp") {
        window.scaling = Scaling::sharp;
    } else if (words.scaling == "nearest") {
        window.scaling = Scaling::nearest;
    } else if (!words.scaling.empty()) {
        throw Failure("--scaling: expected sharp or nearest, got \"" + words.scaling + "\"");
    }
}

} // namespace

Choices check_choices(const Words& words)
{
    Choices choices;
    check_machine(words, choices);
    check_times(words, choices);
    check_mode(words, choices);
    check_recording(words, choices);
    check_files(words, choices);
    check_window(words, choices.window);
    return choices;
}

} // namespace app
