// Writes the asset folder: every file of assets/ from its generator rule.
//   zanto-generate-assets OUT_DIR
#include "generate.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    CLI::App app{"Writes the demo's asset folder from its generators."};
    // The same words on every system: a name starting with / is a path.
    app.allow_windows_style_options(false);
    std::string out;
    app.add_option("out", out, "the folder to write (textures/, font/, palettes/, music/, text/)")->required();
    CLI11_PARSE(app, argc, argv);
    try {
        gen::generate_asset_folder(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zanto-generate-assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
