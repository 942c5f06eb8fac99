// Draws the program's icons from the demo's own art: the first overlay over
// the background texture, as the rotozoomer shows them unturned, in the
// source palette, each size a whole view of the 256 x 256 texture sampled
// at its own grid (an indexed PNG, like the textures themselves).
//   zanto-make-icons ASSET_DIR OUT_DIR SIZE...
// writes OUT_DIR/<SIZE>x<SIZE>/apps/zantofluxer.png, the hicolor theme's layout.
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    CLI::App app{"Draws the program's icons from an asset folder."};
    // The same words on every system: a name starting with / is a path.
    app.allow_windows_style_options(false);
    std::string folder, out;
    std::vector<uint32_t> sizes;
    app.add_option("assets", folder)->required();
    app.add_option("out", out)->required();
    app.add_option("sizes", sizes)->required()->check(CLI::Range(1u, 256u));
    CLI11_PARSE(app, argc, argv);

    const std::unique_ptr<AssetImage> image = assetio::load_asset_folder_for_tool(folder);
    if (!image) {
        return 1;
    }
    const std::vector<uint8_t> palette = assetio::dac_to_rgb(image->source_palette, sizeof image->source_palette);
    for (const uint32_t size : sizes) {
        assetio::IndexedImage icon{size, size, std::vector<uint8_t>(size * size), palette};
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                // The centre of the icon's pixel, in texture pixels.
                const uint32_t tx = (2 * x + 1) * 256 / (2 * size), ty = (2 * y + 1) * 256 / (2 * size);
                const uint32_t i = ty << 8 | tx;
                const uint8_t o = image->overlay_textures[0][i];
                icon.pixels[y * size + x] = o == 0xFF ? image->background_texture[i] : o;
            }
        }
        const fs::path dir = fs::path(out) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(dir);
        const std::string written = assetio::write_indexed_png(dir / "zantofluxer.png", icon);
        if (!written.empty()) {
            std::fprintf(stderr, "%s: %s\n", (dir / "zantofluxer.png").string().c_str(), written.c_str());
            return 1;
        }
    }
    return 0;
}
