// The asset folder checks: each fault is refused with one line that names
// the file, and the image being filled is left as it was.
#include "test_folder.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace tools_test;
namespace fs = std::filesystem;

// The PNG writer wants 8-bit colours while the palette file holds 6-bit DAC values, so they are
// converted here. The palette is read from the folder under test, so it must still be readable
// when a picture is written.
std::vector<uint8_t> source_palette_8bit(const fs::path& folder)
{
    const std::vector<uint8_t> pal = read_bytes(folder / "palettes/source.pal");
    return assetio::dac_to_rgb(pal.data(), pal.size());
}

void write_png(const fs::path& folder, const char* file, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels)
{
    assetio::IndexedImage image{w, h, pixels, source_palette_8bit(folder)};
    // A failed ASSERT in a void helper leaves only the helper; the calling test goes on with its
    // folder as it stands.
    ASSERT_EQ(assetio::write_indexed_png(folder / file, image), "");
}

assetio::IndexedImage read_png(const fs::path& folder, const char* file)
{
    assetio::IndexedImage image;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the caller gets whatever the reader left in the image.
    EXPECT_EQ(assetio::read_indexed_png(folder / file, image), "");
    return image;
}

// A 256x256 PNG of colour type `colour_type` (RGB or greyscale), 8 bits a
// sample.
void write_plain_png(const fs::path& path, int colour_type)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 256, 256, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row is long enough for RGB, at 3 bytes a pixel; a greyscale write takes only its first
    // 256 bytes.
    std::vector<uint8_t> row(256 * 3, 40);
    for (int y = 0; y < 256; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Puts a FIFO with no writer where a file belongs: reading it would wait.
void put_fifo(const fs::path& path)
{
    // mkfifo refuses a path that already exists, so the shipped file has to go first.
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

// Edits the module of the folder in place.
void edit_module(const fs::path& folder, const std::function<void(std::vector<uint8_t>&)>& edit)
{
    // The edit gets the whole file as a vector and may also change its length, which the cases
    // with a cut or overlong module use.
    std::vector<uint8_t> m = read_bytes(folder / "music/song.s3m");
    edit(m);
    write_bytes(folder / "music/song.s3m", m);
}

// Writes the low byte first, as word_at reads it: 0xFFF becomes FFh, 0Fh. It changes two bytes
// only, so a 4-byte field needs a call for each half.
void set_word(std::vector<uint8_t>& m, size_t at, uint16_t v)
{
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets in the shipped module: 26 orders, 19 instruments, 13 patterns.
constexpr size_t INS_PARAS = 0x60 + 26, PAT_PARAS = INS_PARAS + 2 * 19;
// Reads the parapointer from the module being edited, so it follows earlier edits to the table.
// Instruments count from 1.
size_t instrument_header(const std::vector<uint8_t>& m, int i) { return word_at(m, INS_PARAS + 2 * (i - 1)) * 16u; }
// The result is the pattern's length word, not its first row; patterns count from 0.
size_t pattern_start(const std::vector<uint8_t>& m, int p) { return word_at(m, PAT_PARAS + 2 * p) * 16u; }

// The byte offset of the first entry in pattern `p` with all `bits` set.
size_t first_entry(const std::vector<uint8_t>& m, int p, uint8_t bits)
{
    // The 2-byte length word stands before the rows. The search has no stop of its own, so the
    // pattern must hold an entry with the wanted bits.
    size_t pos = pattern_start(m, p) + 2;
    for (;;) {
        const uint8_t what = m[pos];
        // A zero byte is the end of a row and not an entry, so it must not match even when `bits`
        // is 0.
        if (what != 0 && (what & bits) == bits) {
            return pos;
        }
        // Steps over a whole entry by the bytes its flags announce. For 0xE3 that is 1 + 2 + 1 + 2
        // = 6; a row end takes 1. A wrong step would take a data byte for the start of an entry.
        pos += what == 0 ? 1 : 1 + ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
    }
}

void edit_script(const fs::path& folder, const std::function<void(std::string&)>& edit)
{
    // The script goes through a string so that edits can use find, replace and insert; the bytes
    // are written back unchanged in number and value apart from the edit.
    const std::vector<uint8_t> bytes = read_bytes(folder / "text/script.txt");
    std::string s(bytes.begin(), bytes.end());
    edit(s);
    write_bytes(folder / "text/script.txt", std::vector<uint8_t>(s.begin(), s.end()));
}

// One way to spoil a good folder and the refusal it must bring. The damage is done to a fresh copy
// of the shipped folder each time, so the cases do not affect each other.
struct Refusal {
    const char* name;
    std::function<void(const fs::path&)> damage;
    // The message must begin with the folder's path joined to this text. For a module and script
    // that do not fit, it therefore holds both names and the words after them, not a single path.
    const char* file;    // the file the message names first
    const char* fault;   // a part of the message
};

// Two tests run through this table. One of them demands exactly one line from the full check, so a
// new case must cause one fault only and leave everything else in the folder valid.
const Refusal REFUSALS[] = {
    {"missing file", [](const fs::path& d) { fs::remove(d / "font/font.png"); },
     "font/font.png", "cannot open the file (No such file or directory)"},
    {"name in another case", [](const fs::path& d) { fs::rename(d / "font/font.png", d / "font/FONT.PNG"); },
     "font/font.png", "cannot open the file (No such file or directory; there is FONT.PNG, which differs in case)"},
    {"symlink loop", [](const fs::path& d) {
         // The link names itself, so opening it can never reach a file. The old file is removed
         // first because a link cannot be made over an existing path.
         fs::remove(d / "music/song.s3m");
         fs::create_symlink("song.s3m", d / "music/song.s3m");
     },
     "music/song.s3m", "cannot open the file (Too many levels of symbolic links)"},
    {"not a PNG", [](const fs::path& d) { write_bytes(d / "textures/overlay1.png", {'h', 'e', 'l', 'l', 'o'}); },
     "textures/overlay1.png", "not a PNG file"},
    {"PNG in RGB", [](const fs::path& d) { write_plain_png(d / "textures/overlay2.png", PNG_COLOR_TYPE_RGB); },
     "textures/overlay2.png", "not an 8-bit indexed PNG"},
    {"PNG in greyscale",
     [](const fs::path& d) { write_plain_png(d / "textures/background.png", PNG_COLOR_TYPE_GRAY); },
     "textures/background.png", "not an 8-bit indexed PNG"},
    {"PNG cut short",
     [](const fs::path& d) {
         std::vector<uint8_t> png = read_bytes(d / "font/font.png");
         // Half the file still starts with the PNG signature, so it gets past the \"not a PNG
         // file\" answer and fails while it is decoded.
         png.resize(png.size() / 2);
         write_bytes(d / "font/font.png", png);
     },
     "font/font.png", "bad PNG: "},
    {"texture that is a FIFO", [](const fs::path& d) { put_fifo(d / "textures/overlay0.png"); },
     "textures/overlay0.png", "not a regular file"},
    {"palette that is a FIFO", [](const fs::path& d) { put_fifo(d / "palettes/flash.pal"); },
     "palettes/flash.pal", "not a regular file"},
    {"module that is a FIFO", [](const fs::path& d) { put_fifo(d / "music/song.s3m"); },
     "music/song.s3m", "not a regular file"},
    {"script that is a folder",
     [](const fs::path& d) {
         // The file has to go before a folder can take its name.
         fs::remove(d / "text/script.txt");
         fs::create_directory(d / "text/script.txt");
     },
     "text/script.txt", "a folder, not a file"},
    {"empty module", [](const fs::path& d) { write_bytes(d / "music/song.s3m", {}); },
     "music/song.s3m", "0 bytes is shorter than the 96-byte header"},
    {"background of the wrong size",
     [](const fs::path& d) { write_png(d, "textures/background.png", 128, 256, std::vector<uint8_t>(128 * 256, 5)); },
     "textures/background.png", "128x256 pixels; a texture is 256x256"},
    {"overlay of the wrong size",
     [](const fs::path& d) { write_png(d, "textures/overlay3.png", 256, 255, std::vector<uint8_t>(256 * 255, 0)); },
     "textures/overlay3.png", "256x255 pixels"},
    {"FFh in the background",
     [](const fs::path& d) {
         // The shipped picture is read and written back with one pixel changed, so its size and
         // the other pixels stay valid. Index 7 * 256 + 5 is row 7, column 5, which the message
         // gives as (5, 7).
         assetio::IndexedImage bg = read_png(d, "textures/background.png");
         bg.pixels[7 * 256 + 5] = 0xFF;
         write_png(d, "textures/background.png", 256, 256, bg.pixels);
     },
     "textures/background.png", "pixel (5, 7) is FFh"},
    {"font of the wrong size",
     [](const fs::path& d) { write_png(d, "font/font.png", 467, 72, std::vector<uint8_t>(467 * 72, 0)); },
     "font/font.png", "467x72 pixels"},
    {"font byte other than 0 and FFh",
     [](const fs::path& d) {
         assetio::IndexedImage font = read_png(d, "font/font.png");
         // The index is 36 lines down and 2 * 36 + 3 = 75 pixels across. The width comes from the
         // picture itself, so the row step fits the file.
         font.pixels[36 * font.width + 2 * 36 + 3] = 7;  // second row, third slot: 'P', pixel (3, 0)
         write_png(d, "font/font.png", font.width, font.height, font.pixels);
     },
     "font/font.png", "glyph P pixel (3, 0) is 7"},
    {"palette too short",
     [](const fs::path& d) { write_bytes(d / "palettes/source.pal", std::vector<uint8_t>(767, 0)); },
     "palettes/source.pal", "767 bytes; a palette is 768"},
    {"palette value above 63",
     [](const fs::path& d) {
         std::vector<uint8_t> p = read_bytes(d / "palettes/flash.pal");
         // Colours take three bytes each, so byte 10 belongs to colour 3 (bytes 9 to 11). 64 is
         // the smallest value above the limit.
         p[10] = 64;
         write_bytes(d / "palettes/flash.pal", p);
     },
     "palettes/flash.pal", "colour 3 holds 64, above the DAC's 63"},
    {"script byte outside the alphabet", [](const fs::path& d) { edit_script(d, [](std::string& s) { s[2] = 'a'; }); },
     "text/script.txt", "byte 2 (61h) is outside the script alphabet"},
    {"script without its end mark", [](const fs::path& d) { edit_script(d, [](std::string& s) { s.back() = '$'; }); },
     "text/script.txt", "does not end with its end mark"},
    {"end mark before the end", [](const fs::path& d) { edit_script(d, [](std::string& s) { s += "A"; }); },
     "text/script.txt", "the end mark \"g\" at byte 131 is not the last byte"},
    {"empty script", [](const fs::path& d) { write_bytes(d / "text/script.txt", {}); },
     "text/script.txt", "the script is empty"},
    {"script too long", [](const fs::path& d) { edit_script(d, [](std::string& s) { s.insert(0, 1000, ' '); }); },
     "text/script.txt", "larger than 1024 bytes"},
    {"module too long",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(65536, 0); }); },
     "music/song.s3m", "larger than 65535 bytes"},
    {"module shorter than its header",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(80); }); },
     "music/song.s3m", "80 bytes is shorter than the 96-byte header"},
    {"parapointers past the end",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(0x60 + 40); }); },
     "music/song.s3m", "parapointers run past the end of the file"},
    {"OrdNum beyond 255",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, 0x20, 256); }); },
     "music/song.s3m", "OrdNum 256 is outside 1..255"},
    {"InsNum beyond 99",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, 0x22, 100); }); },
     "music/song.s3m", "InsNum 100 is outside 1..99"},
    {"PatNum beyond 255",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, 0x24, 256); }); },
     "music/song.s3m", "PatNum 256 is outside 1..255"},
    {"instrument header outside the file",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, INS_PARAS + 2 * 4, 0xFFF); }); },
     "music/song.s3m", "instrument 5's header lies outside the file"},
    {"sample outside the file",
     [](const fs::path& d) {
         // The sample's own length is 34 bytes, and 100 makes it run past the end of the file.
         // Only the low word of the length changes.
         edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, instrument_header(m, 19) + 0x10, 100); });
     },
     "music/song.s3m", "instrument 19's sample lies outside the file"},
    {"sample of 65,536 bytes",
     [](const fs::path& d) {
         // Offset 0x12 is the third byte of the 4-byte length, so a 1 there adds 65,536 to the
         // 5858 bytes of instrument 1.
         edit_module(d, [](std::vector<uint8_t>& m) { m[instrument_header(m, 1) + 0x12] = 1; });
     },
     "music/song.s3m", "not shorter than 65,536"},
    {"pattern longer than the file",
     [](const fs::path& d) {
         // 0xF000 is 61440, more than the whole file's 53522 bytes, so the pattern cannot fit
         // wherever it starts.
         edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 12), 0xF000); });
     },
     "music/song.s3m", "pattern 12's 61440 bytes run past the end of the file"},
    {"rows past the pattern's length",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 1), 0x50); }); },
     "music/song.s3m", "pattern 1's rows run past its length"},
    {"instrument byte beyond 99",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[first_entry(m, 4, 0x20) + 2] = 100; }); },
     "music/song.s3m", "instrument 100 is beyond 99"},
    {"volume byte beyond 64",
     [](const fs::path& d) {
         edit_module(d, [](std::vector<uint8_t>& m) {
             const size_t at = first_entry(m, 4, 0x40);
             // The volume byte follows the flag byte directly, or comes after the note and
             // instrument bytes when 0x20 is set: offset 1 or 3.
             m[at + ((m[at] & 0x20) ? 3 : 1)] = 65;
         });
     },
     "music/song.s3m", "volume 65 is beyond 64"},
    {"order naming a pattern without data",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[0x60 + 3] = 5; }); },
     "music/song.s3m", "order 3 names pattern 5, which holds no stored data"},
    {"order list without its end marker",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[0x60 + 24] = m[0x60 + 25] = 1; }); },
     "music/song.s3m", "the order list has no end marker"},
    {"glyph before the page",
     [](const fs::path& d) {
         // Pattern 12 row 0: channel 0's volume and X08 (EV_PAGE); the X08 becomes X04 (EV_GLYPH).
         edit_module(d, [](std::vector<uint8_t>& m) {
             const size_t at = first_entry(m, 12, 0xC0);
             // With volume and command but no note, the entry is flags, volume, command, info, so
             // the info byte is at offset 3. The check confirms that before the byte is changed.
             EXPECT_EQ(m[at + 3], 0x08);
             m[at + 3] = 0x04;
         });
     },
     "music/song.s3m and text/script.txt do not fit", "the text pass at order 2 sends EV_GLYPH before EV_PAGE"},
    {"page with more glyphs than its pass sends",
     [](const fs::path& d) {
         // The extra letter gives page 2 a 28th glyph, one more than the 27 requests of a text
         // pass.
         edit_script(d, [](std::string& s) { s.replace(s.find("CODE "), 5, "CODEX "); });
     },
     "music/song.s3m and text/script.txt do not fit",
     "the text pass at order 9 sends 27 EV_GLYPH for the 28 glyphs of page 2"},
    {"last page without a request for its end mark",
     [](const fs::path& d) {
         // The new last page has 26 letters and one more A, 27 glyphs in all. They use up every
         // request of the pass and leave none for the end mark \"g\".
         edit_script(d, [](std::string& s) { s.replace(s.rfind('$') + 1, std::string::npos, "#ABCDEFGHIJKLMNOPQRSTUVWXYZAg"); });
     },
     "music/song.s3m and text/script.txt do not fit",
     "sends 27 EV_GLYPH for the last page's 27 glyphs and its end mark"},
    {"more pages than text passes",
     [](const fs::path& d) { edit_script(d, [](std::string& s) { s.insert(s.rfind('$') + 1, "#A$"); }); },
     "music/song.s3m and text/script.txt do not fit", "the song has 4 text passes for the script's 5 pages"},
};

TEST(AssetFolderChecks, RefuseEachFaultWithOneLine)
{
    for (const Refusal& r : REFUSALS) {
        FolderCopy folder;
        r.damage(folder.path());
        auto image = new_image();
        // The record is filled with a known byte, so a refused load that wrote even part of the
        // image shows up in the comparison at the end.
        std::memset(image.get(), 0xA5, sizeof(AssetImage));
        const std::string message = assetio::load_asset_folder(folder.path(), *image);
        const std::string named = (folder.path() / r.file).string();
        // rfind with start 0 can match only at the beginning, so this asks that the message starts
        // with the name.
        EXPECT_EQ(message.rfind(named, 0), 0u) << r.name << ": " << message;
        // Only a part of the text is looked for, so the details around it may change without
        // breaking the case.
        EXPECT_NE(message.find(r.fault), std::string::npos) << r.name << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << r.name;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.get());
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(AssetImage), [](uint8_t b) { return b == 0xA5; }))
            << r.name << ": the image was written";
    }
}

// The whole check gives the same single line for a folder with one fault.
TEST(AssetFolderChecks, ListingEveryFaultGivesTheOneLineOfASingleFault)
{
    for (const Refusal& r : REFUSALS) {
        FolderCopy folder;
        r.damage(folder.path());
        auto image = new_image();
        const std::string first = assetio::load_asset_folder(folder.path(), *image);
        const std::vector<std::string> all = assetio::check_asset_folder(folder.path());
        // ASSERT ends the test at the first case with another number of lines, which also keeps
        // the access to all[0] valid.
        ASSERT_EQ(all.size(), 1u) << r.name << ": " << ::testing::PrintToString(all);
        EXPECT_EQ(all[0], first) << r.name;
    }
}

// Faults in five files, and two of one kind in a file: every file is named
// once, in the order the files are read, with the count of the others.
TEST(AssetFolderChecks, ListingEveryFaultOfAFolderWithSeveral)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    fs::remove(d / "textures/overlay1.png");
    assetio::IndexedImage bg = read_png(d, "textures/background.png");
    // Three pixels are spoiled: (5, 7), (1, 9) and (100, 200). The first in row order is named and
    // the other two are counted.
    bg.pixels[7 * 256 + 5] = 0xFF;
    bg.pixels[9 * 256 + 1] = 0xFF;
    bg.pixels[200 * 256 + 100] = 0xFF;
    write_png(d, "textures/background.png", 256, 256, bg.pixels);
    std::vector<uint8_t> p = read_bytes(d / "palettes/flash.pal");
    p[10] = 64;
    write_bytes(d / "palettes/flash.pal", p);
    edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, 0x22, 100); });
    edit_script(d, [](std::string& s) { s[2] = 'a'; });

    const std::vector<std::string> all = assetio::check_asset_folder(d);
    // These are only the beginnings of the lines. The file that cannot be opened comes first,
    // ahead of the background's pixel fault, and no line speaks of the fit between the spoiled
    // module and script.
    const std::string expected[] = {
        (d / "textures/overlay1.png").string() + ": cannot open the file",
        (d / "textures/background.png").string() + ": pixel (5, 7) is FFh, which is kept for the text (and 2 more)",
        (d / "palettes/flash.pal").string() + ": colour 3 holds 64, above the DAC's 63",
        (d / "music/song.s3m").string() + ": InsNum 100 is outside 1..99",
        (d / "text/script.txt").string() + ": byte 2 (61h) is outside the script alphabet",
    };
    // The loop below indexes `expected` by the size of `all`, so the sizes must agree before it
    // runs.
    ASSERT_EQ(all.size(), std::size(expected)) << ::testing::PrintToString(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rfind(expected[i], 0), 0u) << all[i];
        EXPECT_EQ(all[i].find('\n'), std::string::npos) << all[i];
    }
    // A run still stops at the first.
    auto image = new_image();
    EXPECT_EQ(assetio::load_asset_folder(d, *image), all[0]);
}

// Inside one module every fault the checks can reach has its line; inside
// one palette, the first and how many more.
TEST(AssetFolderChecks, ListingEveryFaultInsideOneModuleAndOnePalette)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    edit_module(d, [](std::vector<uint8_t>& m) {
        for (int i : {3, 5}) {
            // C2Spd is 4 bytes wide, so both words must be cleared to make it 0.
            set_word(m, instrument_header(m, i) + 0x20, 0);  // C2Spd, low word
            set_word(m, instrument_header(m, i) + 0x22, 0);
        }
        // The module has 13 patterns, so 200 lies beyond the pattern table, unlike the refusal
        // case that names the existing but empty pattern 5.
        m[0x60 + 1] = 200;  // the second order names no pattern
    });
    std::vector<uint8_t> p = read_bytes(d / "palettes/source.pal");
    // Byte 30 is the first of colour 10, and byte 767 is the last of colour 255. The message names
    // the first with its value, 70, and counts the second.
    p[30] = 70;
    p[767] = 64;
    write_bytes(d / "palettes/source.pal", p);
    const std::string module = (d / "music/song.s3m").string() + ": ";
    const std::vector<std::string> expected = {
        (d / "palettes/source.pal").string() + ": colour 10 holds 70, above the DAC's 63 (and 1 more)",
        module + "instrument 3 has C2Spd 0",
        module + "instrument 5 has C2Spd 0",
        module + "order 1 names pattern 200, which holds no stored data",
    };
    // The whole list is compared, so the order counts too: the palette before the module, and
    // inside the module the instruments before the orders.
    EXPECT_EQ(assetio::check_asset_folder(d), expected);
}

// A module cut short is told where each part of it that is gone was read.
TEST(AssetFolderChecks, ACutModuleHasALineForEachPartBeyondItsEnd)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    // The header and both tables lie near the start and survive the cut, so the checks get as far
    // as the parts that the tables point to.
    edit_module(d, [](std::vector<uint8_t>& m) { m.resize(m.size() / 2); });
    const std::vector<std::string> all = assetio::check_asset_folder(d);
    const std::string module = (d / "music/song.s3m").string() + ": ";
    // The exact number of lines is left open; what matters is that the check goes on after the
    // first missing part.
    ASSERT_GE(all.size(), 2u) << ::testing::PrintToString(all);
    for (const std::string& line : all) {
        EXPECT_EQ(line.rfind(module, 0), 0u) << line;
        EXPECT_NE(line.find("outside the file"), std::string::npos) << line;
    }
    // A run names the first.
    auto image = new_image();
    EXPECT_EQ(assetio::load_asset_folder(d, *image), all.front());
}

TEST(AssetFolderChecks, ListingEveryFaultOfTheShippedFolderFindsNone)
{
    // The counts in the tests above rest on this: the undamaged folder gives no line, so each line
    // found there comes from the damage.
    EXPECT_TRUE(assetio::check_asset_folder(shipped_folder()).empty());
}

// What the demo does not read is told, never refused: the shipped folder
// has none of it; a stray file, a stray folder (not walked into), a loop and
// names in another case each have one line naming them in full.
TEST(AssetFolderChecks, WarnOfWhatTheDemoDoesNotRead)
{
    EXPECT_TRUE(assetio::asset_folder_warnings(shipped_folder()).empty());
    FolderCopy folder;
    const fs::path d = folder.path();
    write_bytes(d / "notes.txt", {'x'});
    fs::create_directories(d / "old" / "deep");
    // This file lies two levels down in a folder that is not entered, so the expected list has a
    // line for `old` and none for anything inside it.
    write_bytes(d / "old" / "deep" / "a.png", {'x'});
    // The target is taken from the folder `text`, so the link leads back to the asset folder
    // itself. A walk that followed it would come round again and again.
    fs::create_directory_symlink("..", d / "text" / "loop");
    fs::rename(d / "textures/overlay3.png", d / "textures/Overlay3.png");
    // Only the folder's name changes. The font.png inside gets no line of its own, since the
    // renamed folder is reported as a whole.
    fs::rename(d / "font", d / "FONT");
    const std::vector<std::string> expected = {
        (d / "FONT").string() + ": not read by the demo, which reads font (the names differ in case)",
        (d / "notes.txt").string() + ": not read by the demo (a file it ignores)",
        (d / "old").string() + ": not read by the demo (a folder it ignores)",
        (d / "text/loop").string() + ": not read by the demo (a folder it ignores)",
        (d / "textures/Overlay3.png").string() +
            ": not read by the demo, which reads textures/overlay3.png (the names differ in case)",
    };
    // The order is part of the check: the lines are sorted by path with capitals first, so FONT
    // comes before notes.txt.
    EXPECT_EQ(assetio::asset_folder_warnings(d), expected);
}

TEST(AssetFolderChecks, AcceptTheShippedFolder)
{
    auto image = new_image();
    EXPECT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    EXPECT_EQ(image->module_length, 53522);
    // The AND is 63 only when all three bytes have their six low bits set, so the last colour,
    // 255, is white at the DAC's full scale.
    EXPECT_EQ(image->work_palette[765] & image->work_palette[766] & image->work_palette[767], 63);
    // The first 765 bytes are colours 0 to 254, which start out black.
    EXPECT_TRUE(std::all_of(image->work_palette, image->work_palette + 765, [](uint8_t b) { return b == 0; }));
}

} // namespace
