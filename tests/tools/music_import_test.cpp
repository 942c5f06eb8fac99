// The music importer on modules shaped as trackers save them: each thing
// the demo cannot play, or plays otherwise, made into what it plays, and a
// module that ends up fit.
#include "test_folder.h"
#include "tools/assetio/module_check.h"
#include "tools/import/music_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace tools_test;

// An S3M file laid out byte by byte as a tracker writes it, for the tests
// to give the shapes they need.
struct RawInstrument {
    uint8_t flags = 0;  // 1 loop, 2 stereo, 4 16-bit
    uint8_t volume = 48;
    uint32_t c2spd = 8363;
    std::vector<uint8_t> data;  // as stored: frames in the flags' format
    uint32_t frames = 0;
};

struct RawModule {
    uint8_t speed = 6, tempo = 125;
    std::vector<uint8_t> orders;
    std::vector<RawInstrument> instruments;
    std::vector<std::vector<uint8_t>> patterns;  // packed rows
    std::vector<int> length_error;               // added to each pattern's stored length
    std::array<uint8_t, 32> settings{};
    uint16_t ffi = 2;
};

void put16(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> bytes_of(const RawModule& m)
{
    const size_t ord = m.orders.size(), ins = m.instruments.size(), pat = m.patterns.size();
    std::vector<uint8_t> f(0x60 + ord + 2 * ins + 2 * pat, 0);
    std::memcpy(f.data(), "TRACKER SHAPED", 14);
    f[0x1C] = 0x1A;
    f[0x1D] = 16;
    put16(f, 0x20, static_cast<uint32_t>(ord));
    put16(f, 0x22, static_cast<uint32_t>(ins));
    put16(f, 0x24, static_cast<uint32_t>(pat));
    put16(f, 0x2A, m.ffi);
    std::memcpy(f.data() + 0x2C, "SCRM", 4);
    f[0x30] = 64;
    f[0x31] = m.speed;
    f[0x32] = m.tempo;
    f[0x33] = 0xB0;
    std::copy(m.settings.begin(), m.settings.end(), f.begin() + 0x40);
    std::copy(m.orders.begin(), m.orders.end(), f.begin() + 0x60);
    auto align = [&] { f.resize((f.size() + 15) & ~size_t{15}, 0); };
    for (size_t i = 0; i < ins; ++i) {
        align();
        const size_t h = f.size();
        put16(f, 0x60 + ord + 2 * i, static_cast<uint32_t>(h / 16));
        f.resize(h + 80, 0);
        const RawInstrument& r = m.instruments[i];
        f[h] = 1;
        put16(f, h + 0x10, r.frames);
        f[h + 0x1C] = r.volume;
        f[h + 0x1F] = r.flags;
        put16(f, h + 0x20, r.c2spd & 0xFFFF);
        put16(f, h + 0x22, r.c2spd >> 16);
        std::memcpy(f.data() + h + 0x4C, "SCRS", 4);
    }
    for (size_t p = 0; p < pat; ++p) {
        align();
        const size_t at = f.size();
        put16(f, 0x60 + ord + 2 * ins + 2 * p, static_cast<uint32_t>(at / 16));
        f.resize(at + 2);
        const int error = p < m.length_error.size() ? m.length_error[p] : 0;
        put16(f, at, static_cast<uint32_t>(2 + m.patterns[p].size() + error));
        f.insert(f.end(), m.patterns[p].begin(), m.patterns[p].end());
    }
    for (size_t i = 0; i < ins; ++i) {
        align();
        const size_t h = word_at(f, 0x60 + ord + 2 * i) * 16u;
        put16(f, h + 0x0E, static_cast<uint32_t>(f.size() / 16));
        f[h + 0x0D] = static_cast<uint8_t>(f.size() >> 20);
        f.insert(f.end(), m.instruments[i].data.begin(), m.instruments[i].data.end());
    }
    return f;
}

// Packed rows: `rows` of (channel, entry bytes after the lead byte, lead
// bits), then empty rows up to 64.
struct E {
    int row;
    uint8_t lead;  // channel and bits
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> rows_of(const std::vector<E>& entries)
{
    std::vector<uint8_t> out;
    for (int row = 0; row < 64; ++row) {
        for (const E& e : entries) {
            if (e.row == row) {
                out.push_back(e.lead);
                out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        out.push_back(0);
    }
    return out;
}

// A one-shot 8-bit unsigned sample of `frames` frames.
RawInstrument plain(uint32_t frames)
{
    RawInstrument r;
    r.frames = frames;
    for (uint32_t k = 0; k < frames; ++k) {
        r.data.push_back(static_cast<uint8_t>(0x80 + (k % 64) - 32));
    }
    return r;
}

struct Made {
    std::string fault;
    importer::MusicImport result;
    assetio::ModuleLayout layout;
};

Made import(const RawModule& raw, std::optional<std::string> script = std::nullopt)
{
    const std::vector<uint8_t> file = bytes_of(raw);
    Made made;
    importer::MusicOptions options;
    options.script = std::move(script);
    made.fault = importer::import_music(file.data(), file.size(), options, made.result);
    if (made.fault.empty()) {
        EXPECT_EQ(assetio::read_module_layout(made.result.module.data(), made.result.module.size(), made.layout), "");
    }
    return made;
}

bool has_line(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The entries of row `row` of pattern `pattern` of a written module.
std::vector<Entry> row_entries(const std::vector<uint8_t>& m, int pattern, int row)
{
    std::vector<Entry> out;
    for (const Entry& e : pattern_entries(m, pattern)) {
        if (e.row == row) {
            out.push_back(e);
        }
    }
    return out;
}

// The bytes pattern `p` of a written module takes: its length word and its
// 64 rows as the player reads them.
size_t packed_length(const std::vector<uint8_t>& m, int p)
{
    const size_t start = word_at(m, 0x60 + word_at(m, 0x20) + 2 * word_at(m, 0x22) + 2 * p) * 16u;
    size_t pos = start + 2;
    for (int row = 0; row < 64; ++pos) {
        const uint8_t what = m[pos];
        if (what == 0) {
            ++row;
            continue;
        }
        pos += ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
    }
    return pos - start;
}

// A module with every shape the demo cannot play as a tracker saved it.
RawModule tracker_shaped()
{
    RawModule m;
    m.settings.fill(255);
    m.settings[0] = 0;  // L1
    m.settings[1] = 8;  // R1
    m.settings[2] = 1;  // L2
    m.speed = 6;
    m.tempo = 150;
    m.orders = {0, 0xFE, 1, 0xFF};
    RawInstrument wide;  // 16-bit frames stored unsigned: 4000h above the middle twice, then 4000h below
    wide.flags = 4;
    wide.frames = 4;
    wide.data = {0x00, 0xC0, 0x00, 0xC0, 0x00, 0x40, 0x00, 0x40};
    RawInstrument stereo;  // left +20h, right -20h: silence in mono
    stereo.flags = 2;
    stereo.frames = 2;
    stereo.data = {0xA0, 0xA0, 0x60, 0x60};
    m.instruments = {wide, stereo, plain(100)};
    // Pattern 0: a note on each channel, a pan in the volume column, an
    // FFh note beside an instrument, an arpeggio, a note delay.
    m.patterns.push_back(rows_of({
        {0, 0x20 | 0, {0x40, 1}},
        {0, 0x20 | 1, {0x40, 2}},
        {0, 0x60 | 2, {0x40, 3, 0xA0}},       // volume A0h: a pan
        {4, 0x20 | 0, {0xFF, 3}},             // "no note" beside instrument 3
        {8, 0x80 | 1, {10, 0x37}},            // J37
        {12, 0xA0 | 2, {0x42, 3, 19, 0xD2}},  // SD2 (note delay)
        {16, 0x20 | 1, {0xB0, 3}},            // octave 11: period 0, which the player cannot take
    }));
    // Pattern 1: stored 2 bytes short, as a common tracker writes it.
    m.patterns.push_back(rows_of({{0, 0x20 | 0, {0x50, 3}}, {63, 0x20 | 1, {0x50, 3}}}));
    m.length_error = {0, -2};
    return m;
}

TEST(MusicImport, ATrackerShapedModuleIsMadeOneTheDemoPlays)
{
    const RawModule raw = tracker_shaped();
    // As it is, the checks play it only otherwise.
    const std::vector<uint8_t> original = bytes_of(raw);
    const assetio::ModuleFindings before = assetio::inspect_module(original.data(), original.size());
    EXPECT_TRUE(has_line(before.warnings, "16-bit")) << ::testing::PrintToString(before.warnings);

    const Made made = import(raw);
    ASSERT_EQ(made.fault, "");
    const std::vector<uint8_t>& m = made.result.module;
    const assetio::ModuleFindings after = assetio::inspect_module(m.data(), m.size());
    EXPECT_EQ(after.faults, std::vector<std::string>{});
    EXPECT_EQ(after.warnings, std::vector<std::string>{});
    EXPECT_EQ(made.result.otherwise, std::vector<std::string>{});

    // The order list without its skip marker, then the end marker.
    ASSERT_GE(made.layout.orders.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(made.layout.orders.begin(), made.layout.orders.begin() + 3),
              (std::vector<uint8_t>{0, 1, 0xFF}));
    // Tempo 150 at speed 6 is speed 5 at the fixed tempo 125, told in the
    // header and at the start of each pattern.
    EXPECT_EQ(m[0x31], 5);
    EXPECT_EQ(m[0x32], 125);
    for (int p : {0, 1}) {
        const std::vector<Entry> first = row_entries(m, p, 0);
        EXPECT_TRUE(
            std::any_of(first.begin(), first.end(), [](const Entry& e) { return e.command == 1 && e.info == 5; }))
            << "pattern " << p;
    }
    // 8-bit mono samples: the 16-bit frames' high bytes; the stereo pair's
    // mean.
    auto sample = [&](int i) {
        const size_t h = made.layout.instrument_paras[i] * 16u;
        EXPECT_EQ(m[h + 0x1F] & 6, 0) << "instrument " << i << " is still 16-bit or stereo";
        const size_t at = word_at(m, h + 0x0E) * 16u;
        return std::vector<uint8_t>(m.begin() + at, m.begin() + at + dword_at(m, h + 0x10));
    };
    EXPECT_EQ(sample(1), (std::vector<uint8_t>{0xC0, 0xC0, 0x40, 0x40}));
    EXPECT_EQ(sample(2), (std::vector<uint8_t>{0x80, 0x80}));
    // Row 0: the volume column's pan is an S8x; row 4: the FFh note is gone
    // and instrument 3's volume stands in for it; the J and the SD are gone.
    for (const Entry& e : row_entries(m, 0, 0)) {
        if (e.channel == 2) {
            EXPECT_EQ(e.volume, -1);
            EXPECT_EQ(e.command, 19);
            EXPECT_EQ(e.info, 0x87);
        }
    }
    const std::vector<Entry> row4 = row_entries(m, 0, 4);
    ASSERT_EQ(row4.size(), 1u);
    EXPECT_EQ(row4[0].note, -1);
    EXPECT_EQ(row4[0].volume, 48);
    EXPECT_TRUE(row_entries(m, 0, 8).empty());
    const std::vector<Entry> row12 = row_entries(m, 0, 12);
    ASSERT_EQ(row12.size(), 1u);
    EXPECT_EQ(row12[0].command, 0);
    EXPECT_TRUE(row_entries(m, 0, 16).empty());
    // Pattern 1's last row is played: its stored length is the true one now.
    EXPECT_EQ(row_entries(m, 1, 63).size(), 1u);
    EXPECT_EQ(word_at(m, made.layout.pattern_paras[1] * 16u), packed_length(m, 1));

    const std::vector<std::string>& changes = made.result.changes;
    for (const char* told : {"skip markers (FEh) dropped", "16-bit sample made 8-bit", "stereo sample mixed to mono",
                             "pans in the volume column made S8x", "notes FFh", "J (arpeggio) taken out",
                             "SDx (note delay) taken out", "speed 6 at tempo 150 made speed 5 at tempo 125",
                             "notes the player cannot pitch (a period outside 2..65535) taken out"}) {
        EXPECT_TRUE(has_line(changes, told)) << told << ": " << ::testing::PrintToString(changes);
    }
}

// A module over 64 KB: its samples resampled down, the largest rate first,
// until it fits; the notes keep their pitch through the halved C2Spd.
TEST(MusicImport, AModuleOver64KBIsResampledUntilItFits)
{
    RawModule m;
    m.settings.fill(255);
    m.settings[0] = 0;
    m.orders = {0, 0xFF};
    m.instruments = {plain(50000), plain(30000)};
    m.instruments[0].c2spd = 16000;
    m.patterns.push_back(rows_of({{0, 0x20 | 0, {0x40, 1}}, {32, 0x20 | 0, {0x40, 2}}}));
    const std::vector<uint8_t> original = bytes_of(m);
    ASSERT_GT(original.size(), 65535u);
    const Made made = import(m);
    ASSERT_EQ(made.fault, "");
    const std::vector<uint8_t>& out = made.result.module;
    EXPECT_LE(out.size(), 65535u);
    EXPECT_EQ(assetio::check_module(out.data(), out.size()), "");
    const size_t h1 = made.layout.instrument_paras[1] * 16u, h2 = made.layout.instrument_paras[2] * 16u;
    EXPECT_EQ(dword_at(out, h1 + 0x10), 25000u);
    EXPECT_EQ(dword_at(out, h1 + 0x20), 8000u);
    EXPECT_EQ(dword_at(out, h2 + 0x10), 30000u) << "the lower rate is left alone";
    EXPECT_TRUE(has_line(made.result.changes, "instrument 1: resampled to 1/2 of its rate (C2Spd 16000 to 8000)"));
}

// With a script, the events that play it to its end: each page its own
// text pass, EV_PAGE first, enough EV_GLYPHs, one more on the last page.
TEST(MusicImport, EventsAddedPlayTheScriptToItsEnd)
{
    RawModule m;
    m.settings.fill(255);
    m.settings[0] = 0;
    m.settings[1] = 9;
    m.orders = {0, 1, 0, 1, 0, 1, 0xFF};
    m.instruments = {plain(200)};
    std::vector<E> beat;
    for (int row = 0; row < 64; row += 8) {
        beat.push_back({row, 0x20 | 1, {0x40, 1}});
    }
    // X40 and X80: a tracker's pans, which must not become events.
    beat.push_back({4, 0x80 | 0, {24, 0x40}});
    m.patterns.push_back(rows_of(beat));
    m.patterns.push_back(rows_of({{0, 0x20 | 0, {0x30, 1}}, {5, 0x80 | 0, {24, 0x80}}}));
    const std::vector<uint8_t> script_bytes = read_bytes(shipped_folder() / "text/script.txt");
    const std::string script(script_bytes.begin(), script_bytes.end());
    const Made made = import(m, script);
    ASSERT_EQ(made.fault, "");
    const std::vector<uint8_t>& out = made.result.module;
    EXPECT_EQ(assetio::check_fit(out.data(), out.size(), script_bytes.data(), script_bytes.size()), "");
    std::vector<assetio::SongEvent> events;
    ASSERT_EQ(assetio::walk_song(out.data(), out.size(), made.layout, 100000, events), "");
    // Four text passes at the orders spread to the song's end: 0, 2, 3, 5
    // of six (the (k + 1) * 6 / 4 - 1 th pass).
    std::vector<unsigned> page_orders, beats;
    for (const auto& e : events) {
        if (e.mask & 0x08) {
            page_orders.push_back(e.order);
        }
        if (e.mask & 0x01) {
            beats.push_back(e.order);
        }
        EXPECT_EQ(e.mask & 0xE0, 0) << "order " << unsigned{e.order} << " row " << unsigned{e.row};
    }
    EXPECT_EQ(page_orders, (std::vector<unsigned>{0, 2, 3, 5}));
    // The passes between carry the beat: pattern 0 (order 4) on each note of
    // channel 1, pattern 1 (order 1), without notes there, on its first row.
    EXPECT_EQ(std::count(beats.begin(), beats.end(), 4u), 8);
    EXPECT_EQ(std::count(beats.begin(), beats.end(), 1u), 1);
    // A song of fewer passes than pages is told, and nothing is made.
    m.orders = {0, 1, 0xFF};
    const Made short_song = import(m, script);
    EXPECT_EQ(short_song.fault, "the song plays 2 pattern passes for the script's 4 pages; each page takes one");
    EXPECT_TRUE(short_song.result.module.empty());
}

TEST(MusicImport, WhatIsNoModuleIsRefusedWithOneLine)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    std::vector<uint8_t> counts = bytes_of(tracker_shaped());
    put16(counts, 0x22, 100);
    std::vector<uint8_t> cut = bytes_of(tracker_shaped());
    cut.resize(0x62);
    const Case cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not an S3M module (no SCRM mark at byte 44)"},
        {"InsNum 100", counts, "OrdNum, InsNum or PatNum is beyond what S3M allows"},
        {"cut in the order list", cut, "the order list and parapointers run past the end of the file"},
    };
    for (const Case& c : cases) {
        importer::MusicImport result;
        const std::string fault = importer::import_music(c.bytes.data(), c.bytes.size(), {}, result);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
        EXPECT_EQ(fault.find('\n'), std::string::npos) << c.name;
        EXPECT_TRUE(result.module.empty()) << c.name;
    }
}

}  // namespace
