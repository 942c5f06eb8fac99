// Makes a DOS program of the build whole: the linked program with the data
// image laid in after its load image, from the asset folder, read and
// checked as the host program does it.
//   dos-pack-image ASSET_DIR LINKED_PROGRAM OUT.EXE
#include "dos/tools/program_image.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: dos-pack-image ASSET_DIR LINKED_PROGRAM OUT.EXE\n", stderr);
        return 2;
    }
    const std::unique_ptr<AssetImage> image = assetio::load_asset_folder_for_tool(argv[1]);
    if (!image) {
        return 1;
    }
    std::vector<uint8_t> linked;
    std::string read_fault = assetio::read_regular_file(argv[2], 1u << 20, linked);
    DosProgram program;
    if (read_fault.empty()) {
        read_fault = lay_in_image(linked, *image, program);
    }
    if (!read_fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], read_fault.c_str());
        return 1;
    }
    const std::string part = std::string(argv[3]) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(program.bytes.data()),
                  static_cast<std::streamsize>(program.bytes.size()));
        if (!out) {
            std::remove(part.c_str());
            std::fprintf(stderr, "%s: cannot write the file\n", argv[3]);
            return 1;
        }
    }
    if (std::rename(part.c_str(), argv[3]) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "%s: cannot write the file\n", argv[3]);
        return 1;
    }
    return 0;
}
