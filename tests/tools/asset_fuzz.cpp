// Arbitrary bytes through the asset checks. The first byte picks what the
// rest is:
//   0: a script length (2 bytes), the script, then a module: the module
//      and script checks and the fit between them;
//   1: a PNG file, read as a texture or font would be;
//   2: a packed data image, unpacked and checked as a whole;
//   3: one file of the asset folder (the next byte picks which), loaded
//      from memory with the shipped files as the others, through the whole
//      folder loader; what it accepts must pack and unpack to itself.
// Nothing is written to the disk.
// The sanitizers catch any read outside the bytes given (each lies in a
// buffer of exactly its size); on top of that, whatever the module checks
// accept is read again here as the demo's loader reads it, and must stay
// inside the file.
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"
#include "tools/assetio/module_check.h"
#include "tools/assetio/png_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "asset fuzz: %s\n", what);
    std::abort();
}

uint16_t word_at(const std::vector<uint8_t>& f, size_t at)
{
    if (at + 2 > f.size()) {
        fail("an accepted module is read past its end");
    }
    return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

// The loader's reads of an accepted module, each checked against its size.
void replay_loader(const std::vector<uint8_t>& m)
{
    const size_t ord_num = word_at(m, 0x20), ins_num = word_at(m, 0x22), pat_num = word_at(m, 0x24);
    const size_t paras = 0x60 + ord_num;
    for (size_t i = 0; i < ins_num; ++i) {
        const size_t header = word_at(m, paras + 2 * i) * 16u;
        if (header + 80 > m.size()) {
            fail("an accepted instrument header lies outside the file");
        }
        if (m[header] == 1) {
            const size_t source = word_at(m, header + 0x0E) * 16u;
            if (source + word_at(m, header + 0x10) > m.size()) {
                fail("an accepted sample lies outside the file");
            }
        }
    }
    for (size_t p = 0; p < pat_num; ++p) {
        word_at(m, word_at(m, paras + 2 * ins_num + 2 * p) * 16u);
    }
}

// The files of the asset folder, in the order a selector byte picks them.
constexpr const char* FOLDER_FILES[] = {
    assetio::BACKGROUND_FILE,  assetio::OVERLAY_FILES[0], assetio::OVERLAY_FILES[1],    assetio::OVERLAY_FILES[2],
    assetio::OVERLAY_FILES[3], assetio::FONT_FILE,        assetio::SOURCE_PALETTE_FILE, assetio::FLASH_PALETTE_FILE,
    assetio::MODULE_FILE,      assetio::SCRIPT_FILE,
};
constexpr size_t FOLDER_FILE_COUNT = sizeof FOLDER_FILES / sizeof FOLDER_FILES[0];

// The shipped folder's files, read once.
const std::vector<std::vector<uint8_t>>& shipped_files()
{
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> read(FOLDER_FILE_COUNT);
        for (size_t i = 0; i < FOLDER_FILE_COUNT; ++i) {
            const std::string fault =
                assetio::read_regular_file(std::filesystem::path(ZANTO_ASSET_DIR) / FOLDER_FILES[i], 1u << 20, read[i]);
            if (!fault.empty()) {
                fail("cannot read the shipped asset folder");
            }
        }
        return read;
    }();
    return files;
}

// The folder loader on the shipped files with file `which` replaced.
void load_folder_with(size_t which, const uint8_t* data, size_t size)
{
    const std::vector<std::vector<uint8_t>>& shipped = shipped_files();
    assetio::FileReader read = [&](const char* file, size_t limit, std::vector<uint8_t>& bytes) -> std::string {
        for (size_t i = 0; i < FOLDER_FILE_COUNT; ++i) {
            if (std::strcmp(file, FOLDER_FILES[i]) == 0) {
                if (i == which) {
                    bytes.assign(data, data + size);
                } else {
                    bytes = shipped[i];
                }
                if (bytes.size() > limit) {
                    return "the file is larger than " + std::to_string(limit) + " bytes";
                }
                return "";
            }
        }
        fail("the loader asked for a file outside the folder's layout");
    };
    auto image = std::make_unique<AssetImage>();
    if (!assetio::load_asset_files("assets", read, *image).empty()) {
        return;
    }
    const std::vector<uint8_t> packed = assetio::pack_image(*image);
    auto again = std::make_unique<AssetImage>();
    if (!assetio::unpack_image(packed.data(), packed.size(), *again) ||
        std::memcmp(image.get(), again.get(), sizeof(AssetImage)) != 0) {
        fail("an accepted folder does not pack and unpack to itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode == 0) {
        if (size < 2) {
            return 0;
        }
        size_t script_length = static_cast<size_t>(data[0] | data[1] << 8) % 1100;
        data += 2;
        size -= 2;
        if (script_length > size) {
            script_length = size;
        }
        const std::vector<uint8_t> script(data, data + script_length);
        const std::vector<uint8_t> module(data + script_length, data + size);
        const std::string module_fault = assetio::check_module(module.data(), module.size());
        const std::string script_fault = assetio::check_script(script.data(), script.size());
        if (module_fault.empty()) {
            replay_loader(module);
            if (script_fault.empty()) {
                assetio::check_fit(module.data(), module.size(), script.data(), script.size());
            }
        }
    } else if (mode == 1) {
        assetio::IndexedImage image;
        if (assetio::decode_indexed_png(data, size, image).empty() &&
            image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
            fail("a PNG was read with the wrong number of pixels");
        }
    } else if (mode == 3) {
        if (size < 1) {
            return 0;
        }
        load_folder_with(data[0] % FOLDER_FILE_COUNT, data + 1, size - 1);
    } else {
        auto image = std::make_unique<AssetImage>();
        if (assetio::unpack_image(data, size, *image)) {
            assetio::check_image(*image);
        }
    }
    return 0;
}
