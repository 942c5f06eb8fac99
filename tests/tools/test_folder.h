// Helpers for the tools tests: the shipped asset folder, scratch copies of
// it, and a plain reading of the module's packed patterns.
#pragma once

#include "assets/asset_image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tools_test {

std::filesystem::path shipped_folder();

// A fresh empty folder under the system's temporary folder, removed when
// the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A copy of the shipped asset folder in a scratch folder.
class FolderCopy : public ScratchFolder {
public:
    FolderCopy();
};

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
// The regular files below `folder`, relative to it, '/' between the parts, sorted.
std::vector<std::string> files_below(const std::filesystem::path& folder);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

uint16_t word_at(const std::vector<uint8_t>& f, size_t at);
uint32_t dword_at(const std::vector<uint8_t>& f, size_t at);

// One entry of a packed row.
struct Entry {
    int row = 0;
    int channel = 0;
    int note = -1;  // the note byte, or -1
    int instrument = -1;
    int volume = -1;
    int command = 0;  // 1..26 for A..Z, or 0
    int info = 0;
};

// The entries of pattern `pattern`'s 64 rows, read from its parapointer.
std::vector<Entry> pattern_entries(const std::vector<uint8_t>& module, int pattern);

// A heap-allocated image (the record is too large for the stack).
std::unique_ptr<AssetImage> new_image();

}  // namespace tools_test
