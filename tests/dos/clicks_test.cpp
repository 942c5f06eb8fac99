// Host tests of the note-start comparison: the click copy of a module, the
// clicks found in a recording, and the pairing of two recordings' clicks
// under a wandering offset.
#include "click_module.h"
#include "clicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using dos_audio::CLICK_BYTES;
using dos_audio::CLICK_LEVEL;

void put16(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    put16(d, at, v & 0xFFFF);
    put16(d, at + 2, v >> 16);
}

// A module image with two orders and three instruments: a one-shot sample
// of 40 bytes, an empty (non-sample) slot, and a looped sample of 10 bytes,
// shorter than the click. The sample bytes count up from 1.
constexpr size_t FIRST_INSTRUMENT = 0x70;
constexpr size_t INSTRUMENT_BYTES = 0x50;
constexpr size_t FIRST_DATA = 0x160;
constexpr size_t SECOND_DATA = 0x190;

std::vector<uint8_t> small_module(uint16_t sample_format)
{
    std::vector<uint8_t> m(SECOND_DATA + 10 + 6, 0);
    m[0x1C] = 0x1A;
    m[0x1D] = 16;
    put16(m, 0x20, 2);  // orders
    put16(m, 0x22, 3);  // instruments
    put16(m, 0x2A, sample_format);
    put32(m, 0x2C, 0x4D524353u);  // "SCRM"
    m[0x60] = 0;
    m[0x61] = 0xFF;
    for (size_t i = 0; i < 3; ++i) {
        put16(m, 0x62 + 2 * i, static_cast<uint32_t>((FIRST_INSTRUMENT + i * INSTRUMENT_BYTES) / 16));
    }
    const auto sample = [&m](size_t at, size_t data, uint32_t length, bool loop) {
        m[at] = 1;
        put16(m, at + 14, static_cast<uint32_t>(data / 16));
        put32(m, at + 16, length);
        put32(m, at + 20, loop ? 2 : 0);
        put32(m, at + 24, loop ? length : 0);
        m[at + 28] = 64;
        m[at + 31] = loop ? 1 : 0;
        put32(m, at + 32, 8363);
        for (uint32_t k = 0; k < length; ++k) {
            m[data + k] = static_cast<uint8_t>(k + 1);
        }
    };
    sample(FIRST_INSTRUMENT, FIRST_DATA, 40, false);
    m[FIRST_INSTRUMENT + INSTRUMENT_BYTES] = 0;
    sample(FIRST_INSTRUMENT + 2 * INSTRUMENT_BYTES, SECOND_DATA, 10, true);
    // Bytes after the last sample, which stay as they are.
    for (size_t k = SECOND_DATA + 10; k < m.size(); ++k) {
        m[k] = 0x55;
    }
    return m;
}

TEST(ClickModule, EverySampleBecomesOneClickAndEverythingElseStays)
{
    struct Case {
        const char* name;
        uint16_t format;
        uint8_t silence;
        dos_audio::ClickAt place;
        size_t first;  // the click's first byte
    };
    const Case cases[] = {
        {"signed samples", 1, 0x00, dos_audio::ClickAt::second_byte, 1},
        {"unsigned samples", 2, 0x80, dos_audio::ClickAt::second_byte, 1},
        {"signed samples, clicks at the first byte", 1, 0x00, dos_audio::ClickAt::first_byte, 0},
        {"unsigned samples, clicks at the first byte", 2, 0x80, dos_audio::ClickAt::first_byte, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> module = small_module(c.format);
        std::vector<uint8_t> expected = module;
        const auto click = [&](size_t data, size_t length) {
            for (size_t k = 0; k < length; ++k) {
                expected[data + k] = k >= c.first && k < c.first + CLICK_BYTES
                                         ? static_cast<uint8_t>(c.silence + CLICK_LEVEL)
                                         : c.silence;
            }
        };
        click(FIRST_DATA, 40);
        click(SECOND_DATA, 10);
        std::string error;
        ASSERT_TRUE(dos_audio::make_click_module(module, error, c.place)) << c.name << ": " << error;
        EXPECT_EQ(module, expected) << c.name;
    }
}

TEST(ClickModule, ImagesItCannotReadAreRefusedWithAReason)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* reason;
    };
    const size_t third = FIRST_INSTRUMENT + 2 * INSTRUMENT_BYTES;
    const Case cases[] = {
        {"no mark", [](std::vector<uint8_t>& m) { m[0x2C] = 'X'; }, "not a module of the expected kind (no SCRM mark)"},
        {"shorter than a header", [](std::vector<uint8_t>& m) { m.resize(0x50); },
         "not a module of the expected kind (no SCRM mark)"},
        {"unknown sample format", [](std::vector<uint8_t>& m) { put16(m, 0x2A, 3); }, "unknown sample format 3"},
        {"instrument list past the end", [](std::vector<uint8_t>& m) { put16(m, 0x22, 0x7FFF); },
         "the instrument list lies outside the file"},
        {"instrument past the end", [](std::vector<uint8_t>& m) { put16(m, 0x64, 0x1000); },
         "instrument 2 lies outside the file"},
        {"16-bit sample", [third](std::vector<uint8_t>& m) { m[third + 31] |= 4; }, "instrument 3 is not 8-bit mono"},
        {"stereo sample", [](std::vector<uint8_t>& m) { m[FIRST_INSTRUMENT + 31] |= 2; },
         "instrument 1 is not 8-bit mono"},
        {"sample past the end", [third](std::vector<uint8_t>& m) { put32(m, third + 16, 17); },
         "the sample of instrument 3 lies outside the file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> module = small_module(2);
        c.spoil(module);
        std::string error;
        EXPECT_FALSE(dos_audio::make_click_module(module, error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
    }
}

TEST(FindClicks, AClickBeginsAfterQuietAndTheFirstFrameAboveTheThresholdMarksIt)
{
    dos_audio::Audio audio;
    audio.rate = 1000;
    audio.mono.assign(1000, 0.0f);
    const auto put = [&audio](size_t at, std::initializer_list<float> values) {
        for (float v : values) {
            audio.mono[at++] = v;
        }
    };
    put(0, {0.5f, 0.2f});             // at the very start
    put(100, {0.001f, 0.3f, -0.3f});  // the first frame is below the threshold
    put(108, {0.4f});                 // within the quiet time of the last: the same click
    put(300, {0.009f});               // never above the threshold
    put(500, {-0.2f});                // negative counts as much
    put(515, {0.2f});                 // after 14 frames below
    put(999, {0.2f});                 // at the very end
    const std::vector<double> clicks = dos_audio::find_clicks(audio, 0.01, 0.010);
    EXPECT_EQ(clicks, (std::vector<double>{0.0, 0.101, 0.5, 0.515, 0.999}));
}

// Note starts of a minute of music on an 80 ms row grid, two rows in three
// with a note at random, and the same heard through a clock whose offset
// wanders by 160 ms over the run, at most 8 ms a second, with up to 2 ms of
// jitter on each click.
struct Recordings {
    std::vector<double> host;
    std::vector<double> other;
};

constexpr double ROW = 0.080;

double wander(double t) { return 1.1 + 0.08 * std::sin(t / 10); }

Recordings wandering_recordings()
{
    Recordings r;
    uint32_t x = 99;
    const auto next = [&x]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int row = 4; row < 750; ++row) {
        if (next() % 3 != 0) {
            const double t = row * ROW;
            r.host.push_back(t);
            r.other.push_back(t + wander(t) + (static_cast<double>(next() % 4001) - 2000) * 1e-6);
        }
    }
    return r;
}

TEST(MatchClicks, FollowsAWanderingOffsetAndPairsEveryClick)
{
    const Recordings r = wandering_recordings();
    const dos_audio::ClickMatch match = dos_audio::match_clicks(r.host, r.other, {});
    ASSERT_EQ(match.pairs.size(), r.host.size());
    for (size_t k = 0; k < match.pairs.size(); ++k) {
        EXPECT_EQ(match.pairs[k].a, k);
        EXPECT_EQ(match.pairs[k].b, k);
    }
    ASSERT_GE(match.windows.size(), 55u);
    for (const auto& w : match.windows) {
        EXPECT_NEAR(w.offset, wander(w.from + 0.5), 0.004) << "window from " << w.from << " s";
        EXPECT_EQ(w.pairs, w.clicks) << "window from " << w.from << " s";
    }
}

TEST(MatchClicks, ClicksMissingAddedOrOutOfPlaceStayUnpaired)
{
    struct Case {
        const char* name;
        std::function<void(Recordings&)> change;
        std::vector<size_t> host_unpaired;
        std::vector<size_t> other_unpaired;
    };
    const Case cases[] = {
        {"a note missing on the other side", [](Recordings& r) { r.other.erase(r.other.begin() + 200); }, {200}, {}},
        {"a note only on the other side",
         [](Recordings& r) { r.other.insert(r.other.begin() + 301, (r.other[300] + r.other[301]) / 2); },
         {},
         {301}},
        {"a note 30 ms late", [](Recordings& r) { r.other[400] += 0.030; }, {400}, {400}},
        {"a note 30 ms early", [](Recordings& r) { r.other[401] -= 0.030; }, {401}, {401}},
        {"the first note missing on the other side", [](Recordings& r) { r.other.erase(r.other.begin()); }, {0}, {}},
        {"a note before the music on the other side",
         [](Recordings& r) { r.other.insert(r.other.begin(), 0.5); },
         {},
         {0}},
    };
    for (const Case& c : cases) {
        Recordings r = wandering_recordings();
        ASSERT_GT(r.host.size(), 450u);
        c.change(r);
        const dos_audio::ClickMatch match = dos_audio::match_clicks(r.host, r.other, {});
        EXPECT_EQ(dos_audio::unpaired(match, r.host.size(), true), c.host_unpaired) << c.name;
        EXPECT_EQ(dos_audio::unpaired(match, r.other.size(), false), c.other_unpaired) << c.name;
    }
}

TEST(MatchClicks, ASideThatLosesARowPartWayPairsFarFewer)
{
    // From 30 s on, the other side is a row late: its notes fall on the
    // host's next rows, which hold a note only two times in three.
    Recordings r = wandering_recordings();
    size_t from = 0;
    while (r.host[from] < 30.0) {
        ++from;
    }
    for (size_t k = from; k < r.other.size(); ++k) {
        r.other[k] += ROW;
    }
    const dos_audio::ClickMatch match = dos_audio::match_clicks(r.host, r.other, {});
    const std::vector<size_t> left = dos_audio::unpaired(match, r.host.size(), true);
    ASSERT_FALSE(left.empty());
    EXPECT_GE(left.front(), from);
    EXPECT_LT(static_cast<double>(match.pairs.size()) / static_cast<double>(r.host.size()), 0.9);
}

}  // namespace
