#include "app/export/export.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include "app/error.h"
#include "app/export/export_files.h"
#include "app/outputs/output_file.h"

namespace app {

namespace {
constexpr int EXIT_USAGE = 2;
}  // namespace

std::vector<std::filesystem::path> template_files()
{
    std::vector<std::filesystem::path> files;
    for (const auto& places :
         {template_places(PAGE_INSTALLED, PAGE_BUILT), template_places(DOS_INSTALLED, DOS_BUILT)}) {
        files.insert(files.end(), places.begin(), places.end());
    }
    return files;
}

int export_demo(const ExportRequest& request)
{
    if (!request.other_options.empty()) {
        std::fprintf(stderr, "zantofluxer: %s: an export runs nothing; give it with --assets alone\n",
                     request.other_options.front().c_str());
        return EXIT_USAGE;
    }
    if (request.assets.empty()) {
        std::fprintf(stderr, "zantofluxer: %s: needs --assets DIR, the folder to export\n",
                     request.page ? "--export-page" : "--export-dos");
        return EXIT_USAGE;
    }
    if (!request.page_url.empty() && !request.page) {
        std::fprintf(stderr, "zantofluxer: --page-url: goes with --export-page\n");
        return EXIT_USAGE;
    }
    if (request.page && request.dos && *request.page == "-" && *request.dos == "-") {
        std::fprintf(stderr, "zantofluxer: --export-page and --export-dos cannot both go to standard output\n");
        return EXIT_USAGE;
    }
    try {
        std::error_code error;
        if (!std::filesystem::is_directory(request.assets, error)) {
            throw Failure("--assets: \"" + request.assets.string() + "\" is not a folder");
        }
        const bool preview = request.page && !request.page_url.empty();
        if (preview && *request.page == "-") {
            throw Failure("--page-url: the page's preview goes beside the page, so the page needs a file name, not -");
        }
        // The exports are one set of outputs, as a run's are: each named
        // once, none of them a file the export reads (the folder, the built
        // page or program it starts from), and all committed together or
        // none, also when a signal comes.
        remove_outputs_on_signals();
        for (const std::filesystem::path& place : template_files()) {
            protect_input(place, place.string());
        }
        // Claimed first, so that an output that cannot be written is
        // refused before any work; the folder's faults come next, and the
        // built files are looked for only then.
        OutputSet outputs;
        const std::filesystem::path preview_file = preview ? preview_beside(*request.page) : std::filesystem::path();
        OutputFile* page = request.page ? &outputs.claim(*request.page) : nullptr;
        OutputFile* picture = preview ? &outputs.claim(preview_file) : nullptr;
        OutputFile* program = request.dos ? &outputs.claim(*request.dos) : nullptr;
        const std::unique_ptr<AssetImage> image = load_folder_for_export(request.assets);
        if (program != nullptr) {
            const std::vector<std::uint8_t> bytes = dos_export(*image, request.assets);
            program->write(bytes.data(), bytes.size());
        }
        if (page != nullptr) {
            const PageFiles files = page_export(request.assets, *image, request.page_url, preview_file);
            page->write(files.page.data(), files.page.size());
            if (picture != nullptr) {
                picture->write(files.preview_png.data(), files.preview_png.size());
            }
        }
        outputs.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
    return 0;
}

}  // namespace app
