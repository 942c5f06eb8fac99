// What the exports share: the asset folder checked and loaded, the built
// target a file is made from, and the output written whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "assets/asset_image.h"

namespace app {

// The folder read as --check-assets reads it: every fault one line on
// stderr, then Failure naming their number; else the loaded image.
std::unique_ptr<AssetImage> load_folder_for_export(const std::filesystem::path& folder);

// Where the built file `name` that exports start from lies: beside the
// program in the build tree (in `build_folder`, a sibling of the program's
// folder) or in the install tree (share/zantofluxer/ beside bin/). Throws
// Failure naming both places when neither holds it.
std::filesystem::path export_template(const char* name, const char* build_folder);

// The whole of `file` (a template), or Failure.
std::vector<std::uint8_t> read_template(const std::filesystem::path& file);

// Writes `bytes` to `out` as an output of the program: a temporary file
// beside it, renamed when complete, nothing left on a fault or a signal.
void write_export(const std::filesystem::path& out, const std::vector<std::uint8_t>& bytes);

} // namespace app
