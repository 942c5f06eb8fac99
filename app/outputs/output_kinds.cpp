// The table of the kinds of output: a new kind is its file and its line
// here, in the place its option takes in the help.
#include "app/outputs/output_kind.h"

#include <unistd.h>

#include <algorithm>

#include "app/error.h"
#include "app/outputs/capture.h"

namespace app {

// A const object at namespace scope is private to its own file unless it is declared extern, so
// the report and screenshot files repeat this declaration ahead of their definitions; without it
// the addresses taken below would not link.
extern const OutputKind REPORT_OUTPUT;
extern const OutputKind WAV_OUTPUT;
extern const OutputKind SCREENSHOT_OUTPUT;
extern const OutputKind VIDEO_OUTPUT;
extern const OutputKind TIMELINE_OUTPUT;

namespace {

// Holds addresses only, which are fixed at link time, so the table does not depend on the order in
// which the files' rows are initialised.
const OutputKind* const KINDS[] = {
    &REPORT_OUTPUT, &WAV_OUTPUT, &SCREENSHOT_OUTPUT, &VIDEO_OUTPUT, &TIMELINE_OUTPUT,
};

}  // namespace

std::span<const OutputKind* const> output_kinds() { return KINDS; }

// Compares against each row's `option`, so a row must set it: comparing a string with a null
// pointer is undefined.
const OutputKind* output_kind(const std::string& option)
{
    for (const OutputKind* kind : KINDS) {
        if (option == kind->option) {
            return kind;
        }
    }
    return nullptr;
}

const std::string& OutputWords::value(const std::string& option) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    const auto found = values.find(option);
    // The last value wins: "a" then "b" gives "b".
    return found == values.end() || found->second.empty() ? none : found->second.back();
}

void ask_output(CaptureOptions& options, const std::string& option, const std::string& value)
{
    const OutputKind* kind = output_kind(option);
    if (kind == nullptr) {
        throw Failure(option + ": no kind of output");
    }
    // With no other words, a setting reads as "" and `take` sees only its own option's value.
    kind->take(value, OutputWords{}, options);
}

void check_standard_output(const CaptureOptions& options)
{
    for (const OutputRequest& request : options.outputs) {
        if (!request.kind->streams && named_descriptor(request.file) == STDOUT_FILENO) {
            throw Failure(std::string(request.kind->option) + ": " + request.file.string() +
                          " is standard output, which this output cannot go to");
        }
    }
}

bool wants_output(const CaptureOptions& options, bool OutputKind::*need)
{
    return std::any_of(options.outputs.begin(), options.outputs.end(),
                       [need](const OutputRequest& request) { return request.kind->*need; });
}

}  // namespace app
