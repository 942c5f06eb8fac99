// What the exports share: the asset folder checked and loaded, the built
// target a file is made from, and the output written whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "assets/asset_image.h"

namespace app {

// The folder read as --check-assets reads it: every fault one line on
// stderr, then Failure naming their number; else the loaded image.
std::unique_ptr<AssetImage> load_folder_for_export(const std::filesystem::path& folder);

// Where a built file that exports start from lies: `installed_name` in the
// program's data folder of an install tree (share/zantofluxer/), or
// `built_name` under the build tree's top, beside the program's folder.
// Throws Failure naming both places when neither holds it.
std::filesystem::path export_template(const char* installed_name, const char* built_name);
// The built files the exports start from, as installed and as built: the
// web build's single-file page and the DOS build's program.
inline constexpr const char* PAGE_INSTALLED = "web/zantofluxer.html";
inline constexpr const char* PAGE_BUILT = "web/zantofluxer.html";
inline constexpr const char* DOS_INSTALLED = "ZANTOFLX.EXE";
inline constexpr const char* DOS_BUILT = "dos/ZANTOFLX.EXE";

// Both places export_template() looks in, first to last.
std::array<std::filesystem::path, 2> template_places(const char* installed_name, const char* built_name);

// The whole of `file` (a template), or Failure.
std::vector<std::uint8_t> read_template(const std::filesystem::path& file);

}  // namespace app
