/*
 * Reads the command line, refuses combinations that do not fit, and drives the resulting run.
 * main_program first screens the raw arguments, then lets CLI11 fill local values, and leaves
 * early for --check-assets; otherwise it builds a Choices and calls run. run puts the machine
 * inside a Replay and either captures it headless or plays it in the window. Files that run writes
 * itself are created before playing and committed after it. Exceptions from the checks and from
 * the run end in one handler that prints a single line.
 */
#include "app/cli/cli.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/outputs/capture.h"
#include "app/error.h"
#include "app/view/hud.h"
#include "app/modules/modules.h"
#include "app/cli/options.h"
#include "app/outputs/output_file.h"
#include "app/run/seek.h"
#include "app/run/session.h"
#include "app/outputs/timeline.h"
#include "app/watch/watch.h"
#include "tools/assetio/assetio.h"

namespace app {

namespace {

// Besides wrong options and failed runs, this is returned by --check-assets when it finds faults,
// so a script can tell a fit folder from its exit code.
constexpr int EXIT_USAGE = 2;

// The demo's console text goes to standard output, or to standard error
// when standard output carries one of the outputs.
void echo_console(Session& session, bool stdout_taken)
{
    std::FILE* console = stdout_taken ? stderr : stdout;
    // The stream pointer is captured by value, because the listener is called long after this
    // function has returned.
    session.pc().set_console_listener([console](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), console);
        std::fflush(console);
    });
}

// Some fields depend on others, and main_program keeps those rules: watch is set only together
// with session.assets, which run reads without testing, and report has a twin in capture for
// headless runs.
struct Choices {
    SessionOptions session;
    CaptureOptions capture;
    WindowOptions window;
    bool headless = false;
    std::optional<std::filesystem::path> report;
    std::optional<std::filesystem::path> timeline;
    bool hud = false;
    bool watch = false;
};

// Lists every fault of an asset folder on stdout; 0 when it is fit.
int check_assets(const std::string& folder)
{
    std::error_code error;
    // The form with an error code reports trouble by returning false instead of throwing. That
    // matters here, as this function is called outside the try block of main_program.
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "zantofluxer: --check-assets: \"%s\" is not a folder\n", folder.c_str());
        return EXIT_USAGE;
    }
    std::vector<std::string> faults = assetio::check_asset_folder(folder);
    // The faults go to stdout, one on each line, while the closing count goes to stderr, so the
    // list can be piped into another program without the summary.
    for (const std::string& fault : faults) {
        std::printf("%s\n", fault.c_str());
    }
    if (faults.empty()) {
        std::printf("%s: the asset folder is fit\n", folder.c_str());
        return 0;
    }
    // The ending follows the count: 1 fault, 3 faults.
    std::fprintf(stderr, "zantofluxer: %s: %zu fault%s\n", folder.c_str(), faults.size(),
                 faults.size() == 1 ? "" : "s");
    return EXIT_USAGE;
}

// The moment --start-at ORDER:ROW names: the tick that first plays the row,
// found by a run in virtual time. Throws Failure when the text is neither a
// time nor a place in the song, or the song never plays the row.
machine::Picoseconds song_position_time(const std::string& text, const SessionOptions& session)
{
    // main_program comes here only after the text has failed to parse as seconds, which is why the
    // message for a bad position mentions both forms.
    const std::optional<SongPosition> position = parse_song_position(text);
    if (!position) {
        throw Failure("--start-at: \"" + text +
                      "\" is not a time in seconds (a number like 45 or 2.5) nor ORDER:ROW (like 5:32, rows 0 to 63)");
    }
    machine::Picoseconds end = 0;
    // The search sets end to the time its run stopped, which matters only when the row was not
    // found.
    const std::optional<machine::Picoseconds> at = find_song_position(session, *position, end);
    if (!at) {
        char seconds[32];
        // Picoseconds divided by 1e12 are seconds: an end of 2500000000000 prints as 2.500000.
        std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(end) / 1e12);
        throw Failure("--start-at: the song does not play order " + std::to_string(position->order) + " row " +
                      std::to_string(position->row) + " before the run ends at " + seconds + " s");
    }
    return *at;
}

int run(const Choices& choices)
{
    // Created before the machine is built, so a failure to create the file shows before time is
    // spent on seeking or playing.
    std::optional<OutputFile> timeline;
    if (choices.timeline) {
        timeline.emplace(*choices.timeline);
        timeline->create();
    }
    // The window goes by the song's orders (PageDown, PageUp) through the
    // probe's rows.
    Replay replay(choices.session, timeline.has_value() || choices.hud || !choices.headless);
    // Used by the headless path only. After the seek, the window path asks the replay for its
    // session again, and code added there should do the same.
    Session& session = replay.session();
    // Copied because choices is const and the probe for the sync view is still to be filled in.
    CaptureOptions capture = choices.capture;
    // The sync view reads the run through the probe; a null pointer means that no view is drawn.
    // The replay was asked for a probe above whenever hud is set.
    capture.hud = choices.hud ? replay.probe() : nullptr;
    bool stdout_taken = false;
    // Each entry is the address of an optional path: the first star reaches the optional, which is
    // tested before the second one reads the path. One output that goes to standard output is
    // enough to set the flag.
    for (const auto* output : {&capture.report, &capture.wav, &capture.record}) {
        stdout_taken = stdout_taken || (*output && named_descriptor(**output) == STDOUT_FILENO);
    }
    // The timeline is not among the capture options, so it is tested on its own. All of this must
    // be known before the listener is installed, or the demo's text would mix with the data.
    stdout_taken = stdout_taken || (choices.timeline && *choices.timeline == "-");
    // The callback takes the session as a parameter instead of holding on to one, and the flag is
    // copied into it, so it can set up whichever session the replay hands over.
    replay.on_session([stdout_taken](Session& s) { echo_console(s, stdout_taken); });
    // The report of a window run is covered too, because main_program stores its path in the
    // capture options as well. With no output at all, the signals keep their default action.
    bool outputs = capture.report || capture.wav || capture.record || !capture.screenshots.empty() ||
                   choices.timeline;
    if (outputs) {
        // An interrupted run removes what it had begun to write.
        remove_outputs_on_signals();
    }
    // Shared by the headless and the window path, and does nothing when no timeline was asked for.
    // It must be called after the run has ended, since it closes the probe and takes what was
    // recorded.
    auto write_timeline = [&] {
        if (timeline) {
            // A timeline always comes with a probe, because the replay was constructed with its
            // second argument true in that case. finish comes before the events are read, so that
            // they are complete.
            SyncProbe& probe = *replay.probe();
            probe.finish();
            // The whole text is made first, in the format that the file name asks for, and only
            // then written and committed; an exception on the way leaves the file uncommitted.
            std::string text = timeline_text(probe.events(), timeline_format(timeline->path()));
            timeline->write(text.data(), text.size());
            timeline->commit();
        }
    };
    if (choices.headless) {
        // A run that keeps only the sound (and the report) shows its picture
        // to no one: the demo need not draw it.
        if (capture.wav && !capture.record && capture.screenshots.empty() && !choices.timeline && !choices.hud) {
            // --wav alone, or with --report, comes here. A picture file, a timeline or the sync
            // view keeps the display attached.
            session.pc().set_display_attached(false);
        }
        run_capture(session, capture);
        // Reached only when the capture returns normally; if it throws, the timeline is not
        // written.
        write_timeline();
        return session.pc().exit_code();
    }
    // Only the window path writes the report here. In a headless run its path went to run_capture
    // with the other options.
    std::optional<OutputFile> report;
    if (choices.report) {
        report.emplace(*choices.report);
        report->create();
    }
    std::optional<AssetWatch> watch;
    if (choices.watch) {
        // The folder is read without a test because main_program refuses --watch without --assets.
        watch.emplace(*choices.session.assets);
        // The watched folder's image is set before the seek, so the stretch up to the starting
        // moment already runs on it.
        replay.set_image(watch->image());
    }
    // The seek is tried only when a start was given. It returns false when the run is over before
    // that moment, and the message then gives the machine's time at that point, turned from
    // picoseconds into seconds with three decimals.
    if (choices.window.start_at && !replay.seek(*choices.window.start_at)) {
        char text[96];
        std::snprintf(text, sizeof text, "--start-at: the run ends at %.3f s, before it",
                      static_cast<double>(replay.session().pc().now()) / 1e12);
        throw Failure(text);
    }
    WindowOptions window_options = choices.window;
    // The options carry plain pointers to the replay and the watch. Both are locals of this
    // function and outlive the call to play.
    window_options.replay = &replay;
    window_options.hud = choices.hud;
    window_options.watch = watch ? &*watch : nullptr;
    int code = window_module().play(replay.session(), window_options);
    if (report) {
        // Asks the replay for the session once more, so the report describes the one that is
        // current after playing.
        std::string text = replay.session().report_json();
        report->write(text.data(), text.size());
        report->commit();
    }
    write_timeline();
    return code;
}

} // namespace

int main_program(int argc, char** argv)
{
    CLI::App cli{"zantofluxer: a VGA rotozoomer music demo on an emulated PC with a GF1 wavetable card.\n"
                 "With no options it plays in a window with sound; the capture options run it headless."};
    cli.set_version_flag("--version", "zantofluxer 0.1");
    cli.get_formatter()->column_width(34);

    // Flags and strings are bound by reference, so this object and the locals below must not move
    // or go out of scope before parse is done.
    Choices choices;
    bool no_card = false;
    // Parsed like typed text even when the option is absent, so the default has to be a valid
    // port. The memory size below starts empty instead and is looked at only when it was given.
    std::string card_port_text = "220";
    std::string free_memory_text;
    std::string report_path;
    std::string assets_dir;
    std::string stop_text;
    std::string record_path;
    std::string wav_path;
    std::string video_size_text;
    std::string fps_text;
    std::string jobs_text;
    std::string quality_text;
    std::vector<std::string> screenshot_texts;
    std::string screenshot_size_text;
    std::string window_size_text;
    std::string scaling_text;
    std::string start_text;
    std::string timeline_path;
    std::string check_dir;

    // Options given the same group name are listed under one heading in the help.
    auto* machine_group = "The emulated PC";
    cli.add_flag("--no-card", no_card, "Leave the sound-card slot empty")->group(machine_group);
    cli.add_option("--card-port", card_port_text, "The card's base port in hex: 210 to 260 (default 220)")
        ->group(machine_group);
    // Kept as text and not bound to a number, so that parse_kilobytes decides what counts as a
    // number and the message is this program's own.
    cli.add_option("--free-memory", free_memory_text,
                   "Conventional memory free when the demo starts, in KB (1 to 640, default 600)")
        ->group(machine_group);
    cli.add_option("--assets", assets_dir, "Run on the asset folder DIR instead of the built-in one")
        ->check(CLI::ExistingDirectory)
        ->group(machine_group);
    // The returned pointer is kept because the early exit below compares it with the other
    // options.
    auto* check = cli.add_option("--check-assets", check_dir,
                                 "Check the asset folder DIR, list every fault, run nothing (exit 0 when fit)")
                      ->type_name("DIR")
                      ->group(machine_group);
    // One string serves both forms, and the checks after parsing decide between them.
    cli.add_option("--start-at", start_text,
                   "Begin at SECONDS of virtual time, or at the tick that plays ORDER:ROW of the song: the machine "
                   "runs there from power-on first")
        ->type_name("SECONDS|ORDER:ROW")
        ->group(machine_group);
    cli.add_option("--timeline", timeline_path,
                   "Write every row that fired an event to FILE.csv or FILE.json when the run ends")
        ->type_name("FILE")
        ->group(machine_group);
    auto* watch = cli.add_flag("--watch", choices.watch,
                               "With --assets in a window: reload the folder when a file of it changes, at the "
                               "same moment of the run")
                      ->group(machine_group);
    cli.add_flag("--hud", choices.hud,
                 "Show the sync view beside the picture: in the window (H toggles it), screenshots and videos")
        ->group(machine_group);
    cli.add_option("--stop-at", stop_text, "Switch the machine off at SECONDS of virtual time if the demo still runs")
        ->group(machine_group);

    auto* headless_group = "Headless run and capture (virtual time, as fast as the host allows)";
    auto* headless = cli.add_flag("--headless", choices.headless, "Run with no window and no audio device")
                         ->group(headless_group);
    cli.add_option("--report", report_path, "Write a JSON report of the run to FILE when it ends")
        ->group(headless_group);
    auto* record = cli.add_option("--record", record_path,
                                  "Record the run as a video with sound: FILE.mp4 (H.264, for sharing), FILE.avi "
                                  "(ZMBV, lossless 320x200) or FILE.mkv (lossless; - for standard output)")
                       ->group(headless_group);
    auto* video_size = cli.add_option("--video-size", video_size_text,
                                      "Video frame size WxH (default 640x400 for .mp4, 320x200 for .mkv)")
                           ->group(headless_group);
    auto* quality = cli.add_option("--quality", quality_text,
                                   "H.264 rate factor for .mp4: 0 (best) to 51 (smallest), default 8")
                        ->group(headless_group);
    auto* jobs = cli.add_option("--jobs", jobs_text,
                                "Encode the video on N threads, at most 10 (default: one per core, as many as fit 256 MB)")
                     ->group(headless_group);
    auto* fps = cli.add_option("--fps", fps_text, "Video frame rate: native (70.086 Hz, default) or 60")
                    ->group(headless_group);
    auto* wav = cli.add_option("--wav", wav_path, "Write the card's output to FILE.wav (16-bit stereo, native rate)")
                    ->group(headless_group);
    // Each use takes exactly one value and repeated uses add up, so three screenshots are asked
    // for by writing the option three times. The limit of one keeps the option from taking the
    // next word on the line as another value.
    auto* screenshot = cli.add_option("--screenshot", screenshot_texts,
                                      "Save the display at SECONDS into the run as FILE.png (repeatable)")
                           ->type_name("SECONDS:FILE")
                           ->expected(1)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                           ->group(headless_group);
    auto* screenshot_size = cli.add_option("--screenshot-size", screenshot_size_text,
                                           "Screenshots scaled to WxH at 4:3, in RGB (default: indexed 320x200)")
                                ->group(headless_group);

    auto* window_group = "Window (the default)";
    auto* fullscreen = cli.add_flag("--fullscreen", choices.window.fullscreen, "Start in full screen (Alt+Enter toggles)")
                           ->group(window_group);
    auto* window_size = cli.add_option("--window-size", window_size_text, "Window size WxH (default 1280x960)")
                            ->group(window_group);
    auto* integer_scale = cli.add_flag("--integer-scale", choices.window.integer_scale,
                                       "Enlarge by whole numbers only, nearest to 4:3")
                              ->group(window_group);
    auto* scaling = cli.add_option("--scaling", scaling_text, "sharp or nearest (default: sharp when a graphics processor draws)")->group(window_group);
    auto* mute = cli.add_flag("--mute", choices.window.mute, "Play without sound")->group(window_group);

    // Looks at the raw arguments before CLI11 does. The callback answers whether a name belongs to
    // an option that takes a value: a flag expects none, so its maximum is 0, and an unknown name
    // gives a null pointer; both answer false.
    std::string fault = command_line_fault(argc, argv, [&cli](const std::string& name) {
        const CLI::Option* option = cli.get_option_no_throw(name);
        return option != nullptr && option->get_expected_max() > 0;
    });
    if (!fault.empty()) {
        std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
        return EXIT_USAGE;
    }
    try {
        // CLI11 reports help and version by throwing types derived from ParseError, so they are
        // caught first and end with 0. The last handler prints real faults with the program's
        // prefix.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }

    if (check->count() > 0) {
        // Goes through the registered options, so one added later is refused next to
        // --check-assets without a change here. With --mute as well, for example, the message
        // names --mute and no folder is checked.
        for (CLI::Option* option : cli.get_options()) {
            if (option != check && option->count() > 0) {
                std::fprintf(stderr, "zantofluxer: %s: --check-assets runs nothing; give it alone\n",
                             option->get_name().c_str());
                return EXIT_USAGE;
            }
        }
        return check_assets(check_dir);
    }

    // From here on a wrong value is thrown as a Failure. The session's values are settled first,
    // because finding a song position runs a machine built from them.
    try {
        choices.session.card = !no_card;
        if (std::optional<std::uint16_t> port = parse_card_port(card_port_text)) {
            choices.session.card_port = *port;
        } else {
            throw Failure("--card-port: expected one of 210, 220, 230, 240, 250, 260 (hex digits), got \"" +
                          card_port_text + "\"");
        }
        // The count is tested and not the text, so an empty value is passed to the parser instead
        // of being taken for the default.
        if (cli.count("--free-memory") > 0) {
            std::optional<unsigned> kilobytes = parse_kilobytes(free_memory_text, 1, 640);
            if (!kilobytes) {
                throw Failure("--free-memory: expected KB in decimal digits from 1 to 640, got \"" +
                              free_memory_text + "\"");
            }
            choices.session.free_memory_kb = *kilobytes;
        }
        // Must come before the start time, since a row of the song is looked up in the chosen
        // assets, and before the check of --watch, which asks whether a folder is set.
        if (!assets_dir.empty()) {
            choices.session.assets = assets_dir;
        }
        std::optional<machine::Picoseconds> stop_at;
        // Parsed before the start, so a wrong stop time is reported without first running through
        // the song.
        if (!stop_text.empty()) {
            stop_at = parse_seconds(stop_text);
            if (!stop_at) {
                throw Failure("--stop-at: \"" + stop_text + "\" is not a time in seconds (a number like 10 or 2.5)");
            }
        }

        std::optional<machine::Picoseconds> start_at;
        if (!start_text.empty()) {
            start_at = parse_seconds(start_text);
            if (!start_at) {
                // Text that is no time is tried as ORDER:ROW: 45 never gets here, 5:32 does. This
                // can take a while, as a machine has to play up to that row.
                start_at = song_position_time(start_text, choices.session);
            }
            // A stop equal to the start is refused, since nothing would be played between them.
            // The unit in the message is added to the start only if it was typed in seconds.
            if (stop_at && *stop_at <= *start_at) {
                throw Failure("--stop-at: " + stop_text + " s is not after --start-at " + start_text +
                              (parse_seconds(start_text) ? " s" : ""));
            }
        }
        if (!timeline_path.empty()) {
            // Only the exception matters here: an unsupported type of file is refused now and not
            // when the run is over.
            timeline_format(timeline_path);
            choices.timeline = timeline_path;
        } else if (cli.count("--timeline") > 0) {
            throw Failure("--timeline: needs a file name");
        }

        // --report and --timeline are left out, because they work with a window as well and do not
        // make a run headless.
        bool capturing = record->count() > 0 || wav->count() > 0 || screenshot->count() > 0;
        choices.headless = choices.headless || capturing;
        // The implied mode is settled by now, so --screenshot with --fullscreen is refused too,
        // and the message says that the capture option is the cause.
        if (choices.headless) {
            for (CLI::Option* option : {fullscreen, window_size, integer_scale, scaling, mute}) {
                if (option->count() > 0) {
                    throw Failure(option->get_name() + ": a window option; this run is headless (" +
                                  (capturing ? "capture options imply --headless" : "--headless") + ")");
                }
            }
        }
        (void)headless;
        // These options would have no effect without a recording, so they are refused. The
        // container checks further down rely on this: when one of them is present, record_path was
        // given.
        if (record->count() == 0) {
            for (CLI::Option* option : {video_size, fps, quality, jobs}) {
                if (option->count() > 0) {
                    throw Failure(option->get_name() + ": goes with --record");
                }
            }
        }
        if (screenshot->count() == 0 && screenshot_size->count() > 0) {
            throw Failure("--screenshot-size: goes with --screenshot");
        }

        if (choices.hud && record->count() > 0 && video_container(record_path) == VideoContainer::avi) {
            throw Failure("--hud: not in .avi videos, whose frames are the picture's own indices; use .mp4 or .mkv");
        }
        // run reads the folder for the watch without testing it, so this check must stay ahead of
        // the call.
        if (watch->count() > 0 && !choices.session.assets) {
            throw Failure("--watch: goes with --assets DIR");
        }
        if (watch->count() > 0 && choices.headless) {
            throw Failure("--watch: reloads in the window; this run is headless");
        }
        if (choices.hud && window_size->count() == 0) {
            // Widens just the default window, by a width worked out from its height. A typed size
            // is stored later and counts as the whole window, view included.
            choices.window.size.width += hud_width(choices.window.size.height);  // the view goes beside
        }
        CaptureOptions& capture = choices.capture;
        // The times are copied to both sets of options, as the headless and the window path each
        // read their own.
        capture.stop_at = stop_at;
        choices.window.stop_at = stop_at;
        capture.start_at = start_at;
        choices.window.start_at = start_at;
        // The path is stored for both paths through run. The second branch catches a name that was
        // given but is empty, which would otherwise look like no report at all.
        if (!report_path.empty()) {
            capture.report = report_path;
            choices.report = report_path;
        } else if (cli.count("--report") > 0) {
            throw Failure("--report: needs a file name");
        }
        if (record->count() > 0) {
            if (!is_video_file_name(record_path)) {
                throw Failure("--record: the file must end in .mp4 (H.264 and AAC), .avi (ZMBV and PCM) or .mkv "
                              "(lossless), or be - for .mkv on standard output, got \"" +
                              record_path + "\"");
            }
            capture.record = record_path;
            // Progress is shown only to a terminal, so that a redirected stderr stays readable.
            capture.progress = isatty(STDERR_FILENO) != 0;
        }
        if (!video_size_text.empty()) {
            std::optional<Size> size = parse_size(video_size_text, 7680, 4320);
            // The parser knows only the largest size. Odd sides, as in 641x400, and sides under 16
            // are caught here, after the test that there is a size at all.
            if (!size || size->width % 2 != 0 || size->height % 2 != 0 || size->width < 16 || size->height < 16) {
                throw Failure("--video-size: expected WxH with even sides from 16x16 to 7680x4320, got \"" +
                              video_size_text + "\"");
            }
            // Asking for exactly 320x200 is accepted for an .avi, as it changes nothing; another
            // size is refused even when it passed the test above.
            if (video_container(record_path) == VideoContainer::avi && !(*size == Size{320, 200})) {
                throw Failure("--video-size: an .avi keeps the picture at 320x200, got \"" + video_size_text + "\"");
            }
            capture.video.size = *size;
        }
        if (!quality_text.empty()) {
            // Tested before the number is read, so a lossless recording is told that the option
            // does not apply, even if the value is wrong as well.
            if (video_container(record_path) != VideoContainer::mp4) {
                throw Failure("--quality: goes with an .mp4 recording (the others are lossless)");
            }
            std::optional<unsigned> value = parse_whole_number(quality_text, MAX_QUALITY);
            // 0 is a valid factor, the best quality, so an absent result must not be confused with
            // zero.
            if (!value) {
                throw Failure("--quality: expected a whole number from 0 to 51, got \"" + quality_text + "\"");
            }
            capture.video.quality = static_cast<int>(*value);
        }
        if (!jobs_text.empty()) {
            std::optional<unsigned> value = parse_whole_number(jobs_text, 1024);
            if (!value || *value == 0) {
                throw Failure("--jobs: expected a whole number from 1 to 1024, got \"" + jobs_text + "\"");
            }
            capture.video.jobs = *value;
        }
        if (!fps_text.empty()) {
            if (fps_text == "native") {
                capture.video.fps = FrameRate::native;
            } else if (fps_text == "60") {
                capture.video.fps = FrameRate::sixty;
            } else {
                throw Failure("--fps: expected native or 60, got \"" + fps_text + "\"");
            }
        }
        if (wav->count() > 0) {
            capture.wav = wav_path;
        }
        // Entries keep the order in which they were typed, and the first one that does not parse
        // ends the run before it starts.
        for (const std::string& text : screenshot_texts) {
            capture.screenshots.push_back(parse_screenshot(text));
        }
        if (!screenshot_size_text.empty()) {
            std::optional<Size> size = parse_size(screenshot_size_text, 8192, 8192);
            if (!size) {
                throw Failure("--screenshot-size: expected WxH from 1x1 to 8192x8192, got \"" + screenshot_size_text +
                              "\"");
            }
            capture.screenshot_size = size;
        }
        if (!window_size_text.empty()) {
            std::optional<Size> size = parse_size(window_size_text, 16384, 16384);
            if (!size) {
                throw Failure("--window-size: expected WxH, e.g. 1280x960, got \"" + window_size_text + "\"");
            }
            // Replaces the size altogether, including a default that --hud could have widened;
            // that widening is skipped when this option is given.
            choices.window.size = *size;
        }
        // With no value given, the default in WindowOptions stands.
        if (!scaling_text.empty()) {
            if (scaling_text == "sharp") {
                choices.window.scaling = Scaling::sharp;
            } else if (scaling_text == "nearest") {
                choices.window.scaling = Scaling::nearest;
            } else {
                throw Failure("--scaling: expected sharp or nearest, got \"" + scaling_text + "\"");
            }
        }
        // Kept inside the try block so that a seek past the end, or a file that cannot be written,
        // ends with one line and exit code 2, like a wrong option.
        return run(choices);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
}

} // namespace app
