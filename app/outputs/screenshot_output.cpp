// Screenshots: the display at a moment of the run as a PNG file, indexed
// 320x200, scaled RGB, or with the sync view beside it.
#include <algorithm>
#include <cctype>
#include <string>

#include "app/error.h"
#include "app/os/text.h"
#include "app/outputs/capture.h"
#include "app/outputs/option_values.h"
#include "app/outputs/output_file.h"
#include "app/outputs/png_writer.h"
#include "app/run/moment.h"
#include "app/view/hud.h"

namespace app {

extern const OutputKind SCREENSHOT_OUTPUT;

namespace {

// The picture's part of a screenshot with the sync view, unless sized.
constexpr Size HUD_SCREENSHOT_SIZE{1280, 960};
// The largest side --screenshot-size takes.
constexpr int MAX_SCREENSHOT_SIDE = 8192;

// `wants` asks for the frame that covers the moment to be kept, `serve` writes the file once the
// run has passed it, and `finish` fails if that never happened. `done_` makes sure the file is
// written once.
class Screenshot final : public RunOutput {
public:
    Screenshot(const OutputRequest& request, OutputFile& file, const CaptureOptions& options)
        : at_(request.at), file_(file), options_(options)
    {}

    // The frame published now shows at the screenshot's moment.
    bool wants(const machine::VideoFrame& frame) const override
    {
        // The range includes the frame's own time and excludes the next retrace, so a moment
        // exactly on a retrace belongs to the frame after it and two neighbouring frames do not
        // both claim it.
        return !done_ && at_ >= frame.time && at_ < machine::Pc::retrace_start(frame.index + 1);
    }

    void serve(const ShownPicture& shown, machine::Picoseconds time, bool end) override
    {
        // During the run only moments before `time` are due: a screenshot at 7 s waits when served
        // up to 7 s, as the display may still change at that instant. At the end of the run
        // nothing follows, so 7 s is then taken.
        if (done_ || (end ? at_ > time : at_ >= time)) {
            return;
        }
        if (options_.hud != nullptr) {
            const Size size = options_.screenshot_size.value_or(HUD_SCREENSHOT_SIZE);
            // The size asked for is the picture's part alone; the panel's width is added to it, so
            // the default gives a file 960 high and wider than 1280.
            const Size frame{size.width + hud_width(size.height), size.height};
            write_rgb_png(file_, frame, compose_with_hud(shown.picture, shown.hud, frame).data());
        } else if (options_.screenshot_size) {
            write_scaled_png(file_, shown.picture, *options_.screenshot_size);
        } else {
            write_indexed_png(file_, shown.picture);
        }
        // Set after the write, so a write that throws does not count as done.
        done_ = true;
    }

    void finish(const RunEnd& end, const std::function<void()>&) override
    {
        // Without this, a moment past the end of the run would leave the claimed file without a
        // picture and no message.
        if (!done_) {
            throw Failure("--screenshot " + file_.path().string() + ": asks for " + seconds_text(at_) +
                          ", but the run ended at " + seconds_text(end.time));
        }
    }

private:
    machine::Picoseconds at_;
    OutputFile& file_;
    // A reference into the run's options, which must outlive this output; `at_` is a copy.
    const CaptureOptions& options_;
    bool done_ = false;
};

std::string help() { return "Save the display at SECONDS into the run as FILE.png (repeatable)"; }

std::string size_help() { return "Screenshots scaled to WxH at 4:3, in RGB (default: indexed 320x200)"; }

const OutputSetting SETTINGS[] = {{"--screenshot-size", "WxH", size_help}};

// "SECONDS:FILE.png".
void take(const std::string& value, const OutputWords& words, CaptureOptions& options)
{
    // Splits at the first colon, so the file name may hold others: "7.5:a:b.png" gives 7.5 and
    // "a:b.png".
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        throw Failure("--screenshot: expected SECONDS:FILE.png, got \"" + value + "\"");
    }
    const std::optional<machine::Picoseconds> at = parse_seconds(value.substr(0, colon));
    if (!at) {
        throw Failure("--screenshot: \"" + value.substr(0, colon) +
                      "\" is not a time in seconds (a number like 7 or 7.25)");
    }
    const std::string file = value.substr(colon + 1);
    std::string ext = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    // Lowers only this copy, so "A.PNG" is accepted and keeps its spelling. The unsigned char
    // matters: tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // Exactly four characters would be ".png" with no name before it.
    if (file.size() <= 4 || ext != ".png") {
        throw Failure("--screenshot: the file must be a .png, got \"" + file + "\"");
    }
    options.outputs.push_back({&SCREENSHOT_OUTPUT, os::utf8_path(file), *at});
    const std::string& size_text = words.value("--screenshot-size");
    if (!size_text.empty()) {
        const std::optional<Size> size = parse_size(size_text, MAX_SCREENSHOT_SIDE, MAX_SCREENSHOT_SIDE);
        if (!size) {
            throw Failure("--screenshot-size: expected WxH from 1x1 to " + std::to_string(MAX_SCREENSHOT_SIDE) + "x" +
                          std::to_string(MAX_SCREENSHOT_SIDE) + ", got \"" + size_text + "\"");
        }
        // One size serves all the run's screenshots; when the setting is absent, the earlier value
        // stays.
        options.screenshot_size = size;
    }
}

std::unique_ptr<RunOutput> open(const OutputRequest& request, OutputContext& context)
{
    // A moment equal to the start is allowed. The check comes before the claim, so a refused
    // request does not claim its file.
    if (request.at < context.start) {
        throw Failure("--screenshot " + request.file.string() + ": asks for " + seconds_text(request.at) +
                      ", before --start-at " + seconds_text(context.start));
    }
    return std::make_unique<Screenshot>(request, context.files.claim(request.file), context.options);
}

}  // namespace

// `streams` is left false, so check_standard_output refuses a screenshot sent to standard output.
const OutputKind SCREENSHOT_OUTPUT{
    .option = "--screenshot",
    .value_name = "SECONDS:FILE",
    .help = help,
    .repeatable = true,
    .settings = SETTINGS,
    .headless = true,
    .frames = true,
    .sync_view = true,
    .take = take,
    .open = open,
};

}  // namespace app
