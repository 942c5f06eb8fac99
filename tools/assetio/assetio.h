// Reading, checking and packing the asset folder: the host side of the
// data image. The demo core never sees files; the host fills `asset_image`
// through these routines before the demo starts.
#pragma once

#include "assets/asset_image.h"
#include "tools/assetio/png_io.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetio {

// The files of an asset folder, relative to the folder.
inline constexpr const char* BACKGROUND_FILE = "textures/background.png";
inline constexpr const char* OVERLAY_FILES[OVERLAY_COUNT] = {"textures/overlay0.png", "textures/overlay1.png",
                                                             "textures/overlay2.png", "textures/overlay3.png"};
inline constexpr const char* FONT_FILE = "font/font.png";
inline constexpr const char* SOURCE_PALETTE_FILE = "palettes/source.pal";
inline constexpr const char* FLASH_PALETTE_FILE = "palettes/flash.pal";
inline constexpr const char* MODULE_FILE = "music/song.s3m";
inline constexpr const char* SCRIPT_FILE = "text/script.txt";

// The font image shows the 26 glyph slots in 2 rows of 13, 'A'..'M' above
// 'N'..'Z', each slot 36 x 36 pixels.
inline constexpr uint32_t FONT_COLUMNS = 13;
inline constexpr uint32_t FONT_ROWS = 2;
inline constexpr uint32_t FONT_IMAGE_WIDTH = FONT_COLUMNS * GLYPH_SIZE;
inline constexpr uint32_t FONT_IMAGE_HEIGHT = FONT_ROWS * GLYPH_SIZE;

// Reads and checks an asset folder (the layout of assets/) into `image`
// (work_palette reset too). Returns "" on success, else one line naming the
// file and the fault; `image` is left untouched then.
std::string load_asset_folder(const std::filesystem::path& folder, AssetImage& image);

// The same for a command-line tool, into a record of its own (too large for
// a stack): nullptr once the fault is on stderr, one line.
std::unique_ptr<AssetImage> load_asset_folder_for_tool(const std::filesystem::path& folder);

// Where the loader takes a file's bytes from: `file` is one of the names
// above; at most `limit` bytes go into `bytes`. Returns "" or the fault,
// without the file name.
using FileReader = std::function<std::string(const char* file, size_t limit, std::vector<uint8_t>& bytes)>;

// Reads and checks the files `read` gives as load_asset_folder reads and
// checks the files of `folder`, whose name the messages carry.
std::string load_asset_files(const std::filesystem::path& folder, const FileReader& read, AssetImage& image);

// Every fault of an asset folder, one line each naming the file in full and
// the fault (a file that cannot be read skips the checks that need it);
// empty when the folder is fit. Faults of one kind within a file are told
// as the first and a count of the others.
std::vector<std::string> check_asset_folder(const std::filesystem::path& folder);
// The same, and in `warnings` what in the files the demo plays otherwise
// than they say (the module's, told by inspect_module), one line each
// naming the file in full. Warnings never make a folder unfit.
std::vector<std::string> check_asset_folder(const std::filesystem::path& folder, std::vector<std::string>& warnings);

// Every fault of the files `read` gives, as check_asset_folder tells them
// for `folder`; when there is none, `image` holds the files (work_palette
// reset too), and is left untouched otherwise.
std::vector<std::string> check_asset_files(const std::filesystem::path& folder, const FileReader& read,
                                           AssetImage& image);
std::vector<std::string> check_asset_files(const std::filesystem::path& folder, const FileReader& read,
                                           AssetImage& image, std::vector<std::string>& warnings);

// The most of a module file the checks read: a module too large for the
// demo is still read whole to tell what makes it so.
inline constexpr size_t MODULE_FILE_LIMIT = 16u << 20;

// What in an asset folder the demo does not read, one line each naming it
// in full: a file or folder it ignores, and said so where the name differs
// from one it reads only in case. None of them makes the folder unfit.
std::vector<std::string> asset_folder_warnings(const std::filesystem::path& folder);

// An entry of an asset folder's listing: its path relative to the folder,
// '/' between the parts, and whether it is a folder.
struct FolderEntry {
    std::string name;
    bool folder = false;
};

// The lines asset_folder_warnings gives for `folder` when `entries` lists
// it: entries inside a folder the demo ignores are not told again.
std::vector<std::string> listing_warnings(const std::filesystem::path& folder, const std::vector<FolderEntry>& entries);

// The names of the files of an asset folder, in the order they are read.
std::vector<const char*> asset_file_names();

// The font (FONT_BYTES) as the folder's font image shows it: 'A'..'M' above
// 'N'..'Z', with `palette` (PALETTE_BYTES) widened to 8 bits as its palette.
IndexedImage font_sheet(const uint8_t* font, const uint8_t* palette);

// One file of an asset folder: its name relative to the folder, its bytes.
struct FolderFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The files of an asset folder that loads into `image`, in the order they
// are read: the textures and the font as indexed PNGs whose palette is the
// source palette widened to 8 bits, the rest as they are held. Throws
// std::runtime_error if a PNG cannot be made.
std::vector<FolderFile> asset_folder_files(const AssetImage& image);

// Writes those files as the folder `folder`, which must not exist or be
// empty: all of them, or none and the folder as it was. Returns "" or the
// fault, without the folder's name.
std::string write_asset_folder(const std::filesystem::path& folder, const AssetImage& image);

// Fills `image` with the data image packed at build time from assets/
// (already checked).
void load_embedded_assets(AssetImage& image);

// Checks a filled image as the folder loader does, naming the files of the
// asset folder layout in its message. Returns "" or one line.
std::string check_image(const AssetImage& image);

// The packed data image: a fixed byte layout of the checked blocks, which
// the build embeds into the program, followed by a CRC-32 of all of them.
std::vector<uint8_t> pack_image(const AssetImage& image);
// The largest a packed image can be: every block at its capacity.
size_t packed_image_limit();
// Unpacks into `image` (work_palette reset); false if `bytes` is not a
// well-formed packed image whose check holds (one larger than any is
// refused by its size alone).
bool unpack_image(const uint8_t* bytes, size_t size, AssetImage& image);
// Unpacks and checks a packed image handed to the program (an exported
// page's own): "" and `image` filled, or one line naming the fault, with
// `image` untouched.
std::string load_packed_image(const uint8_t* bytes, size_t size, AssetImage& image);

// Puts `image.work_palette` into its initial state: all 0 except colour 255,
// which is white.
void reset_work_palette(AssetImage& image);

}  // namespace assetio
