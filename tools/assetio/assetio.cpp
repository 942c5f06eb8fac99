/*
 * Turns the asset files into one AssetImage in memory, checks that image, and packs it into a
 * single byte block or unpacks it again. Files come in through a FileReader, so the same path
 * serves a folder on disk or any other source; read_folder fills a zeroed image, and check_blocks
 * then tests the contents of whatever could be read. A Faults object shared by both steps decides
 * whether work ends at the first fault or goes on to collect them all. Loading builds a private
 * image and copies it to the caller's only on success. An empty string or an empty fault list
 * means success throughout.
 */
#include "tools/assetio/assetio.h"
#include <algorithm>
#include <cctype>

#include "tools/assetio/demo_facts.h"
#include "tools/assetio/file_read.h"
#include "tools/assetio/module_check.h"
#include "tools/assetio/png_io.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace assetio {

namespace {

namespace fs = std::filesystem;

std::string name_fault(const char* file, const std::string& fault) { return std::string(file) + ": " + fault; }

// The reader's fault wins; only bytes that were read without one reach the decoder, whose own
// fault text, or an empty string, is passed on.
std::string read_png(const FileReader& read, const char* file, IndexedImage& image, PngNotes* notes = nullptr)
{
    std::vector<uint8_t> bytes;
    const std::string fault = read(file, PNG_FILE_LIMIT, bytes);
    return fault.empty() ? decode_indexed_png(bytes.data(), bytes.size(), image, notes) : fault;
}

// What a texture's PNG holds besides its indices, for the warnings once the
// source palette is read.
struct TextureLook {
    // Kept for look_warnings, since the texture block itself holds only indices and the source
    // palette is read after the textures.
    const char* file;
    std::vector<uint8_t> palette_rgb;
    std::vector<bool> used;
    bool transparency = false;
};

// The size check must come before the copy, which takes TEXTURE_BYTES from the decoded pixels
// whatever the picture's dimensions. A look is recorded only for a texture that passed, so a
// faulty file yields a fault and no palette warnings.
std::string read_texture(const FileReader& read, const char* file, Texture& texture,
                         std::vector<TextureLook>* looks = nullptr)
{
    IndexedImage image;
    PngNotes notes;
    const std::string fault = read_png(read, file, image, &notes);
    if (!fault.empty()) {
        return fault;
    }
    if (image.width != 256 || image.height != 256) {
        return std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels; a texture is 256x256";
    }
    std::memcpy(texture, image.pixels.data(), TEXTURE_BYTES);
    if (looks != nullptr) {
        TextureLook& look = looks->emplace_back(
            TextureLook{file, image.palette_rgb, std::vector<bool>(256, false), notes.transparency});
        // Marks each index that occurs, so that palette entries no pixel uses cannot raise a
        // warning.
        for (uint8_t index : image.pixels) {
            look.used[index] = true;
        }
    }
    return "";
}

// What a texture's PNG shows otherwise than the demo: colours of its own
// palette that differ from the source palette's (compared at the DAC's 6
// bits), and a transparency the demo does not read.
std::vector<std::string> look_warnings(const TextureLook& look, const Palette& source)
{
    std::vector<std::string> lines;
    uint32_t used = 0, differ = 0, first = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // The name is compared as a string, not by pointer. In the background index 255 has no
        // see-through meaning, so there it is compared like the others.
        if (!look.used[i] || (i == 255 && look.file != std::string(BACKGROUND_FILE))) {
            continue;  // an overlay's 255 is see-through, whatever its colour
        }
        ++used;
        // A PNG palette may hold fewer than 256 colours: index 10 needs 33 bytes. An index beyond
        // its end counts as differing, and the loop below then reads nothing.
        const bool listed = look.palette_rgb.size() >= 3 * i + 3;
        bool same = listed;
        for (uint32_t c = 0; c < 3 && listed; ++c) {
            // The PNG has 8 bits a channel and the source palette 6, so the low two bits are
            // dropped: 130 and 131 both become 32 and match, while 132 becomes 33.
            same = same && (look.palette_rgb[3 * i + c] >> 2) == source[3 * i + c];
        }
        // The count goes up only when the colour differs, because && skips the right side
        // otherwise; the old count being 0 marks the first one, whose index goes into the message.
        if (!same && differ++ == 0) {
            first = i;
        }
    }
    if (differ > 0) {
        lines.push_back(std::string(look.file) + ": its own palette differs from " + SOURCE_PALETTE_FILE + " in " +
                        std::to_string(differ) + " of the " + std::to_string(used) + " colours it uses (first: index " +
                        std::to_string(first) +
                        "), so it shows in other colours than a viewer shows it; "
                        "zantofluxer --import-picture maps a picture onto " +
                        SOURCE_PALETTE_FILE);
    }
    if (look.transparency) {
        lines.push_back(std::string(look.file) + ": its transparency (tRNS) is not read: the demo takes the indices "
                                                 "as they are, and an overlay's see-through index is 255");
    }
    return lines;
}

// Rearranges the font picture, where glyphs lie side by side, into one run of bytes per glyph. The
// exact size is required first, because the offsets below are computed from the constants and not
// from the picture's own width.
std::string read_font(const FileReader& read, Font& font)
{
    IndexedImage image;
    const std::string fault = read_png(read, FONT_FILE, image);
    if (!fault.empty()) {
        return fault;
    }
    if (image.width != FONT_IMAGE_WIDTH || image.height != FONT_IMAGE_HEIGHT) {
        return std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels; the font image is " +
               std::to_string(FONT_IMAGE_WIDTH) + "x" + std::to_string(FONT_IMAGE_HEIGHT) + " (13 x 2 slots of 36x36)";
    }
    for (uint32_t slot = 0; slot < GLYPH_COUNT; ++slot) {
        // With 13 columns of 36 pixels, slot 14 lies in column 1 of row 1, so its corner is (36,
        // 36).
        const uint32_t x0 = (slot % FONT_COLUMNS) * GLYPH_SIZE, y0 = (slot / FONT_COLUMNS) * GLYPH_SIZE;
        for (uint32_t row = 0; row < GLYPH_SIZE; ++row) {
            std::memcpy(font + slot * GLYPH_BYTES + row * GLYPH_SIZE,
                        image.pixels.data() + (y0 + row) * FONT_IMAGE_WIDTH + x0, GLYPH_SIZE);
        }
    }
    return "";
}

// A palette file is raw bytes without a header, so its length is the only thing tested here. The
// range of the values is left to check_palette, which runs once the files are read.
std::string read_palette(const FileReader& read, const char* file, Palette& palette)
{
    std::vector<uint8_t> bytes;
    const std::string fault = read(file, PALETTE_BYTES, bytes);
    if (!fault.empty()) {
        return fault;
    }
    if (bytes.size() != PALETTE_BYTES) {
        return std::to_string(bytes.size()) + " bytes; a palette is 768";
    }
    std::memcpy(palette, bytes.data(), PALETTE_BYTES);
    return "";
}

// " (and N more)" after the first of several faults of one kind.
std::string more(uint32_t count) { return count > 1 ? " (and " + std::to_string(count - 1) + " more)" : ""; }

// Reports the first byte above 63 and how many more there are. Three bytes make a colour, so a bad
// byte at offset 767 is told as colour 255.
std::string check_palette(const Palette& palette)
{
    uint32_t first = 0, count = 0;
    for (uint32_t i = 0; i < PALETTE_BYTES; ++i) {
        if (palette[i] > 63 && count++ == 0) {
            first = i;
        }
    }
    if (count == 0) {
        return "";
    }
    return "colour " + std::to_string(first / 3) + " holds " + std::to_string(palette[first]) + ", above the DAC's 63" +
           more(count);
}

// Appends to a growing buffer. 16-bit values go low byte first, which Reader::get16 relies on:
// 0x1234 is stored as 34h, 12h.
struct Writer {
    std::vector<uint8_t> bytes;
    void put(const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }
    void put16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
};

// Walks a byte range it does not own, so the bytes must outlive it. A get that would pass the end
// returns false and neither moves nor writes, which lets calls be chained with && until one fails.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool get(uint8_t* data, size_t size)
    {
        if (static_cast<size_t>(end - at) < size) {
            return false;
        }
        std::memcpy(data, at, size);
        at += size;
        return true;
    }
    bool get16(uint16_t& v)
    {
        uint8_t two[2];
        if (!get(two, 2)) {
            return false;
        }
        v = static_cast<uint16_t>(two[0] | two[1] << 8);
        return true;
    }
};

// Opens the packed block. Changing the order or size of the blocks in pack_image calls for the
// same change in unpack_image and packed_image_limit, and for another magic if older packs are to
// be refused.
constexpr uint8_t PACK_MAGIC[8] = {'Z', 'A', 'N', 'T', 'O', 'I', 'M', '2'};
// The CRC-32 after the packed blocks, over every byte before it.
constexpr size_t PACK_CHECK_BYTES = 4;

// The inner call with a null buffer gives zlib's starting value, and the outer one runs over the
// bytes. Packing and unpacking both use this, so they cannot disagree on the method.
uint32_t pack_check(const uint8_t* bytes, size_t size)
{
    return static_cast<uint32_t>(::crc32(::crc32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
}

}  // namespace

// Black everywhere but colour 255, bytes 765 to 767, which gets the DAC's full 63 in each channel.
// The work palette comes from no file and is not packed, so each way of building an image calls
// this before handing it over.
void reset_work_palette(AssetImage& image)
{
    std::memset(image.work_palette, 0, PALETTE_BYTES);
    image.work_palette[765] = image.work_palette[766] = image.work_palette[767] = 63;
}

namespace {

// Which blocks of an image were read well enough for their own checks.
struct Readable {
    // All true by default, which is what check_image wants for an image already complete;
    // read_folder clears a flag when its file fails, so that a zeroed block is not blamed a second
    // time. The overlays need no flag, as check_blocks tests nothing in them.
    bool background = true;
    bool font = true;
    bool source_palette = true;
    bool flash_palette = true;
    bool module = true;
    bool script = true;
};

// The faults found so far: only the first, or every one.
class Faults {
public:
    // With `every` false, add keeps the first fault and drops later ones, so callers may go on
    // adding without testing first; open() merely spares them needless work.
    explicit Faults(bool every) : every_(every) {}
    void add(std::string fault)
    {
        if (every_ || lines_.empty()) {
            lines_.push_back(std::move(fault));
        }
    }
    // Whether the checks should go on.
    bool open() const { return every_ || lines_.empty(); }
    // Whether every fault is wanted, not only the first.
    bool every() const { return every_; }
    // Gives the list itself, not a copy, so that a caller may move the lines out.
    std::vector<std::string>& lines() { return lines_; }

private:
    bool every_;
    std::vector<std::string> lines_;
};

// Offsets run row by row through a picture 256 wide, so the low byte is x and the rest is y:
// offset 515 is pixel (3, 2).
std::string background_fault(const AssetImage& image)
{
    uint32_t first = 0, count = 0;
    for (uint32_t i = 0; i < TEXTURE_BYTES; ++i) {
        if (image.background_texture[i] == 0xFF && count++ == 0) {
            first = i;
        }
    }
    if (count == 0) {
        return "";
    }
    return "pixel (" + std::to_string(first & 255) + ", " + std::to_string(first >> 8) +
           ") is FFh, which is kept for the text" + more(count);
}

std::string font_fault(const AssetImage& image)
{
    uint32_t first = 0, count = 0;
    for (uint32_t i = 0; i < FONT_BYTES; ++i) {
        if (image.font[i] != 0 && image.font[i] != 0xFF && count++ == 0) {
            first = i;
        }
    }
    if (count == 0) {
        return "";
    }
    // The font is stored glyph after glyph, so the quotient is the letter and the remainder the
    // place inside it. With 36x36 glyphs, offset 1370 is slot 1, or B, and 74 within it, which is
    // pixel (2, 2).
    const uint32_t slot = first / GLYPH_BYTES, within = first % GLYPH_BYTES;
    return "glyph " + std::string(1, static_cast<char>('A' + slot)) + " pixel (" + std::to_string(within % GLYPH_SIZE) +
           ", " + std::to_string(within / GLYPH_SIZE) + ") is " + std::to_string(image.font[first]) +
           "; glyphs hold only 0 (clear) and 255 (ink)" + more(count);
}

// Checks the blocks that were read, naming the files relative to the folder.
// With every fault wanted, `warnings` gets what plays otherwise than the
// files say, and the fit of script and module is checked on whatever of
// them could be read.
void check_blocks(const AssetImage& image, const Readable& readable, Faults& faults,
                  std::vector<std::string>* warnings = nullptr)
{
    // Returns true only for a block that was read and has no fault. An unusable block gives false
    // without a new line, as its reading fault was already told.
    auto check = [&](bool usable, const char* file, const std::string& fault) {
        if (usable && !fault.empty()) {
            faults.add(name_fault(file, fault));
            return false;
        }
        return usable;
    };
    check(readable.background, BACKGROUND_FILE, background_fault(image));
    if (faults.open()) {
        check(readable.font, FONT_FILE, font_fault(image));
    }
    if (faults.open()) {
        check(readable.source_palette, SOURCE_PALETTE_FILE, check_palette(image.source_palette));
    }
    if (faults.open()) {
        check(readable.flash_palette, FLASH_PALETTE_FILE, check_palette(image.flash_palette));
    }
    bool module = faults.open() && readable.module;
    // Faults found here leave `module` true on purpose: the fit below is still examined, unlike in
    // the branch for the first fault alone, where an unsound module ends the matter.
    if (module && faults.every()) {
        const ModuleFindings found = inspect_module(image.module, image.module_length);
        for (const std::string& fault : found.faults) {
            faults.add(name_fault(MODULE_FILE, fault));
        }
        if (warnings != nullptr) {
            for (const std::string& warning : found.warnings) {
                warnings->push_back(name_fault(MODULE_FILE, warning));
            }
        }
        // The fit check reads the song as far as the player would.
    } else if (module) {
        module = check(true, MODULE_FILE, check_module(image.module, image.module_length));
    }
    if (!faults.open()) {
        return;
    }
    // The script's text begins at index 1 and index 0 must stay 0. That is why its last character
    // is at script[script_length], the place where the end mark is looked for below.
    bool script =
        check(readable.script, SCRIPT_FILE, image.script[0] != 0 ? "the byte before the script is not 0" : "");
    const bool script_sound = script && check(true, SCRIPT_FILE, check_script(image.script + 1, image.script_length));
    // The first fault alone: the fit only of a sound module and script.
    // Every fault: the fit of whatever was read, once the script ends in
    // its end mark (without it, the fit could only say so again).
    script =
        faults.every() ? script && image.script_length > 0 && image.script[image.script_length] == 'g' : script_sound;
    // The fit needs both halves, so a module or script that could not be read keeps it from
    // running and from adding misleading faults.
    if (module && script && faults.open()) {
        for (const std::string& fault :
             every_fit_fault(image.module, image.module_length, image.script + 1, image.script_length)) {
            faults.add(std::string(MODULE_FILE) + " and " + SCRIPT_FILE + " do not fit: " + fault);
        }
    }
}

// Reads and checks the folder into `loaded`, which the caller has zeroed.
void read_folder(const fs::path& folder, const FileReader& reader, AssetImage& loaded, Faults& faults,
                 std::vector<std::string>* warnings = nullptr)
{
    Readable readable;
    // Puts the folder in front of the name and turns a fault text into a yes or no. The file is
    // already read when this is called, as the fault is its argument.
    auto read = [&](const char* file, const std::string& fault) {
        if (!fault.empty()) {
            faults.add((folder / file).string() + ": " + fault);
        }
        return fault.empty();
    };
    std::vector<TextureLook> looks;
    // Read before anything else and without asking open(), since no fault can exist yet. The
    // overlays' results are not kept, because no later check depends on them.
    readable.background =
        read(BACKGROUND_FILE, read_texture(reader, BACKGROUND_FILE, loaded.background_texture, &looks));
    for (uint32_t i = 0; i < OVERLAY_COUNT && faults.open(); ++i) {
        read(OVERLAY_FILES[i], read_texture(reader, OVERLAY_FILES[i], loaded.overlay_textures[i], &looks));
    }
    if (faults.open()) {
        readable.font = read(FONT_FILE, read_font(reader, loaded.font));
    }
    if (faults.open()) {
        readable.source_palette =
            read(SOURCE_PALETTE_FILE, read_palette(reader, SOURCE_PALETTE_FILE, loaded.source_palette));
    }
    if (faults.open()) {
        readable.flash_palette =
            read(FLASH_PALETTE_FILE, read_palette(reader, FLASH_PALETTE_FILE, loaded.flash_palette));
    }
    // An empty file is read into nothing; its check below says what is wrong.
    // A module too large is read whole all the same, to say by how much and
    // what in it is largest, and what in it would play otherwise.
    std::vector<uint8_t> bytes;
    if (faults.open()) {
        readable.module = read(MODULE_FILE, reader(MODULE_FILE, MODULE_FILE_LIMIT, bytes));
        // Past the capacity the bytes must not be copied into the image, so the flag is cleared
        // first and the copy below is skipped. The inspection here works on the byte vector, which
        // holds the module whole.
        if (readable.module && bytes.size() > MODULE_CAPACITY) {
            readable.module = false;
            read(MODULE_FILE, module_size_fault(bytes.data(), bytes.size()));
            if (warnings != nullptr) {
                for (const std::string& warning : inspect_module(bytes.data(), bytes.size()).warnings) {
                    warnings->push_back((folder / MODULE_FILE).string() + ": " + warning);
                }
            }
        }
        if (readable.module && !bytes.empty()) {
            std::memcpy(loaded.module, bytes.data(), bytes.size());
        }
        // Narrowed only after the capacity test above, and 0 when the module was refused, so that
        // the length never speaks of bytes that were not copied.
        loaded.module_length = readable.module ? static_cast<uint16_t>(bytes.size()) : 0;
    }
    if (faults.open()) {
        // The vector that held the module is used again; the module has been copied into the image
        // by now.
        readable.script = read(SCRIPT_FILE, reader(SCRIPT_FILE, SCRIPT_CAPACITY, bytes));
        if (readable.script && !bytes.empty()) {
            std::memcpy(loaded.script + 1, bytes.data(), bytes.size());
        }
        loaded.script_length = readable.script ? static_cast<uint16_t>(bytes.size()) : 0;
    }
    // Reached with a fault only when all are wanted. When just the first counts, a file that could
    // not be read ends the work before the contents are checked.
    if (!faults.open()) {
        return;
    }
    // Collects all content faults even when only the first is wanted; `faults` then keeps the
    // first line, so the order of the checks in check_blocks decides which one the user sees.
    Faults checks(true);
    std::vector<std::string> found;
    check_blocks(loaded, readable, checks, &found);
    for (std::string& line : checks.lines()) {
        // The checks name files relative to the folder; name them in full.
        faults.add((folder / line).string());
    }
    if (warnings != nullptr) {
        // Against a sound source palette only: a faulty one is told as such.
        if (readable.source_palette && check_palette(loaded.source_palette).empty()) {
            for (const TextureLook& look : looks) {
                for (const std::string& line : look_warnings(look, loaded.source_palette)) {
                    warnings->push_back((folder / line).string());
                }
            }
        }
        for (const std::string& line : found) {
            warnings->push_back((folder / line).string());
        }
    }
}

}  // namespace

// Tests contents only, for an image filled by some other means than read_folder. The names in the
// fault are relative, as no folder is known here.
std::string check_image(const AssetImage& image)
{
    Faults faults(false);
    check_blocks(image, Readable{}, faults);
    return faults.lines().empty() ? "" : faults.lines().front();
}

namespace {

// Reads the folder's files from the disk, regular files only.
FileReader folder_reader(const std::filesystem::path& folder)
{
    // The folder is captured by value, so the reader stays usable after the caller's path is gone.
    return [folder](const char* file, size_t limit, std::vector<uint8_t>& bytes) {
        return read_regular_file(folder / file, limit, bytes);
    };
}

}  // namespace

std::string load_asset_folder(const std::filesystem::path& folder, AssetImage& image)
{
    return load_asset_files(folder, folder_reader(folder), image);
}

// For command-line tools: the fault is printed to stderr here, so a null result needs no further
// message from the caller.
std::unique_ptr<AssetImage> load_asset_folder_for_tool(const std::filesystem::path& folder)
{
    auto image = std::make_unique<AssetImage>();
    const std::string fault = load_asset_folder(folder, *image);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return nullptr;
    }
    return image;
}

// The caller's image stays as it was on a fault. `folder` serves only to name files in messages;
// the bytes come from `read` alone.
std::string load_asset_files(const std::filesystem::path& folder, const FileReader& read, AssetImage& image)
{
    auto loaded = std::make_unique<AssetImage>();
    std::memset(loaded.get(), 0, sizeof(AssetImage));
    Faults faults(false);
    read_folder(folder, read, *loaded, faults);
    if (!faults.lines().empty()) {
        return faults.lines().front();
    }
    reset_work_palette(*loaded);
    std::memcpy(&image, loaded.get(), sizeof(AssetImage));
    return "";
}

std::vector<std::string> check_asset_files(const std::filesystem::path& folder, const FileReader& read,
                                           AssetImage& image)
{
    std::vector<std::string> warnings;
    return check_asset_files(folder, read, image, warnings);
}

// Gathers all faults, and empties `warnings` first so that lines from an earlier run do not
// linger. The image is written only when there are no faults; warnings alone do not prevent it.
std::vector<std::string> check_asset_files(const std::filesystem::path& folder, const FileReader& read,
                                           AssetImage& image, std::vector<std::string>& warnings)
{
    auto loaded = std::make_unique<AssetImage>();
    std::memset(loaded.get(), 0, sizeof(AssetImage));
    Faults faults(true);
    warnings.clear();
    read_folder(folder, read, *loaded, faults, &warnings);
    if (faults.lines().empty()) {
        reset_work_palette(*loaded);
        std::memcpy(&image, loaded.get(), sizeof(AssetImage));
    }
    return std::move(faults.lines());
}

std::vector<std::string> check_asset_folder(const std::filesystem::path& folder)
{
    std::vector<std::string> warnings;
    return check_asset_folder(folder, warnings);
}

std::vector<std::string> check_asset_folder(const std::filesystem::path& folder, std::vector<std::string>& warnings)
{
    // The checks need an image to fill, but only the reports are wanted, so it is thrown away on
    // return.
    auto unused = std::make_unique<AssetImage>();
    std::vector<std::string> faults = check_asset_files(folder, folder_reader(folder), *unused, warnings);
    DemoFacts facts;
    // Added after the asset faults, and only in this folder check: load_asset_folder does not read
    // the demo facts.
    for (std::string& fault : read_demo_facts(folder, facts)) {
        faults.push_back(std::move(fault));
    }
    return faults;
}

namespace {

std::string lower(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The files the demo reads, and the folders that hold them.
std::vector<std::string> read_names()
{
    std::vector<std::string> names;
    for (const char* name : asset_file_names()) {
        names.push_back(name);
        // A file named a/b.png adds the folder a as well, once however many files share it, so
        // that listing_warnings does not call that folder ignored.
        const std::string parent = fs::path(name).parent_path().string();
        if (!parent.empty() && std::find(names.begin(), names.end(), parent) == names.end()) {
            names.push_back(parent);
        }
    }
    return names;
}

}  // namespace

std::vector<std::string> listing_warnings(const std::filesystem::path& folder, const std::vector<FolderEntry>& entries)
{
    const std::vector<std::string> expected = read_names();
    auto read = [&expected](const std::string& name) {
        return std::find(expected.begin(), expected.end(), name) != expected.end();
    };
    std::vector<std::string> lines;
    for (const FolderEntry& entry : entries) {
        // Written with forward slashes on all systems, to match the expected names by plain
        // comparison.
        const std::string parent = fs::path(entry.name).parent_path().generic_string();
        // An entry is told only if it sits at the top or in a folder the demo reads. For an
        // ignored folder x, the line for x stands for x/y too, which is skipped because its parent
        // x is not expected.
        if (read(entry.name) || !(parent.empty() || read(parent)) || (entry.name == DEMO_FACTS_FILE && !entry.folder)) {
            continue;  // read (the facts by the exports), or inside a folder already told
        }
        // An exact match was skipped above, so a match in lower case means the same name in other
        // case, as Font.png beside font.png. That matters where file names are case-sensitive.
        const auto twin = std::find_if(expected.begin(), expected.end(),
                                       [&](const std::string& e) { return lower(e) == lower(entry.name); });
        lines.push_back((folder / entry.name).string() + ": not read by the demo" +
                        (twin != expected.end() ? ", which reads " + *twin + " (the names differ in case)"
                         : entry.folder         ? " (a folder it ignores)"
                                                : " (a file it ignores)"));
    }
    // Entries arrive in whatever order the listing had; sorting makes the report the same from run
    // to run.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> asset_folder_warnings(const std::filesystem::path& folder)
{
    const std::vector<std::string> expected = read_names();
    std::vector<FolderEntry> entries;
    std::error_code error;
    // Symlinks to folders are not followed, and a folder the demo does not
    // read is not walked into: a loop or a large tree beside the assets is
    // no business of the check.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        FolderEntry& entry = entries.emplace_back();
        entry.name = it->path().lexically_relative(folder).generic_string();
        entry.folder = it->is_directory(kind);
        if (entry.folder && std::find(expected.begin(), expected.end(), entry.name) == expected.end()) {
            // Must be called before the loop's increment, which is the step that would enter the
            // folder. The folder's own entry is already listed, so it still gets its line.
            it.disable_recursion_pending();
        }
    }
    return listing_warnings(folder, entries);
}

std::vector<const char*> asset_file_names()
{
    std::vector<const char*> names = {BACKGROUND_FILE};
    names.insert(names.end(), std::begin(OVERLAY_FILES), std::end(OVERLAY_FILES));
    names.insert(names.end(), {FONT_FILE, SOURCE_PALETTE_FILE, FLASH_PALETTE_FILE, MODULE_FILE, SCRIPT_FILE});
    return names;
}

// Module and script are each preceded by their length, as only the used part is stored. The work
// palette and the 0 before the script are left out; unpack_image restores both.
std::vector<uint8_t> pack_image(const AssetImage& image)
{
    Writer w;
    w.put(PACK_MAGIC, sizeof PACK_MAGIC);
    w.put(image.background_texture, TEXTURE_BYTES);
    for (const Texture& overlay : image.overlay_textures) {
        w.put(overlay, TEXTURE_BYTES);
    }
    w.put(image.font, FONT_BYTES);
    w.put(image.source_palette, PALETTE_BYTES);
    w.put(image.flash_palette, PALETTE_BYTES);
    w.put16(image.module_length);
    w.put(image.module, image.module_length);
    w.put16(image.script_length);
    w.put(image.script + 1, image.script_length);
    const uint32_t check = pack_check(w.bytes.data(), w.bytes.size());
    // Low half first, so the check lies in the block low byte first: 12345678h ends it as 78h,
    // 56h, 34h, 12h, the order unpack_image puts together.
    w.put16(static_cast<uint16_t>(check));
    w.put16(static_cast<uint16_t>(check >> 16));
    return w.bytes;
}

// The size of a pack whose module and script fill their capacity, block for block as pack_image
// writes them, with 2 bytes for each length. unpack_image refuses anything larger.
size_t packed_image_limit()
{
    return sizeof PACK_MAGIC + (1 + OVERLAY_COUNT) * TEXTURE_BYTES + FONT_BYTES + 2 * PALETTE_BYTES + 2 +
           MODULE_CAPACITY + 2 + SCRIPT_CAPACITY + PACK_CHECK_BYTES;
}

bool unpack_image(const uint8_t* bytes, size_t size, AssetImage& image)
{
    // Refused by its size first, then by its check, before any block is
    // taken from it.
    if (size > packed_image_limit() || size < sizeof PACK_MAGIC + PACK_CHECK_BYTES) {
        return false;
    }
    // The lower limit tested above keeps this from wrapping. From here on `size` leaves out the
    // check, so the reader's end falls just before it.
    size -= PACK_CHECK_BYTES;
    const uint8_t* const tail = bytes + size;
    const uint32_t check = tail[0] | uint32_t{tail[1]} << 8 | uint32_t{tail[2]} << 16 | uint32_t{tail[3]} << 24;
    if (pack_check(bytes, size) != check) {
        return false;
    }
    Reader r{bytes, bytes + size};
    uint8_t magic[sizeof PACK_MAGIC];
    if (!r.get(magic, sizeof magic) || std::memcmp(magic, PACK_MAGIC, sizeof magic) != 0) {
        return false;
    }
    auto loaded = std::make_unique<AssetImage>();
    std::memset(loaded.get(), 0, sizeof(AssetImage));
    // The order is pack_image's. After the first failure && skips the remaining reads, and the
    // last test demands that nothing is left over, so a block with extra bytes is refused even if
    // its check is right.
    bool ok = r.get(loaded->background_texture, TEXTURE_BYTES);
    for (Texture& overlay : loaded->overlay_textures) {
        ok = ok && r.get(overlay, TEXTURE_BYTES);
    }
    ok = ok && r.get(loaded->font, FONT_BYTES) && r.get(loaded->source_palette, PALETTE_BYTES) &&
         r.get(loaded->flash_palette, PALETTE_BYTES) && r.get16(loaded->module_length) &&
         r.get(loaded->module, loaded->module_length) && r.get16(loaded->script_length) &&
         loaded->script_length <= SCRIPT_CAPACITY && r.get(loaded->script + 1, loaded->script_length) && r.at == r.end;
    if (!ok) {
        return false;
    }
    reset_work_palette(*loaded);
    std::memcpy(&image, loaded.get(), sizeof(AssetImage));
    return true;
}

// Two stages: unpack_image judges the form, and check_image the contents, since a matching CRC
// says nothing about palette ranges or glyph values. The caller's image is written only after both
// pass.
std::string load_packed_image(const uint8_t* bytes, size_t size, AssetImage& image)
{
    auto loaded = std::make_unique<AssetImage>();
    if (!unpack_image(bytes, size, *loaded)) {
        return "the data image is damaged: not a packed image of this program (" + std::to_string(size) + " bytes)";
    }
    std::string fault = check_image(*loaded);
    if (!fault.empty()) {
        return fault;
    }
    std::memcpy(&image, loaded.get(), sizeof(AssetImage));
    return "";
}

}  // namespace assetio
