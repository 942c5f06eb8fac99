// The timeline: every row that fired an event, as CSV or JSON, when the
// run ends, after a window too.
#include <string>

#include "app/error.h"
#include "app/os/text.h"
#include "app/outputs/capture.h"
#include "app/outputs/output_file.h"
#include "app/outputs/timeline.h"

namespace app {

extern const OutputKind TIMELINE_OUTPUT;

namespace {

class Timeline final : public RunOutput {
public:
    explicit Timeline(OutputFile& file) : file_(file) {}
    void finish(const RunEnd& end, const std::function<void()>&) override { write_timeline(file_, *end.probe); }

private:
    OutputFile& file_;
};

std::string help() { return "Write every row that fired an event to FILE.csv or FILE.json when the run ends"; }

void take(const std::string& value, const OutputWords&, CaptureOptions& options)
{
    if (value.empty()) {
        throw Failure("--timeline: needs a file name");
    }
    timeline_format(value);  // throws for a type it does not write
    options.outputs.push_back({&TIMELINE_OUTPUT, os::utf8_path(value)});
}

}  // namespace

const OutputKind TIMELINE_OUTPUT{
    .option = "--timeline",
    .value_name = "FILE",
    .help = help,
    .after_window = true,
    // The frame loop takes the events the timeline writes, drawn or not;
    // a run with it draws every frame all the same.
    .frames = true,
    .probe = true,
    .streams = true,
    .for_makers = true,
    .take = take,
    .open = open_with_file<Timeline>,
};

}  // namespace app
