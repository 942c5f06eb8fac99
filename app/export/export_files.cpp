/*
 * Gives the exports their two inputs: a checked and loaded asset folder, and the bytes of a built
 * file to start from. For the latter, template_places works out the candidate paths from the
 * running program's folder, export_template picks the first that exists, and read_template loads
 * it. What goes wrong is thrown as Failure, so callers need no result checks.
 */
#include "app/export/export_files.h"

#include <array>
#include <cstdio>
#include <string>
#include <system_error>

#include "app/error.h"
#include "app/modules/modules.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"

namespace app {

namespace {
// No template comes near this; a larger file is not one.
constexpr std::size_t TEMPLATE_LIMIT = 64u << 20;
}  // namespace

std::unique_ptr<AssetImage> load_folder_for_export(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw Failure("--assets: \"" + folder.string() + "\" is not a folder");
    }
    // The check comes before the load so that all faults are printed together; the exception then
    // carries only their count, as in "3 faults, nothing written".
    const std::vector<std::string> faults = assetio::check_asset_folder(folder);
    if (!faults.empty()) {
        for (const std::string& fault : faults) {
            std::fprintf(stderr, "%s\n", fault.c_str());
        }
        throw Failure(folder.string() + ": " + std::to_string(faults.size()) + " fault" +
                      (faults.size() == 1 ? "" : "s") + ", nothing written");
    }
    auto image = std::make_unique<AssetImage>();
    const std::string fault = assetio::load_asset_folder(folder, *image);
    if (!fault.empty()) {
        // The folder changed between the check and the load.
        throw Failure(fault);
    }
    return image;
}

std::array<std::filesystem::path, 2> template_places(const char* installed_name, const char* built_name)
{
    // Beside the program of an install tree, in its data folder; in the build
    // tree, where the web and DOS builds put them.
    const std::filesystem::path program = program_folder();
    // lexically_normal works on the text of the path alone, so neither place has to exist.
    return {(program / ZANTO_INSTALLED_DATA_DIR / installed_name).lexically_normal(),
            (program.parent_path() / built_name).lexically_normal()};
}

std::filesystem::path export_template(const char* installed_name, const char* built_name)
{
    const auto [installed, built] = template_places(installed_name, built_name);
    std::error_code error;
    // The installed place wins when both exist. With the error_code overload a place that cannot
    // be examined counts as absent instead of throwing.
    for (const std::filesystem::path& place : {installed, built}) {
        if (std::filesystem::is_regular_file(place, error)) {
            return place;
        }
    }
    throw Failure(std::string("cannot find ") + installed.filename().string() +
                  ", which the export is made from: neither " + installed.string() + " nor " + built.string() +
                  " exists");
}

std::vector<std::uint8_t> read_template(const std::filesystem::path& file)
{
    std::vector<std::uint8_t> bytes;
    const std::string fault = assetio::read_regular_file(file, TEMPLATE_LIMIT, bytes);
    if (!fault.empty()) {
        throw Failure(file.string() + ": " + fault);
    }
    return bytes;
}

}  // namespace app
