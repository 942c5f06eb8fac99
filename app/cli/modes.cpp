#include "app/cli/modes.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/error.h"
#include "app/export/export.h"
#include "app/import/import.h"
#include "app/modules/modules.h"
#include "app/os/text.h"
#include "app/outputs/output_file.h"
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
    const std::vector<OutputRequest>& outputs = choices.capture.outputs;
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const OutputRequest& o) { return named_descriptor(o.file) == STDOUT_FILENO; });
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
    if (!choices.capture.outputs.empty()) {
        remove_outputs_on_signals();
    }
}

}  // namespace

int check_assets_mode(const Words& words)
{
    for (const std::string& option : words.given) {
        if (option != "--check-assets") {
            throw Failure(option + ": --check-assets runs nothing; give it alone");
        }
    }
    const std::string& folder = words.check_assets;
    const std::filesystem::path path = os::utf8_path(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        throw Failure("--check-assets: \"" + folder + "\" is not a folder");
    }
    // What the demo would not read is no fault, but likely a slip; nor is
    // what it plays otherwise than the files say.
    std::vector<std::string> warnings = assetio::asset_folder_warnings(path);
    std::vector<std::string> played_otherwise;
    std::vector<std::string> faults = assetio::check_asset_folder(path, played_otherwise);
    warnings.insert(warnings.end(), played_otherwise.begin(), played_otherwise.end());
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "zantofluxer: warning: %s\n", warning.c_str());
    }
    assetio::DemoFacts facts;
    if (assetio::read_demo_facts(path, facts).empty() && facts.given) {
        std::printf("%s\n", assetio::describe_demo_facts(path, facts).c_str());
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

int new_folder_mode(const Words& words)
{
    for (const std::string& option : words.given) {
        if (option != "--new-folder") {
            throw Failure(option + ": --new-folder runs nothing; give it alone");
        }
    }
    auto image = std::make_unique<AssetImage>();
    assetio::load_embedded_assets(*image);
    const std::string fault = assetio::write_asset_folder(os::utf8_path(words.new_folder), *image);
    if (!fault.empty()) {
        throw Failure("--new-folder: cannot write \"" + words.new_folder + "\": " + fault);
    }
    std::printf("%s: the built-in demo's asset folder, fit for --assets\n", words.new_folder.c_str());
    return 0;
}

int import_mode(const Words& words)
{
    // Each import with the options that go with it.
    struct Import {
        const char* option;
        std::vector<std::string> with;
    };
    const Import imports[] = {
        {"--import-music", {"--add-events"}},
        {"--import-picture", {"--as", "--dither"}},
        {"--import-palette", {}},
    };
    const Import* chosen = nullptr;
    for (const Import& import : imports) {
        if (words.has(import.option)) {
            if (chosen != nullptr) {
                throw Failure(std::string(import.option) + ": one import at a time, not with " + chosen->option);
            }
            chosen = &import;
        }
    }
    for (const Import& import : imports) {
        for (const std::string& with : import.with) {
            if (words.has(with) && chosen != &import) {
                throw Failure(with + ": goes with " + import.option);
            }
        }
    }
    for (const std::string& option : words.given) {
        const bool with = std::find(chosen->with.begin(), chosen->with.end(), option) != chosen->with.end();
        if (option != chosen->option && option != "--assets" && !with) {
            throw Failure(option + ": " + chosen->option + " runs nothing; give it with --assets only");
        }
    }
    if (!words.has("--assets")) {
        throw Failure(std::string(chosen->option) + ": needs --assets DIR, the folder it writes into");
    }
    if (chosen == &imports[0]) {
        return import_music({words.import_music, words.assets, words.add_events});
    }
    if (chosen == &imports[1]) {
        if (!words.has("--as")) {
            throw Failure("--import-picture: needs --as, the texture it becomes (background, overlay0 to overlay3)");
        }
        return import_picture({words.import_picture, words.assets, words.texture, words.dither});
    }
    return import_palette(words.import_palette, words.assets);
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
    if (wants_output(capture, &OutputKind::progress) && capture.progress &&
        (choices.session.assets || choices.session.packed_image)) {
        capture.expected_length = run_length(choices);
    }
    Replay replay(choices.session, wants_output(capture, &OutputKind::probe) || choices.hud);
    capture.hud = choices.hud ? replay.probe() : nullptr;
    capture.probe = replay.probe();
    prepare(replay, choices);
    Session& session = replay.session();
    // A run that keeps only the sound (and the report) shows its picture
    // to no one: the demo need not draw it.
    if (wants_output(capture, &OutputKind::sound) && !wants_output(capture, &OutputKind::frames) && !choices.hud) {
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
    // The outputs written after a window (the report, the timeline) are
    // made before it opens, so that one that cannot be written is refused
    // first; written when it closes.
    OutputSet files;
    OutputContext context{replay.session(), files, choices.capture};
    std::vector<std::unique_ptr<RunOutput>> outputs;
    for (const OutputRequest& request : choices.capture.outputs) {
        outputs.push_back(request.kind->open(request, context));
    }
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
    const RunEnd end{replay.session(), replay.session().pc().now(), replay.probe()};
    for (const std::unique_ptr<RunOutput>& output : outputs) {
        output->finish(end, [] {});
    }
    files.commit();
    return code;
}

int export_mode(const Words& words)
{
    ExportRequest request{os::utf8_path(words.assets), {}, {}, {}, {}};
    for (const std::string& option : words.given) {
        if (option != "--export-page" && option != "--export-dos" && option != "--assets" && option != "--page-url") {
            request.other_options.push_back(option);
        }
    }
    if (words.has("--export-page")) {
        request.page = os::utf8_path(words.export_page);
    }
    if (words.has("--export-dos")) {
        request.dos = os::utf8_path(words.export_dos);
    }
    request.page_url = words.page_url;
    return export_demo(request);
}

}  // namespace app
