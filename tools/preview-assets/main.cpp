// Renders an asset folder the way the demo shows it, for a person to look
// at: each overlay composed over the background and tiled 2 x 2 (seams show
// up at the joins), the font enlarged, and the four text pages laid out on
// the 320 x 200 screen as the typing draws them.
//   zanto-preview-assets ASSET_DIR OUT_DIR
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"
#include "visuals/text_rules.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Writes w x h palette indices, given row by row, as a PNG. A fault text from the writer becomes
// an exception, which main's catch turns into one line on stderr and exit code 1; pictures saved
// before it stay on disk.
void save(const fs::path& path, uint32_t w, uint32_t h, std::vector<uint8_t> pixels, const Palette& palette)
{
    assetio::IndexedImage image{w, h, std::move(pixels), assetio::dac_to_rgb(palette, sizeof(Palette))};
    const std::string fault = assetio::write_indexed_png(path, image);
    if (!fault.empty()) {
        throw std::runtime_error(path.string() + ": " + fault);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Renders an asset folder for a person to look at."};
    // The same words on every system: a name starting with / is a path.
    app.allow_windows_style_options(false);
    std::string folder, out;
    app.add_option("assets", folder)->required();
    app.add_option("out", out)->required();
    CLI11_PARSE(app, argc, argv);

    const std::unique_ptr<AssetImage> image = assetio::load_asset_folder_for_tool(folder);
    if (!image) {
        return 1;
    }
    fs::create_directories(out);
    try {
        for (int t = 0; t < 4; ++t) {
            std::vector<uint8_t> tiled(512 * 512);
            for (int y = 0; y < 512; ++y) {
                for (int x = 0; x < 512; ++x) {
                    const int i = (y & 255) << 8 | (x & 255);
                    const uint8_t o = image->overlay_textures[t][i];
                    tiled[y * 512 + x] = o == 0xFF ? image->background_texture[i] : o;
                }
            }
            save(fs::path(out) / ("texture" + std::to_string(t) + "_tiled.png"), 512, 512, tiled,
                 image->source_palette);
        }
        constexpr int SCALE = 3;
        const uint32_t fw = assetio::FONT_IMAGE_WIDTH * SCALE, fh = assetio::FONT_IMAGE_HEIGHT * SCALE;
        std::vector<uint8_t> font(fw * fh);
        for (uint32_t y = 0; y < fh; ++y) {
            for (uint32_t x = 0; x < fw; ++x) {
                const uint32_t sx = x / SCALE, sy = y / SCALE;
                const uint32_t slot = (sy / GLYPH_SIZE) * assetio::FONT_COLUMNS + sx / GLYPH_SIZE;
                const uint8_t v =
                    slot < GLYPH_COUNT
                        ? image->font[slot * GLYPH_BYTES + (sy % GLYPH_SIZE) * GLYPH_SIZE + sx % GLYPH_SIZE]
                        : 0;
                // Slot corners marked in grey so the boxes can be seen.
                const bool corner = (sx % GLYPH_SIZE == 0) && (sy % GLYPH_SIZE == 0);
                font[y * fw + x] = v ? 255 : (corner ? 10 : 0);
            }
        }
        save(fs::path(out) / "font_x3.png", fw, fh, font, image->source_palette);

        // The pages, drawn by the demo's typing rules (visuals/text_rules.h).
        const uint8_t* s = image->script + 1;
        int page = 1;
        std::vector<uint8_t> screen(320 * 200, 0);
        uint16_t x = LINE_START, y = PAGE_TOP;
        for (uint16_t i = 0; i < image->script_length; ++i) {
            const uint8_t c = s[i];
            if (c == PAGE_END || c == SCRIPT_END) {
                save(fs::path(out) / ("page" + std::to_string(page) + ".png"), 320, 200, screen, image->source_palette);
                std::fill(screen.begin(), screen.end(), 0);
                x = LINE_START;
                y = PAGE_TOP;
                ++page;
                continue;
            }
            if (is_glyph_byte(c)) {
                const uint8_t* g = image->font + (c - FIRST_LETTER) * GLYPH_BYTES;
                for (uint32_t k = 0; k < GLYPH_SIZE; ++k) {
                    for (uint32_t m = 0; m < GLYPH_SIZE; ++m) {
                        if (g[k * GLYPH_SIZE + m] == 0xFF && x + m < 320 && y + k < 200) {
                            screen[(y + k) * 320 + x + m] = 255;
                        }
                    }
                }
                x = static_cast<uint16_t>(x + GLYPH_ADVANCE);
            } else {
                move_past_space(c, x, y);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zanto-preview-assets: %s\n", e.what());
        return 1;
    }
    return 0;
}
