/*
 * Turns a maker's picture or tracker module into a file of an asset folder. Each import checks
 * first that the folder has the subfolder it writes into, then reads its inputs under a size limit
 * and converts them in memory, and claims the output file only after that, so a refused input
 * leaves the folder as it was. Refusals of input are thrown as Failure, with the option to blame
 * in front. A texture import maps onto the palette file that the palette import writes, so that
 * file has to be there first.
 */
#include "app/import/import.h"

#include <cstdio>

#include "app/error.h"
#include "app/outputs/output_file.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"
#include "tools/assetio/module_check.h"
#include "tools/import/music_import.h"
#include "tools/import/picture_import.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// The reader tells a fault as text and success as an empty string; here the text becomes a Failure
// naming the option and the file. `option` need not be the import itself: the script is read under
// "--add-events".
std::vector<uint8_t> read_input(const fs::path& path, size_t limit, const std::string& option)
{
    std::vector<uint8_t> bytes;
    const std::string fault = assetio::read_regular_file(path, limit, bytes);
    if (!fault.empty()) {
        throw Failure(option + ": " + path.string() + ": " + fault);
    }
    return bytes;
}

// Writes `bytes` as `path`, whole or not at all.
void write_output(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    OutputSet outputs;
    OutputFile& file = outputs.claim(path);
    file.write(bytes.data(), bytes.size());
    outputs.commit();
}

// The picture of `option`, read whole.
importer::Picture read_picture(const fs::path& path, const std::string& option)
{
    const std::vector<uint8_t> bytes = read_input(path, assetio::PNG_FILE_LIMIT, option);
    importer::Picture picture;
    const std::string fault = importer::read_picture(bytes.data(), bytes.size(), picture);
    if (!fault.empty()) {
        throw Failure(option + ": " + path.string() + ": " + fault);
    }
    return picture;
}

// Asks only for the subfolder this import needs: a folder with "palettes" but no "textures" passes
// for a palette and is refused for a picture. With the error_code form, a folder that cannot be
// looked at gets this message too instead of a filesystem exception.
void need_folder(const fs::path& folder, const char* part, const std::string& option)
{
    std::error_code error;
    if (!fs::is_directory(folder / part, error)) {
        throw Failure(option + ": \"" + folder.string() + "\" is no asset folder (it has no " + part +
                      " folder; --new-folder makes one)");
    }
}

}  // namespace

// The folder and the texture's name are settled before any file is read, so a misspelt name is
// reported without waiting for the picture to be decoded.
int import_picture(const PictureRequest& request)
{
    const std::string option = "--import-picture";
    need_folder(request.folder, "textures", option);
    // Null means that no name has matched yet. The role starts as overlay, so the loop below has
    // only the file to set.
    const char* file = nullptr;
    importer::TextureRole role = importer::TextureRole::overlay;
    if (request.texture == "background") {
        file = assetio::BACKGROUND_FILE;
        role = importer::TextureRole::background;
    }
    for (uint32_t i = 0; i < OVERLAY_COUNT; ++i) {
        // The whole name must match: "overlay2" takes OVERLAY_FILES[2], while "overlay02" matches
        // nothing and is refused below.
        if (request.texture == "overlay" + std::to_string(i)) {
            file = assetio::OVERLAY_FILES[i];
        }
    }
    if (file == nullptr) {
        throw Failure("--as: \"" + request.texture + "\" is no texture (background, overlay0 to overlay3)");
    }
    const fs::path palette_file = request.folder / assetio::SOURCE_PALETTE_FILE;
    const std::vector<uint8_t> palette = read_input(palette_file, PALETTE_BYTES, option);
    // map_picture() gets the palette as a bare pointer without a length, so the exact size has to
    // be settled here: 765 bytes, one colour short, are refused.
    if (palette.size() != PALETTE_BYTES) {
        throw Failure(option + ": " + palette_file.string() + ": " + std::to_string(palette.size()) +
                      " bytes; a palette is 768");
    }
    const importer::Picture picture = read_picture(request.picture, option);
    const assetio::IndexedImage texture =
        importer::map_picture(picture, palette.data(), role, importer::PictureOptions{request.dither});
    std::vector<uint8_t> png;
    // Encoded in memory before the output is claimed, so a fault here leaves the former texture in
    // place.
    const std::string fault = assetio::encode_indexed_png(texture, png);
    if (!fault.empty()) {
        throw Failure(option + ": " + fault);
    }
    const fs::path out = request.folder / file;
    write_output(out, png);
    // The size printed is that of the picture read, not of the texture made from it.
    std::printf("%s: %ux%u pixels of %s mapped onto %s%s%s\n", out.string().c_str(), picture.width, picture.height,
                request.picture.string().c_str(), palette_file.string().c_str(), request.dither ? ", dithered" : "",
                role == importer::TextureRole::overlay ? "; see-through pixels are index 255" : "");
    return 0;
}

// Replaces only the palette file. Textures already in the folder keep the indices they got from
// the former palette until they are imported again.
int import_palette(const fs::path& picture_file, const fs::path& folder)
{
    const std::string option = "--import-palette";
    need_folder(folder, "palettes", option);
    const importer::Picture picture = read_picture(picture_file, option);
    const fs::path out = folder / assetio::SOURCE_PALETTE_FILE;
    write_output(out, importer::make_palette(picture));
    std::printf("%s: the 255 colours of %s, and white for the text; the textures take them with --import-picture\n",
                out.string().c_str(), picture_file.string().c_str());
    return 0;
}

int import_music(const MusicRequest& request)
{
    const std::string option = "--import-music";
    need_folder(request.folder, "music", option);
    const std::vector<uint8_t> module = read_input(request.module, assetio::MODULE_FILE_LIMIT, option);
    importer::MusicOptions options;
    const fs::path script_file = request.folder / assetio::SCRIPT_FILE;
    if (request.add_events) {
        // The script is read and checked before the module is converted, and its faults are
        // reported under its own option. Without add_events the script file is not opened and
        // options.script keeps its default.
        const std::vector<uint8_t> script = read_input(script_file, SCRIPT_CAPACITY, "--add-events");
        const std::string fault = assetio::check_script(script.data(), script.size());
        if (!fault.empty()) {
            throw Failure("--add-events: " + script_file.string() + ": " + fault);
        }
        options.script = std::string(script.begin(), script.end());
    }
    importer::MusicImport made;
    const std::string fault = importer::import_music(module.data(), module.size(), options, made);
    if (!fault.empty()) {
        throw Failure(option + ": " + request.module.string() + ": " + fault);
    }
    const fs::path out = request.folder / assetio::MODULE_FILE;
    write_output(out, made.module);
    std::printf("%s: %zu bytes, made from %s\n", out.string().c_str(), made.module.size(),
                request.module.string().c_str());
    // Printed after the write, so the lines describe a file that is already in place; an empty
    // list prints nothing.
    for (const std::string& line : made.changes) {
        std::printf("changed: %s\n", line.c_str());
    }
    for (const std::string& line : made.otherwise) {
        std::printf("plays otherwise: %s\n", line.c_str());
    }
    return 0;
}

}  // namespace app
