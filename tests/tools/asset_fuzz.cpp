// Arbitrary bytes through the asset checks. The first byte picks what the
// rest is:
//   0: a script length (2 bytes), the script, then a module: the module
//      and script checks and the fit between them;
//   1: a PNG file, read as a texture or font would be;
//   2: a packed data image, unpacked and checked as a whole.
// The sanitizers catch any read outside the bytes given (each lies in a
// buffer of exactly its size); on top of that, whatever the module checks
// accept is read again here as the demo's loader reads it, and must stay
// inside the file.
#include "tools/assetio/assetio.h"
#include "tools/assetio/module_check.h"
#include "tools/assetio/png_io.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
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

std::string scratch_png()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("zanto-asset-fuzz-" + std::to_string(getpid()) + ".png"))
                                  .string();
        return p;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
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
        {
            std::ofstream out(scratch_png(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        assetio::IndexedImage image;
        if (assetio::read_indexed_png(scratch_png(), image).empty() &&
            image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
            fail("a PNG was read with the wrong number of pixels");
        }
    } else {
        auto image = std::make_unique<AssetImage>();
        if (assetio::unpack_image(data, size, *image)) {
            assetio::check_image(*image);
        }
    }
    return 0;
}
