// The asset folder checks: each fault is refused with one line that names
// the file, and the image being filled is left as it was.
#include "test_folder.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/module_check.h"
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

// Reads the 768-byte palette of the folder under test and widens its DAC values to the RGB form
// that IndexedImage takes. It goes to the folder each time, so a test that also damages
// palettes/source.pal should rewrite its PNGs first.
std::vector<uint8_t> source_palette_8bit(const fs::path& folder)
{
    const std::vector<uint8_t> pal = read_bytes(folder / "palettes/source.pal");
    return assetio::dac_to_rgb(pal.data(), pal.size());
}

// Writes `pixels` as an indexed PNG with the folder's own palette, so the file differs from a good
// one in its size or pixels and not in its kind. `pixels` must hold w * h bytes, row by row.
void write_png(const fs::path& folder, const char* file, uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels)
{
    assetio::IndexedImage image{w, h, pixels, source_palette_8bit(folder)};
    // ASSERT needs a function returning void, and on failure it leaves just this helper: the
    // calling test is marked failed but runs on.
    ASSERT_EQ(assetio::write_indexed_png(folder / file, image), "");
}

// Gives the decoded image so that a test can change single pixels and hand the rest back to
// write_png unchanged.
assetio::IndexedImage read_png(const fs::path& folder, const char* file)
{
    assetio::IndexedImage image;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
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
    // The header must be set before png_write_info writes it. Both colour types the table passes
    // allow 8 bits a sample, so the file is a valid PNG and is refused for its colour type alone.
    png_set_IHDR(png, info, 256, 256, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // 768 bytes is one RGB row of 256 pixels. A greyscale row takes just the first 256 of them, so
    // one buffer does for both colour types.
    std::vector<uint8_t> row(256 * 3, 40);
    for (int y = 0; y < 256; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    // libpng writes through `f`, so the write is ended and its structs are freed before the file
    // is closed.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Puts a FIFO with no writer where a file belongs: reading it would wait.
void put_fifo(const fs::path& path)
{
    // mkfifo fails if the name exists, so the shipped file has to go first.
    fs::remove(path);
    // Mode 0600 lets the owner open the FIFO, so what the check meets is the kind of file and not
    // a missing permission.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

// Edits the module of the folder in place.
void edit_module(const fs::path& folder, const std::function<void(std::vector<uint8_t>&)>& edit)
{
    // The whole file is held in memory while `edit` runs, so the edit may resize it as well as
    // change bytes; the vector's new size becomes the file's size.
    std::vector<uint8_t> m = read_bytes(folder / "music/song.s3m");
    edit(m);
    write_bytes(folder / "music/song.s3m", m);
}

// Stores `v` low byte first, as S3M keeps its words: 0xFFF becomes FF 0F. It writes two bytes at
// `at`, which must both lie inside `m`.
void set_word(std::vector<uint8_t>& m, size_t at, uint16_t v)
{
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets in the shipped module: 26 orders, 19 instruments, 13 patterns.
constexpr size_t INS_PARAS = 0x60 + 26, PAT_PARAS = INS_PARAS + 2 * 19;
// Instruments count from 1 and a parapointer counts units of 16 bytes. The table starts at 96 + 26
// = 122, so instrument 5's word is at 130. The offsets hold only while the module keeps its 26
// orders and 19 instruments.
size_t instrument_header(const std::vector<uint8_t>& m, int i) { return word_at(m, INS_PARAS + 2 * (i - 1)) * 16u; }
// Patterns count from 0, their table following the 19 instrument words at 122 + 38 = 160. The
// result is the place of the pattern's length word; its rows begin two bytes later.
size_t pattern_start(const std::vector<uint8_t>& m, int p) { return word_at(m, PAT_PARAS + 2 * p) * 16u; }

// The bytes of the entry (or row end) at `pos`, and where its command byte
// lies.
size_t entry_bytes(const std::vector<uint8_t>& m, size_t pos)
{
    // Bit 20h announces a note and an instrument, 40h a volume, 80h a command and its info, stored
    // in that order after this byte. So E0h is an entry of 1 + 2 + 1 + 2 = 6 bytes, and 0 is a row
    // end of one byte.
    const uint8_t what = m[pos];
    return what == 0 ? 1 : 1 + ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
}
// Steps over the note, instrument and volume bytes that are present; the info byte follows the
// command. For C0h the volume is at pos + 1, the command at pos + 2 and the info at pos + 3. The
// result has a meaning only when bit 80h is set.
size_t command_byte(const std::vector<uint8_t>& m, size_t pos)
{
    return pos + 1 + ((m[pos] & 0x20) ? 2 : 0) + ((m[pos] & 0x40) ? 1 : 0);
}

// The byte offset of the first entry in pattern `p` with all `bits` set,
// from `pos` on (the pattern's first row when 0).
size_t first_entry(const std::vector<uint8_t>& m, int p, uint8_t bits, size_t pos = 0)
{
    // The search has no end of its own: the pattern must hold a matching entry at or after `pos`.
    // `pos` must be the start of an entry or row end, since the walk finds each next one from the
    // size of the last. The entry at `pos` itself counts, so to get the following match a caller
    // passes `pos` plus that entry's size.
    for (pos = pos != 0 ? pos : pattern_start(m, p) + 2;; pos += entry_bytes(m, pos)) {
        const uint8_t what = m[pos];
        // `what` may have more bits than asked for: asking for 20h also finds E0h. The low five
        // bits, the channel, play no part here.
        if (what != 0 && (what & bits) == bits) {
            return pos;
        }
    }
}

// What the whole check gives for folder `d`: its faults and its warnings.
void expect_findings(const fs::path& d, const std::vector<std::string>& faults,
                     const std::vector<std::string>& warnings)
{
    // Filled by the check on the next line, so the two comparisons have to stay separate
    // statements in this order. Both compare whole lists, so an extra line or another order fails
    // too.
    std::vector<std::string> warned;
    EXPECT_EQ(assetio::check_asset_folder(d, warned), faults);
    EXPECT_EQ(warned, warnings);
}

// Like edit_module, for the script: the text goes through a string so that an edit can use find,
// replace and insert, and may change its length.
void edit_script(const fs::path& folder, const std::function<void(std::string&)>& edit)
{
    const std::vector<uint8_t> bytes = read_bytes(folder / "text/script.txt");
    std::string s(bytes.begin(), bytes.end());
    edit(s);
    write_bytes(folder / "text/script.txt", std::vector<uint8_t>(s.begin(), s.end()));
}

// One row of the table below. `damage` gets the path of a fresh copy of the folder and spoils it.
// `file` is joined to that path and must open the message, so it can run on past a file name, as
// in the rows where module and script do not fit.
struct Refusal {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* file;   // the file the message names first
    const char* fault;  // a part of the message
};

// Two tests run over this table, and one of them demands exactly one line for each folder. A new
// row must therefore cause a single fault, with no second one following from it in another file or
// another check.
const Refusal REFUSALS[] = {
    {"missing file", [](const fs::path& d) { fs::remove(d / "font/font.png"); }, "font/font.png",
     "cannot open the file (No such file or directory)"},
    {"name in another case", [](const fs::path& d) { fs::rename(d / "font/font.png", d / "font/FONT.PNG"); },
     "font/font.png", "cannot open the file (No such file or directory; there is FONT.PNG, which differs in case)"},
    {"symlink loop",
     [](const fs::path& d) {
         fs::remove(d / "music/song.s3m");
         // A relative target is resolved from the link's own folder, so the link names itself.
         fs::create_symlink("song.s3m", d / "music/song.s3m");
     },
     "music/song.s3m", "cannot open the file (Too many levels of symbolic links)"},
    {"not a PNG",
     [](const fs::path& d) {
         write_bytes(d / "textures/overlay1.png", {'h', 'e', 'l', 'l', 'o'});
     },
     "textures/overlay1.png", "not a PNG file"},
    {"PNG in RGB", [](const fs::path& d) { write_plain_png(d / "textures/overlay2.png", PNG_COLOR_TYPE_RGB); },
     "textures/overlay2.png", "not an 8-bit indexed PNG"},
    {"PNG in greyscale", [](const fs::path& d) { write_plain_png(d / "textures/background.png", PNG_COLOR_TYPE_GRAY); },
     "textures/background.png", "not an 8-bit indexed PNG"},
    {"PNG cut short",
     [](const fs::path& d) {
         std::vector<uint8_t> png = read_bytes(d / "font/font.png");
         // The first half still begins with the PNG signature, so the fault met is a broken PNG
         // and not a file of another kind.
         png.resize(png.size() / 2);
         write_bytes(d / "font/font.png", png);
     },
     "font/font.png", "bad PNG: "},
    {"texture that is a FIFO", [](const fs::path& d) { put_fifo(d / "textures/overlay0.png"); },
     "textures/overlay0.png", "not a regular file"},
    {"palette that is a FIFO", [](const fs::path& d) { put_fifo(d / "palettes/flash.pal"); }, "palettes/flash.pal",
     "not a regular file"},
    {"module that is a FIFO", [](const fs::path& d) { put_fifo(d / "music/song.s3m"); }, "music/song.s3m",
     "not a regular file"},
    {"script that is a folder",
     [](const fs::path& d) {
         // The file has to go first, because a folder can't be created where a regular file has
         // the name.
         fs::remove(d / "text/script.txt");
         fs::create_directory(d / "text/script.txt");
     },
     "text/script.txt", "a folder, not a file"},
    {"empty module", [](const fs::path& d) { write_bytes(d / "music/song.s3m", {}); }, "music/song.s3m",
     "0 bytes is shorter than the 96-byte header"},
    {"background of the wrong size",
     [](const fs::path& d) { write_png(d, "textures/background.png", 128, 256, std::vector<uint8_t>(128 * 256, 5)); },
     "textures/background.png", "128x256 pixels; a texture is 256x256"},
    {"overlay of the wrong size",
     [](const fs::path& d) { write_png(d, "textures/overlay3.png", 256, 255, std::vector<uint8_t>(256 * 255, 0)); },
     "textures/overlay3.png", "256x255 pixels"},
    {"FFh in the background",
     [](const fs::path& d) {
         assetio::IndexedImage bg = read_png(d, "textures/background.png");
         // Pixels are stored row by row, so (5, 7) is at 7 * 256 + 5 = 1797. The message gives x
         // before y.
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
         // With slots of 36 by 36 pixels, y = 36 is the top line of the second row and x = 2 * 36
         // + 3 = 75 is 3 pixels into the third slot.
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
         // Three bytes make a colour, so byte 10 is the second component of colour 10 / 3 = 3. The
         // value 64 is the lowest that a DAC component can't take.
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
    {"empty script", [](const fs::path& d) { write_bytes(d / "text/script.txt", {}); }, "text/script.txt",
     "the script is empty"},
    {"script too long", [](const fs::path& d) { edit_script(d, [](std::string& s) { s.insert(0, 1000, ' '); }); },
     "text/script.txt", "larger than 1024 bytes"},
    {"module too long", [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(65536, 0); }); },
     "music/song.s3m", "larger than 65535 bytes"},
    {"module shorter than its header",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(80); }); }, "music/song.s3m",
     "80 bytes is shorter than the 96-byte header"},
    {"parapointers past the end",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m.resize(0x60 + 40); }); }, "music/song.s3m",
     "parapointers run past the end of the file"},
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
         // Offset 10h is the low word of the sample's length. For the last instrument, 100 bytes
         // is already enough to run past the end of the file, while its header stays inside.
         edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, instrument_header(m, 19) + 0x10, 100); });
     },
     "music/song.s3m", "instrument 19's sample lies outside the file"},
    {"sample of 65,536 bytes",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[instrument_header(m, 1) + 0x12] = 1; }); },
     "music/song.s3m", "not shorter than 65,536"},
    {"rows past the end of the file",
     [](const fs::path& d) {
         // Order 3 plays pattern 5, whose parapointer now names the last 16
         // bytes of the file: a length above 42h, then entries and no row end.
         edit_module(d, [](std::vector<uint8_t>& m) {
             // Rounded down to a multiple of 16, since a parapointer can't name another offset.
             // For the shipped 53,522 bytes, 53,506 becomes 53,504, which is parapointer 3344.
             const size_t at = (m.size() - 16) & ~size_t{15};
             set_word(m, PAT_PARAS + 2 * 5, static_cast<uint16_t>(at / 16));
             // The first pair doubles as the pattern's length word: 40 0A reads as 0A40h, above
             // 42h, so the rows are read at all. The module's length is even, so k + 1 stays
             // inside the vector on the last turn.
             for (size_t k = at; k < m.size(); k += 2) {
                 m[k] = 0x40;  // channel 0, a volume
                 m[k + 1] = 0x0A;
             }
             // The expected message names order 3, so the order list has to play the changed
             // pattern there.
             m[0x60 + 3] = 5;
         });
     },
     "music/song.s3m", "pattern 5's rows run past the end of the file (order 3)"},
    {"instrument byte beyond 99",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[first_entry(m, 4, 0x20) + 2] = 100; }); },
     "music/song.s3m", "instrument 100 is beyond 99"},
    {"order list without its end marker",
     [](const fs::path& d) { edit_module(d, [](std::vector<uint8_t>& m) { m[0x60 + 24] = m[0x60 + 25] = 1; }); },
     "music/song.s3m", "the order list has no end marker"},
    {"glyph before the page",
     [](const fs::path& d) {
         // Pattern 12 row 0: channel 0's volume and X08 (EV_PAGE); the X08 becomes X04 (EV_GLYPH).
         edit_module(d, [](std::vector<uint8_t>& m) {
             // C0h asks for an entry with both a volume and a command, which puts the info byte at
             // `at` + 3 if it has no note.
             const size_t at = first_entry(m, 12, 0xC0);
             // Guards the offset: if the shipped pattern 12 changes, the test fails here and does
             // not quietly alter some other byte.
             EXPECT_EQ(m[at + 3], 0x08);
             m[at + 3] = 0x04;
         });
     },
     "music/song.s3m and text/script.txt do not fit", "the text pass at order 2 sends EV_GLYPH before EV_PAGE"},
    {"page with more glyphs than its pass sends",
     [](const fs::path& d) { edit_script(d, [](std::string& s) { s.replace(s.find("CODE "), 5, "CODEX "); }); },
     "music/song.s3m and text/script.txt do not fit",
     "the text pass at order 9 sends 27 EV_GLYPH for the 28 glyphs of page 2"},
    {"last page without a request for its end mark",
     [](const fs::path& d) {
         edit_script(d, [](std::string& s) {
             // Puts a last page of 27 glyphs, A to Z and one more A, and the end mark after the
             // final '$'. The pass sends 27 EV_GLYPH, so they are used up by the glyphs and none
             // is left for the end mark.
             s.replace(s.rfind('$') + 1, std::string::npos, "#ABCDEFGHIJKLMNOPQRSTUVWXYZAg");
         });
     },
     "music/song.s3m and text/script.txt do not fit",
     "sends 27 EV_GLYPH for the last page's 27 glyphs and its end mark"},
    {"more pages than text passes",
     [](const fs::path& d) { edit_script(d, [](std::string& s) { s.insert(s.rfind('$') + 1, "#A$"); }); },
     "music/song.s3m and text/script.txt do not fit", "the song has 4 text passes for the script's 5 pages"},
};

// Loads a freshly damaged copy for each row of the table. The message must start with the full
// path of the file, contain the expected fault and be one line, and the image must come out
// untouched.
TEST(AssetFolderChecks, RefuseEachFaultWithOneLine)
{
    for (const Refusal& r : REFUSALS) {
        FolderCopy folder;
        r.damage(folder.path());
        auto image = new_image();
        // A fill that is neither zero nor a likely value makes a stray write show, even one that
        // just clears a field.
        std::memset(image.get(), 0xA5, sizeof(AssetImage));
        const std::string message = assetio::load_asset_folder(folder.path(), *image);
        const std::string named = (folder.path() / r.file).string();
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with `named`.
        EXPECT_EQ(message.rfind(named, 0), 0u) << r.name << ": " << message;
        EXPECT_NE(message.find(r.fault), std::string::npos) << r.name << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << r.name;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image.get());
        // Goes over the raw bytes of the whole record, so a write to any field is caught without
        // naming the fields here.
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
        // The text of the first load is the expected value, so this test checks that the two
        // functions agree; the wording itself is checked by the test above.
        const std::string first = assetio::load_asset_folder(folder.path(), *image);
        const std::vector<std::string> all = assetio::check_asset_folder(folder.path());
        // Must be fatal, because all[0] is read next. The list is printed since a second line
        // usually shows which check followed from the first fault.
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
    // Three pixels of one kind: the line names the first in reading order, (5, 7), and counts (1,
    // 9) and (100, 200) as "2 more".
    bg.pixels[7 * 256 + 5] = 0xFF;
    bg.pixels[9 * 256 + 1] = 0xFF;
    bg.pixels[200 * 256 + 100] = 0xFF;
    // Uses palettes/source.pal, which this test leaves whole; the palette it damages below is
    // flash.pal.
    write_png(d, "textures/background.png", 256, 256, bg.pixels);
    std::vector<uint8_t> p = read_bytes(d / "palettes/flash.pal");
    p[10] = 64;
    write_bytes(d / "palettes/flash.pal", p);
    edit_module(d, [](std::vector<uint8_t>& m) { set_word(m, 0x22, 100); });
    edit_script(d, [](std::string& s) { s[2] = 'a'; });

    const std::vector<std::string> all = assetio::check_asset_folder(d);
    // These are the beginnings of the lines in the order the files are read: textures, palettes,
    // module, script. The system's reason after "cannot open the file" is left out, as the
    // comparison takes only the start of each line.
    const std::string expected[] = {
        (d / "textures/overlay1.png").string() + ": cannot open the file",
        (d / "textures/background.png").string() + ": pixel (5, 7) is FFh, which is kept for the text (and 2 more)",
        (d / "palettes/flash.pal").string() + ": colour 3 holds 64, above the DAC's 63",
        (d / "music/song.s3m").string() + ": InsNum 100 is outside 1..99",
        (d / "text/script.txt").string() + ": byte 2 (61h) is outside the script alphabet",
    };
    // The loop below indexes `expected` by the size of `all`, so unequal sizes must end the test
    // here.
    ASSERT_EQ(all.size(), std::size(expected)) << ::testing::PrintToString(all);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rfind(expected[i], 0), 0u) << all[i];
        EXPECT_EQ(all[i].find('\n'), std::string::npos) << all[i];
    }
    // A run still stops at the first.
    auto image = new_image();
    // Loading returns just the first fault, and it has to be the same text as the first line of
    // the list.
    EXPECT_EQ(assetio::load_asset_folder(d, *image), all[0]);
}

// Inside one module every fault the checks can reach has its line; inside
// one palette, the first and how many more.
TEST(AssetFolderChecks, ListingEveryFaultInsideOneModuleAndOnePalette)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    edit_module(d, [](std::vector<uint8_t>& m) {
        // C2Spd takes four bytes from 20h, so both words are cleared to make it 0. Two instruments
        // show that such faults get a line each and are not folded into one with a count.
        for (int i : {3, 5}) {
            set_word(m, instrument_header(m, i) + 0x20, 0);  // C2Spd, low word
            set_word(m, instrument_header(m, i) + 0x22, 0);
        }
        // 200 is beyond the module's 13 patterns but is neither FEh nor FFh, so it counts as a
        // pattern number and not as a marker.
        m[0x60 + 1] = 200;  // the second order names no pattern
    });
    std::vector<uint8_t> p = read_bytes(d / "palettes/source.pal");
    // Byte 30 belongs to colour 30 / 3 = 10. Byte 767 is the last of the file, so the check has to
    // go right to the end to count "1 more".
    p[30] = 70;
    p[767] = 64;
    write_bytes(d / "palettes/source.pal", p);
    const std::string module = (d / "music/song.s3m").string() + ": ";
    const std::vector<std::string> expected = {
        (d / "palettes/source.pal").string() + ": colour 10 holds 70, above the DAC's 63 (and 1 more)",
        module + "instrument 3 has C2Spd 0",
        module + "instrument 5 has C2Spd 0",
    };
    // The player plays empty rows for an order naming a pattern the module
    // does not hold: told, not refused.
    expect_findings(d, expected,
                    {module + "order 1 names pattern 200, which holds no stored data: the module has 13 patterns, and "
                              "the player plays 64 empty rows there"});
}

// Faults of one kind in the patterns are one line, at the first place, with
// the count of the others; the fit of script and module is checked in the
// same pass as the module's own faults, and the warnings come beside them.
TEST(AssetFolderChecks, EveryFaultAndWarningOfAModuleInOnePass)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    edit_module(d, [](std::vector<uint8_t>& m) {
        set_word(m, instrument_header(m, 3) + 0x20, 0);  // C2Spd 0
        set_word(m, instrument_header(m, 3) + 0x22, 0);
        // Gives a warning and not a fault. At the fixed tempo 125 the song runs at 125 / 150 =
        // 0.83 of the written speed, the "17% slower" of the message.
        m[0x32] = 150;  // tempo
        // Two notes of pattern 4 with instrument 100: row 0 channel 0, then
        // the next note on channel 0.
        size_t at = first_entry(m, 4, 0x20);
        // After the entry's first byte come the note and then the instrument, hence + 2. 100 is
        // the first value beyond the allowed 99.
        m[at + 2] = 100;
        // Moves on at least once, each time starting after the entry just found, until the low
        // five bits give channel 0 again. Without that step first_entry would return the same
        // entry for ever.
        do {
            at = first_entry(m, 4, 0x20, at + entry_bytes(m, at));
        } while ((m[at] & 0x1F) != 0);
        m[at + 2] = 100;
    });
    // One letter more makes page 2 28 glyphs long against the 27 that its pass sends. The
    // instrument faults in the module must not keep this check from running.
    edit_script(d, [](std::string& s) { s.replace(s.find("CODE "), 5, "CODEX "); });
    const std::string module = (d / "music/song.s3m").string() + ": ";
    // The order of the faults is part of what is tested: the instrument headers, then the
    // patterns, then the fit with the script. Pattern 4 is played by eight orders, of which the
    // line lists six and counts the other two.
    expect_findings(d,
                    {module + "instrument 3 has C2Spd 0",
                     module + "pattern 4 row 0 channel 0 (orders 5, 6, 7, 8, 19, 20 and 2 others): instrument 100 is "
                              "beyond 99 (and 1 more)",
                     (d / "music/song.s3m").string() + " and text/script.txt do not fit: the text pass at order 9 "
                                                       "sends 27 EV_GLYPH for the 28 glyphs of page 2"},
                    {module + "the initial tempo is 150: the demo plays every song at tempo 125 (50 ticks a second), "
                              "so this one plays 17% slower than written"});
}

// A module over the demo's 64 KB: how much over, its three largest samples
// as the file stores them (a 16-bit one takes two bytes a sample), and the
// warnings of the rest of it, in the same pass.
TEST(AssetFolderChecks, AModuleTooLargeSaysByHowMuchAndWhichSamplesAreLargest)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    edit_module(d, [](std::vector<uint8_t>& m) {
        // The flag doubles what the sample takes in the file, from 4,656 to 9,312 bytes, which
        // lifts instrument 6 above instrument 1's 5,858 and into second place.
        m[instrument_header(m, 6) + 0x1F] |= 4;  // 16-bit: 4,656 samples of 2 bytes
        // 70,000 - 65,535 gives the 4,465 bytes of the message. The added zeros lie after the
        // song's own data, so no other fault comes with them.
        m.resize(70000, 0);
    });
    const std::string module = (d / "music/song.s3m").string() + ": ";
    expect_findings(d,
                    {module + "the file is larger than 65535 bytes: 70,000 bytes, 4,465 too many; the largest "
                              "samples: instrument 3 (15,816 bytes), 6 (9,312 bytes), 1 (5,858 bytes)"},
                    {module + "instrument 6's sample is 16-bit: the player takes its bytes as 8-bit samples, which "
                              "sound as noise"});
    auto image = new_image();
    // The expected text comes from module_size_fault itself, run on the edited file. The vector is
    // a temporary that lives until the whole expression ends, so the pointer into it is good for
    // the call.
    EXPECT_EQ(assetio::load_asset_folder(d, *image),
              module + assetio::module_size_fault(read_bytes(d / "music/song.s3m").data(), 70000));
}

// A pattern's stored length decides only whether the player reads its rows:
// 42h (two length bytes and 64 row ends) or less gives none, 64 empty rows
// in each order naming it; above that its rows are read up to each row's
// end, wherever the length says the pattern ends.
TEST(AssetFolderChecks, AStoredLengthOf42hOrLessMeansNoRows)
{
    // `length` is written as the pattern's stored length; `played` says whether its rows should
    // then be read.
    struct Case {
        uint16_t length;
        bool played;
    };
    // 42h and 43h stand on either side of the limit. F000h is 61,440, more than the whole file,
    // and still gives no finding.
    for (const Case c :
         {Case{0x41, false}, Case{0x42, false}, Case{0x43, true}, Case{0x100, true}, Case{0xF000, true}}) {
        FolderCopy folder;
        const fs::path& d = folder.path();
        // Pattern 12 holds the text passes, so losing its rows shows in the fit with the script as
        // well as in a warning.
        edit_module(d, [&](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 12), c.length); });
        std::vector<std::string> warnings;
        const std::vector<std::string> faults = assetio::check_asset_folder(d, warnings);
        const std::string module = (d / "music/song.s3m").string();
        // When the rows are read, a wrong length changes nothing, so both lists must be empty. The
        // other cases go on below.
        if (c.played) {
            EXPECT_TRUE(faults.empty()) << c.length << ": " << ::testing::PrintToString(faults);
            EXPECT_TRUE(warnings.empty()) << c.length << ": " << ::testing::PrintToString(warnings);
            continue;
        }
        // Orders 2, 9, 16 and 23 play pattern 12, and those are the song's four passes. With its
        // rows unread there are none left for the four pages, and the folder is refused.
        EXPECT_EQ(faults,
                  std::vector<std::string>{module + " and text/script.txt do not fit: the song has 0 text "
                                                    "passes for the script's 4 pages; the end mark is never met"})
            << c.length;
        // The message gives the length in decimal, so 42h appears as 66, the same number as its
        // limit of 66 bytes.
        EXPECT_EQ(warnings, std::vector<std::string>{module + ": pattern 12 (orders 2, 9, 16, 23): its stored length " +
                                                     std::to_string(c.length) +
                                                     " marks it empty (66 bytes or fewer), so the player plays 64 "
                                                     "empty rows in place of its 75 entries"})
            << c.length;
    }
}

// What the player plays, if otherwise than a tracker, is told, never
// refused; what it plays as written says nothing.
TEST(AssetFolderChecks, WarnOfWhatPlaysOtherwiseThanWritten)
{
    // Pattern 1, row 0, channel 1 holds a note and A02 (orders 0, 1, 3, 10, 17).
    auto command = [](uint8_t letter, uint8_t info) {
        // Captures by value, because the returned function runs long after `letter` and `info` are
        // gone. The inner lambda may capture by reference, as edit_module runs it before
        // returning.
        return [=](const fs::path& d) {
            edit_module(d, [&](std::vector<uint8_t>& m) {
                // The first entry of pattern 1 with a command is the one on channel 1, so the line
                // it gives begins with `p1`.
                const size_t c = command_byte(m, first_entry(m, 1, 0x80));
                // Commands are stored as 1 for A, so 'T' becomes 20. 'A' + 27 gives 28, two beyond
                // Z, which the "no such command" case uses.
                m[c] = static_cast<uint8_t>(letter - 'A' + 1);
                m[c + 1] = info;
            });
        };
    };
    // Turns an edit of the module's bytes into an edit of a folder, the form the table needs. It
    // keeps its own copy of `edit`.
    auto module = [](std::function<void(std::vector<uint8_t>&)> edit) {
        return [edit](const fs::path& d) { edit_module(d, edit); };
    };
    // Sets the volume byte of the first entry in pattern 4 that has one.
    auto volume = [](uint8_t v) {
        return [=](std::vector<uint8_t>& m) {
            const size_t at = first_entry(m, 4, 0x40);
            // The volume follows the note and the instrument when bit 20h is set, at + 3, and
            // otherwise comes straight after the first byte, at + 1.
            m[at + ((m[at] & 0x20) ? 3 : 1)] = v;
        };
    };
    // The common start of the lines for the entry that `command` edits: its place, then the orders
    // that play pattern 1.
    const std::string p1 = "pattern 1 row 0 channel 1 (orders 0, 1, 3, 10, 17): ";
    // `warnings` holds the full text after the file name, in order; an empty list means the edit
    // plays as written and must give no line at all.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> edit;
        std::vector<std::string> warnings;  // after the module's name
    };
    // Each edit changes how the song plays, or deliberately does not, without making the module
    // unfit to load. The percentages compare with tempo 125: 125 / 150 is 0.83, so 17% slower, and
    // 125 / 100 is 1.25, so 25% faster.
    const Case cases[] = {
        {"tempo 150",
         module([](std::vector<uint8_t>& m) { m[0x32] = 150; }),
         {"the initial tempo is 150: the demo plays every song at tempo 125 (50 ticks a second), so this one plays 17% "
          "slower than written"}},
        {"tempo 100",
         module([](std::vector<uint8_t>& m) { m[0x32] = 100; }),
         {"the initial tempo is 100: the demo plays every song at tempo 125 (50 ticks a second), so this one plays 25% "
          "faster than written"}},
        {"T",
         command('T', 0x96),
         {p1 + "T96h (tempo 150) is ignored: the demo keeps tempo 125, so from here the song plays 17% slower than "
               "written"}},
        {"J", command('J', 0x37), {p1 + "J37h (arpeggio) is ignored"}},
        {"K", command('K', 0x02), {p1 + "K02h (vibrato with volume slide) is ignored"}},
        {"L", command('L', 0x20), {p1 + "L20h (tone portamento with volume slide) is ignored"}},
        {"Q", command('Q', 0x03), {p1 + "Q03h (retrigger) is ignored"}},
        {"R", command('R', 0x44), {p1 + "R44h (tremolo) is ignored"}},
        {"Y", command('Y', 0x44), {p1 + "Y44h (panbrello) is ignored"}},
        {"SB", command('S', 0xB1), {p1 + "SB1h (pattern loop) sets the voice's pan to 1 instead"}},
        {"SC", command('S', 0xC3), {p1 + "SC3h (note cut) sets the voice's pan to 3 instead"}},
        {"SD", command('S', 0xD2), {p1 + "SD2h (note delay) sets the voice's pan to 2 instead"}},
        {"SE", command('S', 0xE4), {p1 + "SE4h (pattern delay) sets the voice's pan to 4 instead"}},
        {"fine portamento",
         command('E', 0xF4),
         {p1 + "EF4h slides on every tick of the row, where a tracker slides once (a fine slide)"}},
        {"extra fine portamento",
         command('F', 0xE2),
         {p1 + "FE2h slides on every tick of the row, where a tracker slides once (a fine slide)"}},
        {"break to a row", command('C', 0x12), {p1 + "C12h breaks to row 0 of the next pattern, not to row 12"}},
        {"no such command", command('A' + 27, 0x01), {p1 + "command byte 28 names no command; nothing plays"}},
        {"stop note",
         module([](std::vector<uint8_t>& m) { m[first_entry(m, 1, 0x20) + 1] = 0xFF; }),
         {"pattern 1 row 0 channel 0 (orders 0, 1, 3, 10, 17): note byte FFh stops the voice; a tracker writes FFh for "
          "\"no note\" beside an instrument or a volume"}},
        {"note on channel 18",
         module([](std::vector<uint8_t>& m) {
             size_t at = first_entry(m, 1, 0x20);  // row 0: channels 0, 1, 2
             // Steps from channel 0's entry to channel 1's; the next line steps once more, to
             // channel 2. Setting bit 16 there gives 2 + 16 = 18 and leaves the entry's size as it
             // was.
             at += entry_bytes(m, at);
             m[at + entry_bytes(m, at)] |= 16;
         }),
         {"pattern 1 row 0 channel 18 (orders 0, 1, 3, 10, 17): notes on channels 16-31 are never heard (the card "
          "plays 16 voices)",
          "pattern 1 row 0 channel 18 (orders 0, 1, 3, 10, 17): the header turns channel 18 off (setting 255), but "
          "the player plays its notes"}},
        {"X as a pan",
         module([](std::vector<uint8_t>& m) {
             size_t pos = pattern_start(m, 1) + 2;
             // Walks the pattern by its row ends, since its entries vary in size: `row` goes up at
             // each zero byte, and the walk stops after the 64th.
             for (int row = 0; row < 64; pos += entry_bytes(m, pos)) {
                 row += m[pos] == 0 ? 1 : 0;
                 if ((m[pos] & 0x80) && m[command_byte(m, pos)] == 'X' - 'A' + 1) {
                     // Adds a bit that names no event to every X of the pattern, so X03h becomes
                     // X43h. The line names the first and counts the other seven.
                     m[command_byte(m, pos) + 1] |= 0x40;
                 }
             }
         }),
         {"pattern 1 row 0 channel 3 (orders 0, 1, 3, 10, 17): X43h sets bits that name no demo event (20h, 40h, "
          "80h); a tracker takes X as a pan, the demo takes its low bits as events (and 7 more)"}},
        {"volume above 64",
         module(volume(65)),
         {"pattern 4 row 0 channel 0 (orders 5, 6, 7, 8, 19, 20 and 2 others): volume 65 plays as 64"}},
        {"pan in the volume column",
         module(volume(160)),
         {"pattern 4 row 0 channel 0 (orders 5, 6, 7, 8, 19, 20 and 2 others): volume 160 plays as 64; a tracker "
          "stores a pan there"}},
        {"16-bit sample",
         module([](std::vector<uint8_t>& m) { m[instrument_header(m, 1) + 0x1F] |= 4; }),
         {"instrument 1's sample is 16-bit: the player takes its bytes as 8-bit samples, which sound as noise"}},
        {"stereo sample",
         module([](std::vector<uint8_t>& m) { m[instrument_header(m, 5) + 0x1F] |= 2; }),
         {"instrument 5's sample is stereo: the demo plays its left channel only"}},
        {"signed samples",
         module([](std::vector<uint8_t>& m) { set_word(m, 0x2A, 1); }),
         {"the samples are stored signed (Ffi 1): the player reads every sample as unsigned, which sounds as a loud "
          "distortion"}},
        {"skip marker",
         module([](std::vector<uint8_t>& m) { m[0x60 + 3] = 0xFE; }),
         {"order 3 holds FEh, a tracker's skip marker: the player plays 64 empty rows there"}},
        {"pattern the module does not hold",
         module([](std::vector<uint8_t>& m) { m[0x60 + 3] = 13; }),
         {"order 3 names pattern 13, which holds no stored data: the module has 13 patterns, and the player plays 64 "
          "empty rows there"}},
        {"stored length too short for its rows",
         module([](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 1), 0x42); }),
         {"pattern 1 (orders 0, 1, 3, 10, 17): its stored length 66 marks it empty (66 bytes or fewer), so the player "
          "plays 64 empty rows in place of its 32 entries"}},
        // Played as written: nothing to tell.
        {"an empty pattern in the order list", module([](std::vector<uint8_t>& m) { m[0x60 + 3] = 5; }), {}},
        {"rows past the stored length",
         module([](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 1), 0x50); }),
         {}},
        {"stored length past the end of the file",
         module([](std::vector<uint8_t>& m) { set_word(m, pattern_start(m, 12), 0xF000); }),
         {}},
        {"pan", command('S', 0x82), {}},
        {"X with event bits only, beside another",
         command('X', 0x03),
         {"pattern 1 row 0 channel 3 (orders 0, 1, 3, 10, 17): a second X on the row: only the row's first reaches the "
          "picture"}},
        {"no light",
         module([](std::vector<uint8_t>& m) {
             // Every entry of channel 0 moved to channel 4, given channel
             // 0's header setting: the music is the same, the light is off.
             m[0x40 + 4] = m[0x40];
             // A note or volume left on channel 0 in a pattern the song plays would keep the
             // warning away, so this list has to cover all the played patterns that use the
             // channel.
             for (int p : {1, 2, 3, 4, 9, 12}) {
                 size_t pos = pattern_start(m, p) + 2;
                 for (int row = 0; row < 64; pos += entry_bytes(m, pos)) {
                     row += m[pos] == 0 ? 1 : 0;
                     // A row end also has 0 in its low five bits. Without the first test it would
                     // become an entry for channel 4, and the rows after it would be misread.
                     if (m[pos] != 0 && (m[pos] & 0x1F) == 0) {
                         // Changes the channel bits from 0 to 4 and keeps the three flag bits, so
                         // the entry's size, which the loop uses next, stays the same.
                         m[pos] |= 4;
                     }
                 }
             }
         }),
         {"channel 0 never gets a volume (no note or volume on it in the patterns the song plays): the picture's "
          "brightness follows it, so the picture stays black"}},
    };
    for (const Case& c : cases) {
        FolderCopy folder;
        const fs::path& d = folder.path();
        c.edit(d);
        std::vector<std::string> expected;
        for (const std::string& w : c.warnings) {
            // The table leaves out the file name because the scratch folder's path is known only
            // here.
            expected.push_back((d / "music/song.s3m").string() + ": " + w);
        }
        // The comparisons are made inside expect_findings, whose line numbers are the same for
        // every case, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        expect_findings(d, {}, expected);
        auto image = new_image();
        // A warning must not stop the demo: each of these folders still loads without a message.
        EXPECT_EQ(assetio::load_asset_folder(d, *image), "") << c.name;
    }
}

// A module cut short is told where each part of it that is gone was read.
TEST(AssetFolderChecks, ACutModuleHasALineForEachPartBeyondItsEnd)
{
    FolderCopy folder;
    const fs::path& d = folder.path();
    // Half of 53,522 is 26,761 bytes, so the header and the parapointer tables survive and the
    // faults are about the parts they point to.
    edit_module(d, [](std::vector<uint8_t>& m) { m.resize(m.size() / 2); });
    const std::vector<std::string> all = assetio::check_asset_folder(d);
    const std::string module = (d / "music/song.s3m").string() + ": ";
    // Only a lower limit is set, since the number of lines depends on which parts lie beyond the
    // cut. It also makes sure that there is a first line for the last check.
    ASSERT_GE(all.size(), 2u) << ::testing::PrintToString(all);
    for (const std::string& line : all) {
        EXPECT_EQ(line.rfind(module, 0), 0u) << line;
        EXPECT_NE(line.find("outside the file"), std::string::npos) << line;
    }
    // A run names the first.
    auto image = new_image();
    EXPECT_EQ(assetio::load_asset_folder(d, *image), all.front());
}

// The base for the tests that damage a copy: with no fault in the shipped folder, whatever they
// find comes from their own edits.
TEST(AssetFolderChecks, ListingEveryFaultOfTheShippedFolderFindsNone)
{
    EXPECT_TRUE(assetio::check_asset_folder(shipped_folder()).empty());
}

// What the demo does not read is told, never refused: the shipped folder
// has none of it; a stray file, a stray folder (not walked into), a loop and
// names in another case each have one line naming them in full.
TEST(AssetFolderChecks, WarnOfWhatTheDemoDoesNotRead)
{
    // Checked before any change, so the lines expected below come from the edits alone.
    EXPECT_TRUE(assetio::asset_folder_warnings(shipped_folder()).empty());
    FolderCopy folder;
    const fs::path d = folder.path();
    write_bytes(d / "notes.txt", {'x'});
    fs::create_directories(d / "old" / "deep");
    // No line is expected for this file: the one for `old` stands for everything inside it.
    write_bytes(d / "old" / "deep" / "a.png", {'x'});
    // Seen from text/, ".." is the asset folder itself, so a walk that followed the link would
    // come back to where it began.
    fs::create_directory_symlink("..", d / "text" / "loop");
    fs::rename(d / "textures/overlay3.png", d / "textures/Overlay3.png");
    // Renames the folder and not the font in it, so one line is expected, for the folder alone.
    fs::rename(d / "font", d / "FONT");
    // Compared whole and in this order, which is that of the bytes in the names: capitals come
    // before small letters, so FONT is first, and text/ comes before textures/ because '/' is
    // below 'u'.
    const std::vector<std::string> expected = {
        (d / "FONT").string() + ": not read by the demo, which reads font (the names differ in case)",
        (d / "notes.txt").string() + ": not read by the demo (a file it ignores)",
        (d / "old").string() + ": not read by the demo (a folder it ignores)",
        (d / "text/loop").string() + ": not read by the demo (a folder it ignores)",
        (d / "textures/Overlay3.png").string() +
            ": not read by the demo, which reads textures/overlay3.png (the names differ in case)",
    };
    EXPECT_EQ(assetio::asset_folder_warnings(d), expected);
}

// Loading must give no message, and a few fields of the image show that it was filled.
TEST(AssetFolderChecks, AcceptTheShippedFolder)
{
    auto image = new_image();
    EXPECT_EQ(assetio::load_asset_folder(shipped_folder(), *image), "");
    EXPECT_EQ(image->module_length, 53522);
    // With components of 0 to 63, the three ANDed together give 63 only if each of them is 63, so
    // colour 255 is white.
    EXPECT_EQ(image->work_palette[765] & image->work_palette[766] & image->work_palette[767], 63);
    // 765 bytes are colours 0 to 254, which must all be black; the last colour, checked above, is
    // the one that is not.
    EXPECT_TRUE(std::all_of(image->work_palette, image->work_palette + 765, [](uint8_t b) { return b == 0; }));
}

}  // namespace
