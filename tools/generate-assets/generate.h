// Writes every file of an asset folder (the layout of assets/) from the
// generators. Throws std::runtime_error naming the file that could not be
// written; a file is either written whole or not at all.
#pragma once

#include <filesystem>

namespace gen {

void generate_asset_folder(const std::filesystem::path& out);

}  // namespace gen
