// The report: the run's records as JSON (Session::report_json) when it
// ends, after a window too.
#include <string>

#include "app/error.h"
#include "app/os/text.h"
#include "app/outputs/capture.h"
#include "app/outputs/output_file.h"
#include "app/run/session.h"

namespace app {

// Declared ahead of its definition because `take` stores its address, and extern so that the table
// can refer to it.
extern const OutputKind REPORT_OUTPUT;

namespace {

// Overrides neither `serve` nor `sound`, so it takes nothing during the run and writes the whole
// report in `finish`.
class Report final : public RunOutput {
public:
    explicit Report(OutputFile& file) : file_(file) {}
    void finish(const RunEnd& end, const std::function<void()>&) override
    {
        const std::string text = end.session.report_json();
        file_.write(text.data(), text.size());
    }

private:
    // Held by reference, so the claimed file must outlive this output.
    OutputFile& file_;
};

std::string help() { return "Write a JSON report of the run to FILE when it ends (also after a window)"; }

void take(const std::string& value, const OutputWords&, CaptureOptions& options)
{
    // Only an empty name is refused here; "-" passes, and the row's `streams` lets it stand.
    if (value.empty()) {
        throw Failure("--report: needs a file name");
    }
    options.outputs.push_back({&REPORT_OUTPUT, os::utf8_path(value)});
}

}  // namespace

// `headless` stays false, so asking for a report does not by itself take the window away.
const OutputKind REPORT_OUTPUT{
    .option = "--report",
    .value_name = "FILE",
    .help = help,
    .after_window = true,
    .streams = true,
    .take = take,
    .open = open_with_file<Report>,
};

}  // namespace app
