#include "app/cli/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/cli/options.h"
#include "app/cli/version.h"
#include "app/outputs/containers.h"

namespace app {

namespace {

void add_machine_options(CLI::App& cli, Words& words)
{
    const char* group = "The emulated PC";
    cli.add_flag("--no-card", words.no_card, "Leave the sound-card slot empty")->group(group);
    cli.add_option("--card-port", words.card_port, "The card's base port in hex: 210 to 260 (default 220)")
        ->group(group);
    cli.add_option("--free-memory", words.free_memory,
                   "Conventional memory free when the demo starts, in KB (1 to 640, default 600)")
        ->group(group);
    cli.add_option("--assets", words.assets, "Run on the asset folder DIR instead of the built-in one")
        ->check(CLI::ExistingDirectory)
        ->group(group);
    cli.add_option("--check-assets", words.check_assets,
                   "Check the asset folder DIR, list every fault, run nothing (exit 0 when fit)")
        ->type_name("DIR")
        ->group(group);
    cli.add_option("--start-at", words.start_at,
                   "Begin at SECONDS of virtual time: the machine runs there from power-on first")
        ->type_name("SECONDS")
        ->group(group);
    cli.add_option("--timeline", words.timeline,
                   "Write every row that fired an event to FILE.csv or FILE.json when the run ends")
        ->type_name("FILE")
        ->group(group);
    cli.add_flag("--watch", words.watch,
                 "With --assets in a window: reload the folder when a file of it changes, at the same moment of "
                 "the run")
        ->group(group);
    cli.add_flag("--hud", words.hud,
                 "Show the sync view beside the picture: in the window (H toggles it), screenshots and videos")
        ->group(group);
    cli.add_option("--stop-at", words.stop_at, "Switch the machine off at SECONDS of virtual time if the demo still runs")
        ->group(group);
}

void add_capture_options(CLI::App& cli, Words& words)
{
    const char* group = "Headless run and capture (virtual time, as fast as the host allows)";
    cli.add_flag("--headless", words.headless, "Run with no window and no audio device")->group(group);
    cli.add_option("--report", words.report, "Write a JSON report of the run to FILE when it ends")->group(group);
    cli.add_option("--record", words.record,
                   "Record the run as a video with sound: FILE" + video_container_list() + "; - for " +
                       container_extensions(&VideoContainerRow::streams) + " on standard output")
        ->group(group);
    cli.add_option("--video-size", words.video_size,
                   "Video frame size WxH (default 640x400 for .mp4, 320x200 for .mkv)")
        ->group(group);
    cli.add_option("--quality", words.quality, "H.264 rate factor for .mp4: 0 (best) to 51 (smallest), default 8")
        ->group(group);
    cli.add_option("--jobs", words.jobs,
                   "Encode the video on N threads, at most 10 (default: one per core, as many as fit 256 MB)")
        ->group(group);
    cli.add_option("--fps", words.fps, "Video frame rate: native (70.086 Hz, default) or 60")->group(group);
    cli.add_option("--wav", words.wav, "Write the card's output to FILE.wav (16-bit stereo, native rate)")
        ->group(group);
    cli.add_option("--screenshot", words.screenshots, "Save the display at SECONDS into the run as FILE.png (repeatable)")
        ->type_name("SECONDS:FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(group);
    cli.add_option("--screenshot-size", words.screenshot_size,
                   "Screenshots scaled to WxH at 4:3, in RGB (default: indexed 320x200)")
        ->group(group);
}

void add_window_options(CLI::App& cli, Words& words)
{
    const char* group = "Window (the default)";
    cli.add_flag("--fullscreen", words.fullscreen, "Start in full screen (Alt+Enter toggles)")->group(group);
    cli.add_option("--window-size", words.window_size, "Window size WxH (default 1280x960)")->group(group);
    cli.add_flag("--integer-scale", words.integer_scale, "Enlarge by whole numbers only, nearest to 4:3")
        ->group(group);
    cli.add_option("--scaling", words.scaling, "sharp or nearest (default: sharp when a graphics processor draws)")
        ->group(group);
    cli.add_flag("--mute", words.mute, "Play without sound")->group(group);
}

} // namespace

std::optional<int> read_command_line(int argc, char** argv, Words& words)
{
    CLI::App cli{"zantofluxer: a VGA rotozoomer music demo on an emulated PC with a GF1 wavetable card.\n"
                 "With no options it plays in a window with sound; the capture options run it headless."};
    cli.set_version_flag("--version", std::string("zantofluxer ") + VERSION);
    cli.get_formatter()->column_width(34);
    add_machine_options(cli, words);
    add_capture_options(cli, words);
    add_window_options(cli, words);

    std::string fault = command_line_fault(argc, argv, [&cli](const std::string& name) {
        const CLI::Option* option = cli.get_option_no_throw(name);
        return option != nullptr && option->get_expected_max() > 0;
    });
    if (!fault.empty()) {
        std::fprintf(stderr, "zantofluxer: %s\n", fault.c_str());
        return EXIT_USAGE;
    }
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
    for (const CLI::Option* option : cli.get_options()) {
        if (option->count() > 0) {
            words.given.insert(option->get_name());
        }
    }
    return std::nullopt;
}

} // namespace app
