// Seeds for the export fuzzer, made by the export code itself from an asset
// folder: the page's packed image and the DOS program's overlay of the
// folder's image, and overlays of small records cut from that image, each
// behind the mode bytes export_fuzz.cpp reads.
//   make_seeds ASSET_DIR OUT_DIR
#include "dos/tools/program_image.h"
#include "tools/assetio/assetio.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SMALL_RECORD = 4096;
constexpr uint8_t WHOLE_MEMORY = 0xFF;

bool write(const std::string& file, std::vector<uint8_t> bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> behind(std::vector<uint8_t> prefix, const std::vector<uint8_t>& bytes)
{
    prefix.insert(prefix.end(), bytes.begin(), bytes.end());
    return prefix;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_seeds ASSET_DIR OUT_DIR\n", stderr);
        return 2;
    }
    const std::unique_ptr<AssetImage> image = assetio::load_asset_folder_for_tool(argv[1]);
    if (!image) {
        return 1;
    }
    const std::string out = argv[2];
    const auto* record = reinterpret_cast<const uint8_t*>(image.get());
    const std::vector<uint8_t> page = assetio::pack_image(*image);
    const std::vector<uint8_t> dos = image_overlay(*image).bytes;
    // The texture's corner, the font's first glyphs, the module's head.
    const std::vector<uint8_t> small_texture = image_overlay(record, SMALL_RECORD).bytes;
    const std::vector<uint8_t> small_font = image_overlay(image->font, SMALL_RECORD).bytes;
    const std::vector<uint8_t> small_module = image_overlay(image->module, SMALL_RECORD).bytes;
    const bool written = write(out + "/dos", behind({0, WHOLE_MEMORY}, dos)) &&
                         write(out + "/dos-matched", behind({1, WHOLE_MEMORY}, dos)) &&
                         write(out + "/dos-small-texture", behind({1, WHOLE_MEMORY}, small_texture)) &&
                         write(out + "/dos-small-font", behind({0, WHOLE_MEMORY}, small_font)) &&
                         write(out + "/dos-small-module", behind({1, 0x40}, small_module)) &&
                         write(out + "/page", behind({2}, page)) && write(out + "/page-matched", behind({3}, page));
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the seeds\n", argv[2]);
        return 1;
    }
    return 0;
}
