// The facts a maker gives about the demo in an asset folder: a small
// optional text file, `demo.txt`, of "key: value" lines (title, author,
// description, and the moment of the preview picture). The demo itself
// never reads it; the exported page takes its title, description and
// preview from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace assetio {

inline constexpr const char* DEMO_FACTS_FILE = "demo.txt";
// No facts file comes near this.
inline constexpr size_t DEMO_FACTS_LIMIT = 4096;
// The preview's moment unless the file names one: as the built-in page's.
inline constexpr uint32_t DEFAULT_PREVIEW_MS = 20000;
inline constexpr uint32_t LONGEST_PREVIEW_MS = 3600000;

struct DemoFacts {
    bool given = false;  // the folder holds the file
    std::string title;   // UTF-8; empty when not given
    std::string author;
    std::string description;
    uint32_t preview_ms = DEFAULT_PREVIEW_MS;
};

// Reads the facts file's `bytes` into `facts`; every fault one line naming
// the file (`folder` / demo.txt) and the line. `facts` holds what was read
// even when there are faults.
std::vector<std::string> parse_demo_facts(const std::filesystem::path& folder, const std::vector<uint8_t>& bytes,
                                          DemoFacts& facts);

// The facts of `folder`'s demo.txt when it has one (else `facts` stays as
// it is, not given), with its faults as parse_demo_facts tells them.
std::vector<std::string> read_demo_facts(const std::filesystem::path& folder, DemoFacts& facts);

// What the file holds, in one line naming it: for the folder's check.
std::string describe_demo_facts(const std::filesystem::path& folder, const DemoFacts& facts);

}  // namespace assetio
