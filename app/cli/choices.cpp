/*
 * Turns the words of the command line into the options of a run, or throws Failure at the first
 * check that fails. check_choices passes one Choices through a chain of checks; each fills in its
 * part and may read what an earlier one wrote. A start given as a place in the song is turned into
 * a time here, so the modes that run the demo get only times.
 */
#include "app/cli/choices.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/options.h"
#include "app/error.h"
#include "app/os/process.h"
#include "app/os/text.h"
#include "app/run/moment.h"
#include "app/run/seek.h"
#include "app/view/hud.h"

namespace app {

namespace {

// The options that only the window takes, in the order of the help.
constexpr const char* WINDOW_OPTIONS[] = {"--fullscreen", "--window-size", "--integer-scale", "--scaling", "--mute"};

// Empty text counts as no time given and yields nothing, so a caller can tell that from zero. Text
// that does not parse throws, with `example` handed on to show a right value in the message.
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

// Options that were not given leave the session's defaults alone, except the card's presence and
// port, which are set on every run.
void check_machine(const Words& words, Choices& choices)
{
    SessionOptions& session = choices.session;
    session.card = !words.no_card;
    // Parsed whether given or not: the words start out as "220", so the default passes through the
    // same check.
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
        std::optional<unsigned> kilobytes = parse_kilobytes(words.free_memory, MIN_FREE_MEMORY_KB, MAX_FREE_MEMORY_KB);
        if (!kilobytes) {
            throw Failure("--free-memory: expected KB in decimal digits from " + std::to_string(MIN_FREE_MEMORY_KB) +
                          " to " + std::to_string(MAX_FREE_MEMORY_KB) + ", got \"" + words.free_memory + "\"");
        }
        session.free_memory_kb = *kilobytes;
    }
    if (words.has("--assets")) {
        // With an error code passed in, is_directory returns false instead of throwing, so a path
        // that cannot be examined also ends in the message below.
        std::error_code error;
        if (!std::filesystem::is_directory(os::utf8_path(words.assets), error)) {
            throw Failure("--assets: \"" + words.assets + "\" is not a folder");
        }
        session.assets = os::utf8_path(words.assets);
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
    // A plain time is tried first, as it needs no run of the machine. The flag also decides
    // whether the message below puts " s" after the start.
    const bool start_in_seconds = parse_seconds(words.start_at).has_value();
    if (!words.start_at.empty()) {
        start_at =
            start_in_seconds ? parse_seconds(words.start_at) : song_position_time(words.start_at, choices.session);
    }
    // Equal times are refused too: --start-at 10 with --stop-at 10 fails. When ORDER:ROW turns out
    // to lie at 40 s, --stop-at 30 fails the same way, and the message shows the place as it was
    // typed.
    if (start_at && stop_at && *stop_at <= *start_at) {
        throw Failure("--stop-at: " + words.stop_at + " s is not after --start-at " + words.start_at +
                      (start_in_seconds ? " s" : ""));
    }
    // Both get the times, since check_mode has yet to settle whether the run is headless or in a
    // window.
    choices.capture.stop_at = choices.window.stop_at = stop_at;
    choices.capture.start_at = choices.window.start_at = start_at;
}

// Which options go together: the window's with a window, a recording's
// with --record, the sync view and the watch where they can be.
void check_mode(const Words& words, Choices& choices)
{
    const auto& kinds = output_kinds();
    // A given output whose kind is marked headless makes the run headless even without --headless.
    // The other kinds can go with a window, which writes them after it closes.
    const bool capturing = std::any_of(kinds.begin(), kinds.end(), [&words](const OutputKind* kind) {
        return kind->headless && words.has(kind->option);
    });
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
    // A setting is refused unless the option of its own kind is on the line too, in whichever
    // order the two were given.
    for (const OutputKind* kind : kinds) {
        for (const OutputSetting& setting : kind->settings) {
            if (!words.has(kind->option) && words.has(setting.option)) {
                throw Failure(std::string(setting.option) + ": goes with " + kind->option);
            }
        }
    }
    if (words.watch && !choices.session.assets) {
        throw Failure("--watch: goes with --assets DIR");
    }
    if (words.watch && choices.headless) {
        throw Failure("--watch: reloads in the window; this run is headless");
    }
}

// Each output asked for, read by its kind, in the table's order.
void check_outputs(const Words& words, Choices& choices)
{
    CaptureOptions& capture = choices.capture;
    for (const OutputKind* kind : output_kinds()) {
        const auto given = words.outputs.values.find(kind->option);
        if (given == words.outputs.values.end()) {
            continue;
        }
        // A repeatable option holds one value for each time it was given, and each value gets its
        // own call.
        for (const std::string& value : given->second) {
            kind->take(value, words.outputs, capture);
        }
    }
    check_standard_output(capture);
    capture.progress = !words.quiet && os::standard_error_is_terminal();
}

// Headless runs come through here as well; check_mode has by then refused the window options for
// them, so those words still hold their defaults.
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
        // A size that was given stands as it is, even with --hud; only the default size is widened
        // for the sync view.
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

}  // namespace

Choices check_choices(const Words& words)
{
    Choices choices;
    // The order matters: check_times may run the machine that check_machine describes, and
    // check_mode looks at the asset folder it stored. check_mode also refuses stray settings
    // before check_outputs reads the outputs' words.
    check_machine(words, choices);
    check_times(words, choices);
    check_mode(words, choices);
    check_outputs(words, choices);
    check_window(words, choices.window);
    return choices;
}

}  // namespace app
