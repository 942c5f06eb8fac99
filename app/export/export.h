// The demo on an asset folder as a file that leaves the machine: a page that
// opens from disk, or a DOS program. The exports check the folder as
// --check-assets does and write nothing when it has a fault; the files
// asked for are written as one set of outputs, all or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_image.h"

namespace app {

// Where the built page an exported page is made from, and the DOS
// program, may lie (each is read by the export, so that no output may
// be it).
std::vector<std::filesystem::path> template_files();

// Where the preview of a page exported to `out` with a page URL goes:
// beside it, as FILE.png.
std::filesystem::path preview_beside(const std::filesystem::path& out);

// The single-file page carrying `image` (read from `folder`, whose facts
// it shows), made from the built page; with `page_url` (where it will be
// served) the page names that URL and its preview's, `preview_file`, and
// the preview's bytes come too. Throws Failure.
struct PageFiles {
    std::vector<std::uint8_t> page;
    std::vector<std::uint8_t> preview_png;  // empty without a page URL
};
PageFiles page_export(const std::filesystem::path& folder, const AssetImage& image, const std::string& page_url,
                      const std::filesystem::path& preview_file);

// The DOS program that plays `image`, made from the DOS build's; `folder`
// names the image's folder in a refusal. Throws Failure.
std::vector<std::uint8_t> dos_export(const AssetImage& image, const std::filesystem::path& folder);

// The export options as given on the command line.
struct ExportRequest {
    std::filesystem::path assets;  // empty when --assets was not given
    std::optional<std::filesystem::path> page;
    std::optional<std::filesystem::path> dos;
    std::string page_url;                    // --page-url, empty when not given
    std::vector<std::string> other_options;  // any other option given with them
};

// Runs the exports asked for; the exit code (2 with one line on stderr on a
// fault).
int export_demo(const ExportRequest& request);

}  // namespace app
