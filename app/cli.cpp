/*
 * Turns the command line into one Choices value and carries out the run it describes. main_program
 * registers the options, lets CLI11 fill local strings and flags, then checks and converts them
 * before calling run. There the emulated session goes either to the headless capture or to the
 * window module. Faults found after parsing travel as exceptions to the handlers at the end of
 * main_program, which print one line on stderr and choose the exit code. The signal handler
 * reaches the capture only through interrupt_signal.
 */
#include "app/cli.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/capture.h"
#include "app/error.h"
#include "app/modules.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/session.h"

namespace app {

namespace {

// Covers parse errors and any other exception caught at the end of main_program, so a run that
// fails halfway also ends with 2, not just a mistyped option.
constexpr int EXIT_USAGE = 2;
// Follows the shell convention of 128 plus the signal number, which for SIGINT is 128 + 2. A run
// stopped by SIGTERM returns the same 130, because both signals set one flag.
constexpr int EXIT_INTERRUPTED = 130;

// This type is what the standard lets a handler write while the interrupted code reads it. Zero
// means that no signal has come; signal numbers are positive, so a test against zero is enough.
volatile std::sig_atomic_t interrupt_signal = 0;

// Does no more than store the number: printing, freeing memory or deleting files is not permitted
// inside a signal handler. Whoever asks for the flag has to do the cleaning up.
extern "C" void on_interrupt(int signal) { interrupt_signal = signal; }

void echo_console(Session& session)
{
    // The text is written by its length, so a zero byte inside it does not cut it short. The flush
    // after each piece makes it appear at once even when stdout is a pipe or a file, where the C
    // library would otherwise hold it back.
    session.pc().set_console_listener([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
}

// Filled by main_program and then read-only for run. The report path is kept twice: the one inside
// capture serves a headless run, the one here serves the window, where run writes the report
// itself.
struct Choices {
    SessionOptions session;
    CaptureOptions capture;
    WindowOptions window;
    bool headless = false;
    std::optional<std::filesystem::path> report;
};

int run(const Choices& choices)
{
    Session session(choices.session);
    // The listener is in place before either the capture or the window starts playing, so text
    // printed from then on is not missed.
    echo_console(session);
    if (choices.headless) {
        // A copy, because choices is const and the interruption callback still has to be added to
        // the options.
        CaptureOptions capture = choices.capture;
        // A plain --headless run has nothing to write, so it keeps the default signal action and
        // Ctrl+C ends the process at once.
        bool outputs = capture.report || capture.wav || capture.record || !capture.screenshots.empty();
        if (outputs) {
            // An interrupted capture removes what it had begun to write.
            std::signal(SIGINT, on_interrupt);
            std::signal(SIGTERM, on_interrupt);
            // Reads the global, so the lambda holds no reference that could go stale. Any signal
            // number, 2 or 15 alike, becomes true.
            capture.interrupted = [] { return interrupt_signal != 0; };
        }
        // A run that keeps only the sound (and the report) shows its picture
        // to no one: the demo need not draw it.
        if (capture.wav && !capture.record && capture.screenshots.empty()) {
            // With --wav alone this branch is taken; adding --record or --screenshot needs the
            // picture and skips it. A headless run without --wav also keeps its display.
            session.pc().set_display_attached(false);
        }
        run_capture(session, capture);
        return session.pc().exit_code();
    }
    std::optional<OutputFile> report;
    if (choices.report) {
        report.emplace(*choices.report);
        // Creating the file comes before playing, so a failure to create it shows at the start and
        // not after the whole demo has been watched.
        report->create();
    }
    int code = window_module().play(session, choices.window);
    if (report) {
        // The text goes to the temporary path and commit comes last: if writing throws, commit is
        // never reached.
        write_text_file(report->temporary(), session.report_json());
        report->commit();
    }
    return code;
}

} // namespace

int main_program(int argc, char** argv)
{
    CLI::App cli{"zantofluxer: a VGA rotozoomer music demo on an emulated PC with a GF1 wavetable card.\n"
                 "With no options it plays in a window with sound; the capture options run it headless."};
    cli.set_version_flag("--version", "zantofluxer 0.1");
    cli.get_formatter()->column_width(34);

    // The options are bound by reference to this object and to the strings below, which therefore
    // must stay alive and in place until parse has returned. Values with rules of their own stay
    // text here and are converted later.
    Choices choices;
    bool no_card = false;
    // The default is text too, so it passes through the same hexadecimal check as a typed value.
    std::string card_port_text = "220";
    std::string report_path;
    std::string assets_dir;
    std::string stop_text;
    std::string record_path;
    std::string wav_path;
    std::string video_size_text;
    std::string fps_text;
    std::vector<std::string> screenshot_texts;
    std::string screenshot_size_text;
    std::string window_size_text;
    std::string scaling_text;

    auto* machine_group = "The emulated PC";
    cli.add_flag("--no-card", no_card, "Leave the sound-card slot empty")->group(machine_group);
    cli.add_option("--card-port", card_port_text, "The card's base port in hex: 210 to 260 (default 220)")
        ->group(machine_group);
    // Bound straight to the session's number: CLI11 converts and checks the range itself, so 0 or
    // 641 is refused inside parse and not by the checks further down.
    cli.add_option("--free-memory", choices.session.free_memory_kb,
                   "Conventional memory free when the demo starts, in KB (1 to 640, default 600)")
        ->check(CLI::Range(1u, 640u))
        ->group(machine_group);
    cli.add_option("--assets", assets_dir, "Run on the asset folder DIR instead of the built-in one")
        ->check(CLI::ExistingDirectory)
        ->group(machine_group);
    cli.add_option("--stop-at", stop_text, "Switch the machine off at SECONDS of virtual time if the demo still runs")
        ->group(machine_group);

    auto* headless_group = "Headless run and capture (virtual time, as fast as the host allows)";
    auto* headless = cli.add_flag("--headless", choices.headless, "Run with no window and no audio device")
                         ->group(headless_group);
    cli.add_option("--report", report_path, "Write a JSON report of the run to FILE when it ends")
        ->group(headless_group);
    auto* record = cli.add_option("--record", record_path, "Record the run as a video with sound: FILE.mp4 or FILE.mkv")
                       ->group(headless_group);
    auto* video_size = cli.add_option("--video-size", video_size_text, "Video frame size WxH (default 1600x1200)")
                           ->group(headless_group);
    auto* fps = cli.add_option("--fps", fps_text, "Video frame rate: native (70.086 Hz, default) or 60")
                    ->group(headless_group);
    auto* wav = cli.add_option("--wav", wav_path, "Write the card's output to FILE.wav (16-bit stereo, native rate)")
                    ->group(headless_group);
    // expected(1) lets each use of the option take one value, and TakeAll keeps the values of
    // repeated uses. Two uses, 1:a.png and 2:b.png, give two entries in that order. Without the
    // limit, a vector option would go on taking the words that follow.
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

    try {
        // Help and version arrive as exceptions derived from ParseError, so their handlers must
        // come before the general one. For them cli.exit prints the text and returns 0; a true
        // fault gets this program's own one-line message.
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }

    try {
        choices.session.card = !no_card;
        {
            char* end = nullptr;
            unsigned long port = std::strtoul(card_port_text.c_str(), &end, 16);
            // The end pointer must have reached the terminator, so 22x is refused at the x. The
            // range and the remainder then leave six ports: 215 lies within the range but leaves 5
            // when divided by hexadecimal 10. Text too large for the type comes back as the
            // largest value and fails the range.
            bool valid = !card_port_text.empty() && end != nullptr && *end == '\0' && port >= 0x210 &&
                         port <= 0x260 && port % 0x10 == 0;
            if (!valid) {
                throw Failure("--card-port: expected one of 210, 220, 230, 240, 250, 260, got \"" + card_port_text +
                              "\"");
            }
            choices.session.card_port = static_cast<std::uint16_t>(port);
        }
        if (!assets_dir.empty()) {
            choices.session.assets = assets_dir;
        }
        std::optional<machine::Picoseconds> stop_at;
        if (!stop_text.empty()) {
            stop_at = parse_seconds(stop_text);
            if (!stop_at) {
                throw Failure("--stop-at: \"" + stop_text + "\" is not a time in seconds (a number like 10 or 2.5)");
            }
        }

        // A report does not count as capturing: --report on its own still opens the window, and
        // run writes it after play.
        bool capturing = record->count() > 0 || wav->count() > 0 || screenshot->count() > 0;
        choices.headless = choices.headless || capturing;
        if (choices.headless) {
            // This runs after the implied headless mode is settled, so --wav with --mute is
            // refused just like --headless with --mute. The text in brackets tells the user which
            // of the two caused it.
            for (CLI::Option* option : {fullscreen, window_size, integer_scale, scaling, mute}) {
                if (option->count() > 0) {
                    throw Failure(option->get_name() + ": a window option; this run is headless (" +
                                  (capturing ? "capture options imply --headless" : "--headless") + ")");
                }
            }
        }
        (void)headless;
        if (record->count() == 0) {
            for (CLI::Option* option : {video_size, fps}) {
                if (option->count() > 0) {
                    throw Failure(option->get_name() + ": goes with --record");
                }
            }
        }
        if (screenshot->count() == 0 && screenshot_size->count() > 0) {
            throw Failure("--screenshot-size: goes with --screenshot");
        }

        CaptureOptions& capture = choices.capture;
        // Both sets of options get the same limit, since run will use only one of them.
        capture.stop_at = stop_at;
        choices.window.stop_at = stop_at;
        if (!report_path.empty()) {
            // An empty text has two causes. The count tells an option given with an empty name,
            // which is refused, from one left out.
            capture.report = report_path;
            choices.report = report_path;
        } else if (cli.count("--report") > 0) {
            throw Failure("--report: needs a file name");
        }
        if (record->count() > 0) {
            if (!recorder_module().accepts(record_path)) {
                throw Failure("--record: the file must end in .mp4 (H.264 and AAC) or .mkv (lossless), got \"" +
                              record_path + "\"");
            }
            capture.record = record_path;
            // The progress display is wanted only when stderr is a terminal; redirected to a file,
            // it would just fill the log.
            capture.progress = isatty(STDERR_FILENO) != 0;
        }
        if (!video_size_text.empty()) {
            std::optional<Size> size = parse_size(video_size_text, 7680, 4320);
            // parse_size is given only the upper bounds, so the lower bound and evenness are
            // tested here: 1601x1200 fails on its width and 14x16 is too narrow. The test for a
            // missing size must come first, because the others read through it.
            if (!size || size->width % 2 != 0 || size->height % 2 != 0 || size->width < 16 || size->height < 16) {
                throw Failure("--video-size: expected WxH with even sides from 16x16 to 7680x4320, got \"" +
                              video_size_text + "\"");
            }
            capture.video.size = *size;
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
            choices.window.size = *size;
        }
        // When the option is absent, the field keeps the default set in WindowOptions.
        if (!scaling_text.empty()) {
            if (scaling_text == "sharp") {
                choices.window.scaling = Scaling::sharp;
            } else if (scaling_text == "nearest") {
                choices.window.scaling = Scaling::nearest;
            } else {
                throw Failure("--scaling: expected sharp or nearest, got \"" + scaling_text + "\"");
            }
        }
        // Called inside the try block so that a Failure thrown during the run is reported in the
        // same way as a bad option.
        return run(choices);
    } catch (const Interrupted& e) {
        // This handler stands before the one for std::exception so that an interruption keeps its
        // own exit code.
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_INTERRUPTED;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
}

} // namespace app
