// Checks an asset folder and writes the packed data image that the build
// embeds into the program. On any fault: one line on stderr, exit 1, and
// no output file.
//   zanto-pack-assets ASSET_DIR OUTPUT
#include "tools/assetio/assetio.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

int main(int argc, char** argv)
{
    CLI::App app{"Checks an asset folder and packs it into the data image."};
    // The same words on every system: a name starting with / is a path.
    app.allow_windows_style_options(false);
    std::string folder, output;
    app.add_option("assets", folder, "the asset folder")->required();
    app.add_option("output", output, "the packed data image to write")->required();
    CLI11_PARSE(app, argc, argv);

    const std::unique_ptr<AssetImage> image = assetio::load_asset_folder_for_tool(folder);
    if (!image) {
        return 1;
    }
    const std::vector<uint8_t> bytes = assetio::pack_image(*image);
    const std::string temp = output + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            out.close();
            std::filesystem::remove(temp);
            std::fprintf(stderr, "%s: cannot write the file\n", output.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, output, error);
    if (error) {
        std::filesystem::remove(temp);
        std::fprintf(stderr, "%s: cannot write the file\n", output.c_str());
        return 1;
    }
    return 0;
}
