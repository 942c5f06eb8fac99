#include "app/cli/modes.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/error.h"
#include "app/export/export.h"
#include "app/modules/modules.h"
#include "app/outputs/output_file.h"
#include "app/outputs/timeline.h"
#include "app/run/moment.h"
#include "app/run/seek.h"
#include "app/watch/watch.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/demo_facts.h"

namespace app {

namespace {

// Whether one of the outputs is standard output: the demo's console text
// then goes to standard error.
bool stdout_taken(const Choices& choices)
{
    const CaptureOptions& capture = choices.capture;
    for (const auto* output : {&capture.report, &capture.wav, &capture.record}) {
        if (*output && named_descriptor(**output) == STDOUT_FILENO) {
            return true;
        }
    }
    return choices.timeline && *choices.timeline == "-";
}

bool has_outputs(const Choices& choices)
{
    const CaptureOptions& capture = choices.capture;
    return capture.report || capture.wav || capture.record || !capture.screenshots.empty() || choices.timeline;
}

// The run's replay, with the demo's console echoed on every session it
// makes unless quiet; an interrupted run removes the outputs it had begun
// to write.
void prepare(Replay& replay, const Choices& choices)
{
    std::FILE* console = stdout_taken(choices) ? stderr : stdout;
    replay.on_session([console, quiet = choices.quiet](Session& session) {
        if (quiet) {
            return;
        }
        session.pc().set_console_listener([console](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), console);
            std::fflush(console);
        });
    });
    if (has_outputs(choices)) {
        remove_outputs_on_signals();
    }
}

} // namespace

int check_assets_mode(const Words& words)
{
    for (const std::string& option : words.given) {
        if (option != "--check-assets") {
            throw Failure(option + ": --check-assets runs nothing; give it alone");
        }
    }
    const std::string& folder = words.check_assets;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw Failure("--check-assets: \"" + folder + "\" is not a folder");
    }
    // What the demo would not read is no fault, but likely a slip.
    for (const std::string& warning : assetio::asset_folder_warnings(folder)) {
        std::fprintf(stderr, "zantofluxer: warning: %s\n", warning.c_str());
    }
    std::vector<std::string> faults = assetio::check_asset_folder(folder);
    assetio::DemoFacts facts;
    if (assetio::read_demo_facts(folder, facts).empty() && facts.given) {
        std::printf("%s\n", assetio::describe_demo_facts(folder, facts).c_str());
    }
    for (const std::string& fault : faults) {
        std::printf("%s\n", fault.c_str());
    }
    if (faults.empty()) {
        std::printf("%s: the asset folder is fit\n", folder.c_str());
        return 0;
    }
    std::fprintf(stderr, "zantofluxer: %s: %zu fault%s\n", folder.c_str(), faults.size(),
                 faults.size() == 1 ? "" : "s");
    return EXIT_USAGE;
}

// How long the run of another asset folder is, for the progress bar of a
// recording: its own run in virtual time without a display, which takes a
// fraction of a second, before the recording's machine is switched on.
machine::Picoseconds run_length(const Choices& choices)
{
    Session session(choices.session);
    session.pc().set_display_attached(false);
    session.run_until(choices.capture.stop_at.value_or(machine::Picoseconds{3600} * machine::PS_PER_SECOND));
    return session.pc().now();
}

int headless_mode(const Choices& choices)
{
    CaptureOptions capture = choices.capture;
    if (capture.record && capture.progress && (choices.session.assets || choices.session.packed_image)) {
        capture.expected_length = run_length(choices);
    }
    Replay replay(choices.session, choices.timeline.has_value() || choices.hud);
    capture.hud = choices.hud ? replay.probe() : nullptr;
    capture.timeline = choices.timeline;
    capture.timeline_probe = replay.probe();
    prepare(replay, choices);
    Session& session = replay.session();
    // A run that keeps only the sound (and the report) shows its picture
    // to no one: the demo need not draw it.
    if (capture.wav && !capture.record && capture.screenshots.empty() && !choices.timeline && !choices.hud) {
        session.pc().set_display_attached(false);
    }
    run_capture(session, capture);
    return session.pc().exit_code();
}

int window_mode(const Choices& choices)
{
    // The window goes by the song's orders (PageDown, PageUp) through the
    // probe's rows.
    Replay replay(choices.session, true);
    prepare(replay, choices);
    // Made before the window opens, so that one that cannot be written is
    // refused first; written when it closes.
    OutputSet outputs;
    OutputFile* report = choices.report ? &outputs.claim(*choices.report) : nullptr;
    OutputFile* timeline = choices.timeline ? &outputs.claim(*choices.timeline) : nullptr;
    std::optional<AssetWatch> watch;
    if (choices.watch) {
        watch.emplace(*choices.session.assets);
        replay.set_image(watch->image());
    }
    if (choices.window.start_at && !replay.seek(*choices.window.start_at)) {
        throw Failure("--start-at: the run ends at " + seconds_text(replay.session().pc().now()) + ", before it");
    }
    WindowOptions window = choices.window;
    window.replay = &replay;
    window.hud = choices.hud;
    window.watch = watch ? &*watch : nullptr;
    int code = window_module().play(replay.session(), window);
    if (report != nullptr) {
        std::string text = replay.session().report_json();
        report->write(text.data(), text.size());
    }
    if (timeline != nullptr) {
        write_timeline(*timeline, *replay.probe());
    }
    outputs.commit();
    return code;
}

int export_mode(const Words& words)
{
    ExportRequest request{words.assets, {}, {}, {}, {}};
    for (const std::string& option : words.given) {
        if (option != "--export-page" && option != "--export-dos" && option != "--assets" && option != "--page-url") {
            request.other_options.push_back(option);
        }
    }
    if (words.has("--export-page")) {
        request.page = words.export_page;
    }
    if (words.has("--export-dos")) {
        request.dos = words.export_dos;
    }
    request.page_url = words.page_url;
    return export_demo(request);
}

} // namespace app
