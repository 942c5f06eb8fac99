// Outputs asked for in a test as the command line asks for them.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "app/outputs/capture.h"

namespace app_test {

// `option` with `file` as its value, read by its kind.
inline void ask(app::CaptureOptions& options, const char* option, const std::filesystem::path& file)
{
    app::ask_output(options, option, file.string());
}

// A screenshot at a moment to the picosecond, which the command line's
// decimal seconds need not name.
inline void ask_screenshot(app::CaptureOptions& options, machine::Picoseconds at, const std::filesystem::path& file)
{
    options.outputs.push_back({app::output_kind("--screenshot"), file, at});
}

// Points the output of `option` already asked for at `file` instead,
// keeping what its kind took from the first name (a video's container).
inline void retarget(app::CaptureOptions& options, const char* option, const std::filesystem::path& file)
{
    for (app::OutputRequest& request : options.outputs) {
        if (request.kind == app::output_kind(option)) {
            request.file = file;
            return;
        }
    }
    throw std::logic_error(std::string(option) + " was not asked for");
}

}  // namespace app_test
