#include "app/export/export.h"

#include <cstdio>
#include <exception>

namespace app {

namespace {
constexpr int EXIT_USAGE = 2;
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
        if (request.page) {
            export_page(request.assets, *request.page, request.page_url);
        }
        if (request.dos) {
            export_dos(request.assets, *request.dos);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
    return 0;
}

} // namespace app
