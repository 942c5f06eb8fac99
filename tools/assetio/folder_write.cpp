// An asset folder written from a data image: the files the folder loader
// reads back into the same image.
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include "tools/assetio/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace assetio {

namespace {

namespace fs = std::filesystem;

// Encodes or throws. The encoder's fault text travels as an exception, which write_asset_folder
// turns back into a returned string; other callers of asset_folder_files must expect it.
std::vector<uint8_t> png_bytes(const IndexedImage& image)
{
    std::vector<uint8_t> bytes;
    const std::string fault = encode_indexed_png(image, bytes);
    if (!fault.empty()) {
        throw std::runtime_error(fault);
    }
    return bytes;
}

// Copies the texture's TEXTURE_BYTES bytes as palette indices, so that count has to match the 256
// by 256 size given here.
IndexedImage texture_image(const Texture& texture, const Palette& palette)
{
    return {256, 256, std::vector<uint8_t>(texture, texture + TEXTURE_BYTES), dac_to_rgb(palette, PALETTE_BYTES)};
}

std::string write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = open_file(path, "wb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    // Empty `bytes` count as written: 0 of 0 bytes, which leaves an empty file.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Kept before fclose, which may overwrite errno with a value of its own.
    const int error = errno;
    // fclose comes first in the test so that the file is closed even after a short write. It also
    // flushes, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        return std::strerror(written ? errno : error);
    }
    return "";
}

}  // namespace

// Lays the glyphs, stored one after another in the font, out as a grid of FONT_COLUMNS per row.
// Slot FONT_COLUMNS + 1, for example, lands one glyph in from the left and one glyph down.
IndexedImage font_sheet(const uint8_t* font, const uint8_t* palette)
{
    IndexedImage sheet{FONT_IMAGE_WIDTH, FONT_IMAGE_HEIGHT,
                       std::vector<uint8_t>(size_t{FONT_IMAGE_WIDTH} * FONT_IMAGE_HEIGHT, 0),
                       dac_to_rgb(palette, PALETTE_BYTES)};
    for (uint32_t slot = 0; slot < GLYPH_COUNT; ++slot) {
        const uint32_t x0 = (slot % FONT_COLUMNS) * GLYPH_SIZE, y0 = (slot / FONT_COLUMNS) * GLYPH_SIZE;
        for (uint32_t row = 0; row < GLYPH_SIZE; ++row) {
            // A glyph's rows are contiguous in the font but FONT_IMAGE_WIDTH bytes apart in the
            // sheet, hence one copy per row.
            std::memcpy(sheet.pixels.data() + (y0 + row) * FONT_IMAGE_WIDTH + x0,
                        font + slot * GLYPH_BYTES + row * GLYPH_SIZE, GLYPH_SIZE);
        }
    }
    return sheet;
}

std::vector<FolderFile> asset_folder_files(const AssetImage& image)
{
    std::vector<FolderFile> files;
    files.push_back({BACKGROUND_FILE, png_bytes(texture_image(image.background_texture, image.source_palette))});
    for (uint32_t i = 0; i < OVERLAY_COUNT; ++i) {
        files.push_back({OVERLAY_FILES[i], png_bytes(texture_image(image.overlay_textures[i], image.source_palette))});
    }
    files.push_back({FONT_FILE, png_bytes(font_sheet(image.font, image.source_palette))});
    files.push_back({SOURCE_PALETTE_FILE, {image.source_palette, image.source_palette + PALETTE_BYTES}});
    files.push_back({FLASH_PALETTE_FILE, {image.flash_palette, image.flash_palette + PALETTE_BYTES}});
    files.push_back({MODULE_FILE, {image.module, image.module + image.module_length}});
    // The script's text begins at its second byte, and script_length does not count the byte
    // before it.
    files.push_back({SCRIPT_FILE, {image.script + 1, image.script + 1 + image.script_length}});
    return files;
}

std::string write_asset_folder(const fs::path& folder, const AssetImage& image)
{
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error)) &&
        (!fs::is_directory(fs::symlink_status(folder, error)) || !fs::is_empty(folder, error))) {
        return fs::is_directory(folder, error) ? "the folder is not empty" : "it exists and is not a folder";
    }
    // A bare name such as "out" has no parent path, so its temporary folder goes into the current
    // directory.
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    std::vector<FolderFile> files;
    try {
        // Everything is encoded before the disk is touched, so an encoding fault leaves nothing to
        // clean up.
        files = asset_folder_files(image);
    } catch (const std::exception& e) {
        return e.what();
    }
    // Written in full beside the folder under a name of its own, then given
    // the folder's name in one step: a folder is either whole or not there.
    std::random_device seed;
    fs::path temporary;
    for (int attempt = 0;; ++attempt) {
        std::string name = ".";
        name += folder.filename().string();
        name += ".new-";
        name += std::to_string(seed() % 1000000);
        temporary = parent / name;
        // False without an error means the name is already taken, and another number is tried; a
        // real error ends the loop at once.
        if (fs::create_directory(temporary, error)) {
            break;
        }
        if (error || attempt > 20) {
            return "cannot create a folder beside it (" + (error ? error.message() : std::string("name taken")) + ")";
        }
    }
    std::string fault;
    for (const FolderFile& file : files) {
        const fs::path path = temporary / file.name;
        // A file's name may include a subfolder, which has to exist before the file is opened.
        fs::create_directories(path.parent_path(), error);
        fault = error ? error.message() : write_file(path, file.bytes);
        if (!fault.empty()) {
            fault = file.name + ": " + fault;
            break;
        }
    }
    if (fault.empty()) {
        fs::rename(temporary, folder, error);
        if (error) {
            fault = error.message();
        }
    }
    if (!fault.empty()) {
        // Its own error is dropped, so the caller still gets the fault that stopped the writing.
        fs::remove_all(temporary, error);
    }
    return fault;
}

}  // namespace assetio
