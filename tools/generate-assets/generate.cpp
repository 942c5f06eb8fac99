/*
 * Fills memory buffers from the generators and saves each result as raw bytes or as an indexed
 * PNG. The source palette is made first, because the flash palette is computed from it and the
 * pictures are coloured with it. A failed write throws and ends the run, leaving the files
 * finished before it in place.
 */
#include "generate.h"

#include "art.h"
#include "song.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen {

namespace fs = std::filesystem;

namespace {

// Writes through a temporary name and renames, so a failed run leaves no
// partial file behind.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    const fs::path temp = path.string() + ".part";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse while the
        // file is open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            fs::remove(temp);
            throw std::runtime_error(path.string() + ": cannot write the file");
        }
    }
    fs::rename(temp, path);
}

void write_png(const fs::path& path, const assetio::IndexedImage& image)
{
    fs::create_directories(path.parent_path());
    const fs::path temp = path.string() + ".part";
    const std::string fault = assetio::write_indexed_png(temp, image);
    // An empty string means success; other text joins the exception's message after the final
    // path, not the temporary one.
    if (!fault.empty()) {
        fs::remove(temp);
        throw std::runtime_error(path.string() + ": " + fault);
    }
    fs::rename(temp, path);
}

// `pixels` must supply width x height bytes, one palette index each: 65,536 for a 256 x 256
// texture. They are copied, so the caller can refill one buffer for the next picture.
assetio::IndexedImage indexed(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette)
{
    assetio::IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    image.palette_rgb = assetio::dac_to_rgb(palette, gen::PALETTE_BYTES);
    return image;
}

}  // namespace

void generate_asset_folder(const fs::path& out)
{
    std::vector<uint8_t> source(gen::PALETTE_BYTES), flash(gen::PALETTE_BYTES);
    gen::make_source_palette(source.data());
    gen::make_flash_palette(source.data(), flash.data());
    write_bytes(out / assetio::SOURCE_PALETTE_FILE, source);
    write_bytes(out / assetio::FLASH_PALETTE_FILE, flash);

    std::vector<uint8_t> texture(gen::TEXTURE_BYTES);
    gen::make_background(texture.data());
    write_png(out / assetio::BACKGROUND_FILE, indexed(256, 256, texture.data(), source.data()));
    for (int i = 0; i < 4; ++i) {
        gen::make_overlay(i, texture.data());
        write_png(out / assetio::OVERLAY_FILES[i], indexed(256, 256, texture.data(), source.data()));
    }

    std::vector<uint8_t> font(gen::FONT_BYTES);
    gen::make_font(font.data());
    write_png(out / assetio::FONT_FILE, assetio::font_sheet(font.data(), source.data()));

    const std::string script = gen::make_script();
    // Only the script's characters are written, with no terminating zero.
    write_bytes(out / assetio::SCRIPT_FILE, std::vector<uint8_t>(script.begin(), script.end()));

    write_bytes(out / assetio::MODULE_FILE, gen::make_song());
}

}  // namespace gen
