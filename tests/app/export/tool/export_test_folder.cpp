// Writes the second asset folder of the export tests: art, text and palette
// of its own, and a module of its own built with the generators' writer and
// instruments: speed 3 set by command A on every pattern's first row, three
// patterns and another order, another rhythm of events, two text pages.
// The tick rate stays 50 Hz (tempo 125).
//   export_test_folder DIR
#include "s3m_writer.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/png_io.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Ticks per row. At 50 ticks a second a row lasts 3 / 50 s, or 60 ms, and a pattern of 64 rows
// 3.84 s.
constexpr int SPEED = 3;
// Two pages: 12 glyphs, then 12 and the end mark. The text pattern sends
// 16 EV_GLYPHs, on rows 2, 4, .. 32.
const char SCRIPT[] = "#_EXPORTED#  TEST$## NEW ART#_ THE ENDg";
constexpr int GLYPH_ROWS = 16;

// Makes the parent folders first, as a stream does not create them. A file that could not be
// opened leaves the stream failed, so the test after the write reports that too.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error(path.string() + ": cannot write the file");
    }
}

// Takes the palette in the DAC's form, components 0 to 63, and converts it for the image; `pixels`
// holds palette indices, row by row. The writer reports a fault as text, empty on success, which
// becomes an exception here so that `main` handles both kinds of file alike.
void write_png(const fs::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
               const std::vector<uint8_t>& palette)
{
    fs::create_directories(path.parent_path());
    assetio::IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    image.palette_rgb = assetio::dac_to_rgb(palette.data(), palette.size());
    const std::string fault = assetio::write_indexed_png(path, image);
    if (!fault.empty()) {
        throw std::runtime_error(path.string() + ": " + fault);
    }
}

// Warm reds to blues over 1..200, black above, 255 white.
std::vector<uint8_t> source_palette()
{
    // The zeros are what keeps entry 0 and entries 201 to 254 black, as nothing below writes them.
    std::vector<uint8_t> p(PALETTE_BYTES, 0);
    for (int i = 1; i <= 200; ++i) {
        // The three components must stay within 0 to 63. Entry 100, for example, gets red 63 - 31
        // = 32, green 500 % 64 = 52 and blue 31.
        p[i * 3] = static_cast<uint8_t>(63 - i * 63 / 200);
        p[i * 3 + 1] = static_cast<uint8_t>((i * 5) % 64);
        p[i * 3 + 2] = static_cast<uint8_t>(i * 63 / 200);
    }
    // Entry 255 starts at byte 255 * 3 = 765.
    p[765] = p[766] = p[767] = 63;
    return p;
}

// Inverted colours, 255 black.
std::vector<uint8_t> flash_palette(const std::vector<uint8_t>& source)
{
    std::vector<uint8_t> p(PALETTE_BYTES);
    for (std::size_t i = 0; i < PALETTE_BYTES; ++i) {
        // Stays within 0 to 63 as long as the source does.
        p[i] = static_cast<uint8_t>(63 - source[i]);
    }
    p[765] = p[766] = p[767] = 0;
    return p;
}

std::vector<uint8_t> background()
{
    std::vector<uint8_t> t(TEXTURE_BYTES);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // The remainder plus 1 keeps the indices in 1..200, the coloured part of the palette.
            // At x = 100, y = 50 the sum is 86 + 78 = 164, so the index is 165.
            t[y * 256 + x] = static_cast<uint8_t>(1 + ((x ^ y) + (x * y >> 6)) % 200);
        }
    }
    return t;
}

// 0 where drawn, 255 where the background shows.
std::vector<uint8_t> overlay(int which)
{
    std::vector<uint8_t> t(TEXTURE_BYTES);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            bool drawn = false;
            switch (which) {
            case 0:
                drawn = (x + y) % 32 < 4;
                break;  // diagonal stripes
            case 1:
                drawn = (x % 64 < 6) || (y % 64 < 6);
                break;  // a grid
            case 2:
                // Integer division makes bands of the squared distance. The first is a disc of
                // radius below 16, the next a ring from about 45 to 48; further out the rings grow
                // thinner and closer.
                drawn = ((x - 128) * (x - 128) + (y - 128) * (y - 128)) / 256 % 8 == 0;
                break;  // rings
            default:
                // Alternate squares of 32 pixels, without their first nine columns, so a bar is 23
                // wide.
                drawn = ((x / 32) + (y / 32)) % 2 == 0 && x % 32 > 8;
                break;  // a checker of bars
            }
            t[y * 256 + x] = drawn ? 0 : 255;
        }
    }
    return t;
}

// Blocky glyphs: a frame, and the letter's number as a column of bars.
std::vector<uint8_t> font_sheet()
{
    std::vector<uint8_t> sheet(assetio::FONT_IMAGE_WIDTH * assetio::FONT_IMAGE_HEIGHT, 0);
    for (uint32_t k = 0; k < GLYPH_COUNT; ++k) {
        const uint32_t left = (k % assetio::FONT_COLUMNS) * GLYPH_SIZE;
        const uint32_t top = (k / assetio::FONT_COLUMNS) * GLYPH_SIZE;
        for (uint32_t y = 4; y < 32; ++y) {
            for (uint32_t x = 6; x < 30; ++x) {
                // A border three pixels thick around columns 6 to 29 and rows 4 to 31 of the cell.
                const bool frame = x < 9 || x >= 27 || y < 7 || y >= 29;
                // On rows 4 to 6 the unsigned subtraction wraps to a huge number. The test `bit <
                // 5` then fails before the shift below is reached, so keep it ahead of the shift.
                const uint32_t bit = (y - 7) / 4;
                // A bit of the number takes four rows, two of them drawn, with the lowest bit at
                // the top. For k = 4 the number is 5, binary 101, so the bars stand on rows 7 to 8
                // and 15 to 16. Counting from 1 gives the first glyph a bar as well.
                const bool bar = x >= 13 && x < 23 && (y - 7) % 4 < 2 && bit < 5 && (((k + 1) >> bit) & 1) != 0;
                if (frame || bar) {
                    sheet[(top + y) * assetio::FONT_IMAGE_WIDTH + left + x] = 255;
                }
            }
        }
    }
    return sheet;
}

// The pitch has the octave in its high four bits and the semitone in its low four: 0x32 is the D
// of octave 3. The command fields keep the defaults of a fresh cell.
gen::Cell note(uint8_t pitch, uint8_t instrument, int16_t volume)
{
    gen::Cell c;
    c.note = pitch;
    c.instrument = instrument;
    c.volume = volume;
    return c;
}

// Changes only the command and its value, so a note already in the cell still sounds.
void command(gen::Cell& c, uint8_t cmd, uint8_t info)
{
    c.command = cmd;
    c.info = info;
}

// Channel 0 bass, channel 1 drums, channel 2 hats and the speed, channel
// 3 the events.
gen::Pattern music_pattern(bool second)
{
    gen::Pattern p{};
    static const uint8_t BASS_LINE[] = {0x32, 0x32, 0x35, 0x37, 0x30, 0x30, 0x33, 0x35};
    for (int row = 0; row < gen::ROWS; ++row) {
        if (row % 4 == 0) {
            // The index moves every eight rows while a note falls every four, so each pitch is
            // struck twice. The second pattern starts from the fifth pitch: row 12 takes index (1
            // + 4) % 8 = 5, which is 0x30.
            p[row][0] = note(BASS_LINE[(row / 8 + (second ? 4 : 0)) % 8], gen::BASS, 48);
        }
        if (row % 8 == 0) {
            p[row][1] = note(0x40, gen::KICK, 64);
        } else if (row % 8 == 4) {
            p[row][1] = note(0x40, gen::SNARE, 56);
        }
        if (row % 2 == 0) {
            p[row][2] = note(0x50, gen::CLOSED_HAT, second ? 40 : 28);
        }
    }
    // Must follow the loop: the hat on row 0 replaces this whole cell and would wipe out a command
    // set earlier.
    command(p[0][2], gen::CMD_A, SPEED);
    if (!second) {
        // The events are bits of one value, so two can share a row: 1 and 2 make 3. Here beats
        // fall on rows 0, 16, 32 and 48; the second pattern moves them by eight rows.
        command(p[0][3], gen::CMD_X, 0x03);  // EV_BEAT, EV_NEXT_TEXTURE
        for (int row : {16, 32, 48}) {
            command(p[row][3], gen::CMD_X, 0x01);
        }
    } else {
        command(p[0][3], gen::CMD_X, 0x02);  // EV_NEXT_TEXTURE alone
        for (int row : {8, 24, 40, 56}) {
            command(p[row][3], gen::CMD_X, 0x01);
        }
    }
    return p;
}

gen::Pattern text_pattern()
{
    gen::Pattern p{};
    command(p[0][2], gen::CMD_A, SPEED);
    command(p[0][3], gen::CMD_X, 0x08);  // EV_PAGE
    for (int i = 0; i < GLYPH_ROWS; ++i) {
        const int row = 2 + 2 * i;
        command(p[row][3], gen::CMD_X, 0x04);  // EV_GLYPH
        // `i % 8` keeps the semitone within 0 to 7, a valid low half of the pitch, so the notes
        // climb the same eight steps twice.
        p[row][0] = note(static_cast<uint8_t>(0x40 + i % 8), gen::BASS, 20);
    }
    command(p[63][3], gen::CMD_X, 0x10);  // EV_RESUME
    return p;
}

std::vector<uint8_t> module()
{
    gen::ModuleFile m;
    // These are indices into `m.patterns`; 0xFF ends the song. Pattern 0 is left empty below and
    // so must not be ordered.
    m.orders = {1, 3, 2, 2, 3, 0xFF};
    m.instruments = gen::make_instruments();
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const uint8_t number = static_cast<uint8_t>(i + 1);
        // Instruments are numbered from 1. The ones not played are blanked in place instead of
        // removed, because removal would shift the numbers that the notes use.
        if (number != gen::KICK && number != gen::SNARE && number != gen::CLOSED_HAT && number != gen::BASS) {
            m.instruments[i] = gen::Instrument{};
        }
    }
    m.patterns = {std::nullopt, music_pattern(false), music_pattern(true), text_pattern()};
    // Differs from `SPEED` on purpose of the data: command A on row 0 replaces it as soon as a
    // pattern starts.
    m.speed = 2;
    m.tempo = 125;
    // 255 marks a channel as unused; the loop then enables the first `gen::CHANNELS`.
    m.channel_settings.fill(255);
    for (uint8_t ch = 0; ch < gen::CHANNELS; ++ch) {
        m.channel_settings[ch] = ch;
        m.channel_pans[ch] = static_cast<uint8_t>(ch % 2 == 0 ? 3 : 12);
    }
    // The layout: the patterns one after another past the instrument
    // headers, then the samples.
    size_t at = 0x60 + m.orders.size() + 2 * m.instruments.size() + 2 * m.patterns.size() + 32;
    // Rounds up to a multiple of 16, where the instrument headers of 80 bytes begin.
    at = (at + 15) / 16 * 16 + 80 * m.instruments.size();
    m.pattern_paragraphs.assign(m.patterns.size(), 0);
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        if (m.patterns[p]) {
            // The file points to patterns in units of 16 bytes, so a start must be rounded up
            // first: 1000 becomes 1008, stored as 63. An absent pattern keeps the pointer 0 and
            // takes no space.
            at = (at + 15) / 16 * 16;
            m.pattern_paragraphs[p] = static_cast<uint16_t>(at / 16);
            // The 2 is for the length word ahead of the packed rows.
            at += gen::pack_pattern(*m.patterns[p]).size() + 2;
        }
    }
    for (const gen::Instrument& ins : m.instruments) {
        at += (ins.data.size() + 15) / 16 * 16;
    }
    // The 16 spare bytes cover the gap of at most 15 that aligning the first sample can add, which
    // the sum above does not count.
    m.file_size = static_cast<uint32_t>(at + 16);
    return gen::write_s3m(m);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: export_test_folder DIR\n", stderr);
        return 2;
    }
    try {
        const fs::path out = argv[1];
        // The images share this one palette, and the flash palette is derived from it, so the
        // indices drawn above mean the same colours throughout.
        const std::vector<uint8_t> source = source_palette();
        write_file(out / assetio::SOURCE_PALETTE_FILE, source);
        write_file(out / assetio::FLASH_PALETTE_FILE, flash_palette(source));
        write_png(out / assetio::BACKGROUND_FILE, 256, 256, background(), source);
        for (uint32_t i = 0; i < OVERLAY_COUNT; ++i) {
            write_png(out / assetio::OVERLAY_FILES[i], 256, 256, overlay(static_cast<int>(i)), source);
        }
        write_png(out / assetio::FONT_FILE, assetio::FONT_IMAGE_WIDTH, assetio::FONT_IMAGE_HEIGHT, font_sheet(),
                  source);
        write_file(out / assetio::MODULE_FILE, module());
        // Minus 1 leaves out the string's terminating zero, which is not part of the script.
        write_file(out / assetio::SCRIPT_FILE, std::vector<uint8_t>(SCRIPT, SCRIPT + sizeof SCRIPT - 1));
    } catch (const std::exception& e) {
        // Ends with status 1, against 2 for wrong usage. Files written before the failure stay in
        // the folder.
        std::fprintf(stderr, "export_test_folder: %s\n", e.what());
        return 1;
    }
    return 0;
}
