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

struct Export {
    bool page;
    const std::optional<std::filesystem::path>& out;
    OutputFile* file;
    std::filesystem::path made_from;
};

} // namespace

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
    if (request.page && request.dos && *request.page == "-" && *request.dos == "-") {
        std::fprintf(stderr, "zantofluxer: --export-page and --export-dos cannot both go to standard output\n");
        return EXIT_USAGE;
    }
    try {
        std::error_code error;
        if (!std::filesystem::is_directory(request.assets, error)) {
            throw Failure("--assets: \"" + request.assets.string() + "\" is not a folder");
        }
        // The exports are one set of outputs, as a run's are: each named
        // once, none of them a file the export reads (the folder, the built
        // page or program it starts from), and all committed together or
        // none, also when a signal comes.
        remove_outputs_on_signals();
        Export exports[] = {{true, request.page, nullptr, {}}, {false, request.dos, nullptr, {}}};
        for (Export& e : exports) {
            if (e.out) {
                e.made_from = e.page ? page_template() : dos_template();
                protect_input(e.made_from, e.made_from.string());
            }
        }
        OutputSet outputs;
        for (Export& e : exports) {
            if (e.out) {
                e.file = &outputs.claim(*e.out);
            }
        }
        const std::unique_ptr<AssetImage> image = load_folder_for_export(request.assets);
        for (Export& e : exports) {
            if (e.file != nullptr) {
                const std::vector<std::uint8_t> bytes =
                    e.page ? page_export(*image, e.made_from) : dos_export(*image, e.made_from, request.assets);
                e.file->write(bytes.data(), bytes.size());
            }
        }
        outputs.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
    return 0;
}

} // namespace app
