// Writes the data image as the DOS program holds it in memory: the bytes of
// one AssetImage record, filled from an asset folder and checked as the host
// program checks it. The DOS build lays these bytes over the storage of
// asset_image, so the program starts with its assets in place.
//   dos-raw-image ASSET_DIR OUTPUT
#include "tools/assetio/assetio.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>

// The record holds only bytes and 16-bit words, so its layout is the same
// for the 16-bit target as here; the DOS link checks the size as well.
static_assert(alignof(AssetImage) == 2);

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dos-raw-image ASSET_DIR OUTPUT\n", stderr);
        return 2;
    }
    auto image = std::make_unique<AssetImage>();
    const std::string fault = assetio::load_asset_folder(argv[1], *image);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.get()), sizeof(AssetImage));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
