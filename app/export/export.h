// The demo on an asset folder as a file that leaves the machine: a page that
// opens from disk, or a DOS program. Each export checks the folder as
// --check-assets does and writes nothing when it has a fault.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Writes the single-file page carrying `folder`'s data image, facts and
// preview to `out` ("-" for standard output); with `page_url` (where it
// will be served) the page names that URL and its preview's, written
// beside it. Throws Failure.
void export_page(const std::filesystem::path& folder, const std::filesystem::path& out,
                 const std::string& page_url = "");

// Writes the DOS program that plays `folder` to `out` ("-" for standard
// output). Throws Failure.
void export_dos(const std::filesystem::path& folder, const std::filesystem::path& out);

} // namespace app

namespace app {

// The export options as given on the command line.
struct ExportRequest {
    std::filesystem::path assets;              // empty when --assets was not given
    std::optional<std::filesystem::path> page;
    std::optional<std::filesystem::path> dos;
    std::string page_url;                      // --page-url, empty when not given
    std::vector<std::string> other_options;   // any other option given with them
};

// Runs the exports asked for; the exit code (2 with one line on stderr on a
// fault).
int export_demo(const ExportRequest& request);

} // namespace app
