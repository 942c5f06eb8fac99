/*
 * Shared helpers for the tools tests: temporary folders, whole-file reads and writes, a small
 * reader of packed module patterns, and zeroed images. A scratch folder lives as long as its
 * object, so paths into it must not outlive that. Reads throw on a missing file or an offset past
 * the end, which fails the test at once instead of comparing wrong data.
 */
#include "test_folder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tools_test {

namespace fs = std::filesystem;

fs::path shipped_folder() { return ZANTO_ASSET_DIR; }

ScratchFolder::ScratchFolder()
{
    // mkdtemp replaces the X's in place, so the string afterwards holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "zanto-tools-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

FolderCopy::FolderCopy() { fs::copy(shipped_folder(), path(), fs::copy_options::recursive); }

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint16_t word_at(const std::vector<uint8_t>& f, size_t at)
{
    return static_cast<uint16_t>(f.at(at) | f.at(at + 1) << 8);
}

uint32_t dword_at(const std::vector<uint8_t>& f, size_t at)
{
    return static_cast<uint32_t>(word_at(f, at)) | static_cast<uint32_t>(word_at(f, at + 2)) << 16;
}

std::vector<Entry> pattern_entries(const std::vector<uint8_t>& module, int pattern)
{
    const size_t ord_num = word_at(module, 0x20), ins_num = word_at(module, 0x22);
    // The pattern table follows the order bytes and the instrument words: 4 orders, 3 instruments
    // and pattern 2 give 0x60 + 4 + 6 + 4 = 0x6E.
    const size_t para = word_at(module, 0x60 + ord_num + 2 * ins_num + 2 * static_cast<size_t>(pattern));
    // Table values count 16-byte units; the 2 skips the word ahead of the entries.
    size_t pos = para * 16 + 2;
    std::vector<Entry> entries;
    for (int row = 0; row < 64; ++row) {
        // A zero byte ends a row, so an empty row is a single zero.
        for (uint8_t what = module.at(pos++); what != 0; what = module.at(pos++)) {
            Entry e;
            e.row = row;
            e.channel = what & 0x1F;
            // The high bits tell which fields follow, in this order: 0x63 is channel 3 with note,
            // instrument and volume.
            if (what & 0x20) {
                e.note = module.at(pos++);
                e.instrument = module.at(pos++);
            }
            if (what & 0x40) {
                e.volume = module.at(pos++);
            }
            if (what & 0x80) {
                e.command = module.at(pos++);
                e.info = module.at(pos++);
            }
            entries.push_back(e);
        }
    }
    return entries;
}

std::unique_ptr<AssetImage> new_image()
{
    auto image = std::make_unique<AssetImage>();
    // Clears padding too, since the tests compare whole images with memcmp.
    std::memset(image.get(), 0, sizeof(AssetImage));
    return image;
}

std::vector<std::string> files_below(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    // Directory iteration has no set order; sorting makes two lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tools_test
