// How a GF1 voice walks through sample memory: pitch, loops, one-shot ends,
// interpolation, starting and stopping, and when a write takes effect.
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "support/gf1_driver.h"

namespace gf1_test {
namespace {

constexpr unsigned F = machine::GF1_POSITION_FRACTION_BITS;

// The sample value (of 128) behind a frame of a voice at top volume panned
// hard left.
int sample_of(std::int16_t left) { return static_cast<int>(std::lround(left / UNIT_AT_TOP)); }

std::vector<int> samples_of(const std::vector<std::int16_t>& frames)
{
    std::vector<int> out;
    for (std::int16_t s : side(frames, false))
        out.push_back(sample_of(s));
    return out;
}

std::vector<std::int8_t> sine(unsigned length, double amplitude)
{
    std::vector<std::int8_t> out;
    for (unsigned i = 0; i < length; ++i)
        out.push_back(static_cast<std::int8_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / length))));
    return out;
}

// Frequency of a signal from its rising zero crossings, located between
// frames by linear interpolation.
double measured_frequency(const std::vector<std::int16_t>& signal, unsigned rate)
{
    double first = -1, last = -1;
    unsigned crossings = 0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            const double at = double(i - 1) + double(-signal[i - 1]) / double(signal[i] - signal[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) / (last - first) * rate;
}

TEST(Gf1Playback, LoopedWavePlaysAtThePredictedPitch)
{
    struct Case {
        std::string name;
        std::uint8_t active_voices;
        std::uint16_t frequency;
        unsigned wave_length;
    };
    const Case cases[] = {
        {"C-4 of a 32-byte wave, 96145 / 428", 0xCF, 224, 32},
        {"one sample per frame", 0xCF, 1024, 64},
        {"fast step over a long wave, 14 voices", 0xCD, 3000, 256},
        {"slow step", 0xCF, 57, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.init(c.active_voices);
        d.upload(1000, sine(c.wave_length, 100));
        d.play_note(3,
                    {.current = 1000, .start = 1000, .end = 1000 + c.wave_length, .frequency = c.frequency, .pan = 0});
        const unsigned rate = d.card.output_rate();
        const std::vector<std::int16_t> out = side(d.play(rate), false);
        const double expected = c.frequency / 1024.0 * rate / c.wave_length;
        EXPECT_NEAR(measured_frequency(out, rate), expected, expected * 5e-4);
    }
}

TEST(Gf1Playback, VoiceStepsByFrequencyControlOver1024)
{
    // 96145 / 428 = 224: 8,440.9 samples a second at 38,587 Hz. Over one
    // second the position moves by exactly 224 * 38587 / 1024 samples.
    Driver d;
    d.init();
    d.play_note(0, {.current = 0, .start = 0, .end = 0xF0000, .frequency = 224});
    d.play(38587);
    EXPECT_EQ(d.card.voice(0).position, 224u * 38587);
    EXPECT_EQ(d.card.voice(0).address(), 8440u);
}

TEST(Gf1Playback, OneShotEndsOnItsLastByteAndIsSilentAfter)
{
    struct Case {
        std::string name;
        std::uint16_t frequency;
        std::vector<int> expected;  // samples heard, then silence
    };
    const Case cases[] = {
        {"one byte per frame", 1024, {10, 20, 30, 40}},
        {"half a byte per frame", 512, {10, 15, 20, 25, 30, 35, 40, 45}},
        {"overshooting the end", 3072, {10, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.init();
        d.upload(100, {10, 20, 30, 40, 50, 99});
        d.play_note(0, {.current = 100, .start = 100, .end = 104, .frequency = c.frequency, .mode = PLAY_ONCE});
        std::vector<int> heard = samples_of(d.play(c.expected.size() + 50));
        std::vector<int> expected = c.expected;
        expected.resize(heard.size(), 0);
        EXPECT_EQ(heard, expected);
        const machine::Gf1Voice& v = d.card.voice(0);
        EXPECT_FALSE(v.running());
        EXPECT_EQ(v.position, 104u << F);  // held on its last byte
    }
}

TEST(Gf1Playback, LoopWrapsWithTheOvershootCarried)
{
    struct Case {
        std::string name;
        std::uint32_t current;
        std::uint16_t frequency;
        std::vector<int> expected;  // bytes heard, by address - 200
        std::uint32_t end = 208;
    };
    // The loop covers addresses 200..207; End Address 208 is the first byte
    // after it and is never heard.
    const Case cases[] = {
        {"three bytes a frame", 200, 3 * 1024, {0, 3, 6, 1, 4, 7, 2, 5, 0, 3}},
        {"exact landing on End", 204, 4 * 1024, {4, 0, 4, 0, 4}},
        {"step longer than the loop", 200, 11 * 1024, {0, 3, 6, 1, 4, 7, 2}},
        {"starting before the loop", 195, 2 * 1024, {-5, -3, -1, 1, 3, 5, 7, 1, 3}},
        {"a step that lands a whole loop past End", 200, 16 * 1024, {0, 0, 0, 0}},
        // A loop of one byte played high: every step overshoots End by the
        // whole loop, and the byte after it is never heard.
        {"a one-byte loop played two bytes a frame", 200, 2 * 1024, {0, 0, 0, 0, 0}, 201},
        {"a one-byte loop played five bytes a frame", 200, 5 * 1024, {0, 0, 0, 0}, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.init();
        std::vector<std::int8_t> ramp;
        for (int i = 0; i < 14; ++i)
            ramp.push_back(static_cast<std::int8_t>(10 * (i - 5)));
        d.upload(195, ramp);  // the byte at 200 + k holds 10 * k
        d.play_note(0, {.current = c.current, .start = 200, .end = c.end, .frequency = c.frequency});
        std::vector<int> expected;
        for (int k : c.expected)
            expected.push_back(10 * k);
        EXPECT_EQ(samples_of(d.play(c.expected.size())), expected);
        EXPECT_TRUE(d.card.voice(0).running());
    }
}

TEST(Gf1Playback, LoopWrapCarriesTheFraction)
{
    Driver d;
    d.init();
    d.play_note(0, {.current = 200, .start = 200, .end = 208, .frequency = 1536});
    // 1.5 bytes a frame from 200: six frames reach 209.0, which wraps to
    // 201.0; five more reach 208.5, which wraps to 200.5.
    d.play(6);
    EXPECT_EQ(d.card.voice(0).position, 201u << F);
    d.play(5);
    EXPECT_EQ(d.card.voice(0).position, (200u << F) + 1024 + 5 * 1536 - (8u << F));
}

// The output of a voice at top volume panned hard left whose interpolated
// sample (x1024) is `value`: its gain is 511/512 of unity (32704 of 32768),
// and the product comes out divided by 2^18, rounded half up.
std::int16_t heard_at_top_left(std::int32_t value)
{
    return static_cast<std::int16_t>((std::int64_t{value} * 32704 + (1 << 17)) >> 18);
}

// A looping voice between its last byte and End Address blends toward the
// byte at Start, where it goes on, as if the loop were an endless ring; the
// byte after the loop in memory (far from the loop's first byte here) is
// never heard. With the hardware's seam it blends toward that byte instead,
// as the card's interpolator reads it. Checked exactly, frame by frame, for
// steps that land in the last byte's interval once, several times or not
// at all.
TEST(Gf1Playback, LoopSeamBlendsTowardTheLoopStartOrTheNextByte)
{
    struct Case {
        std::string name;
        std::uint16_t frequency;
    };
    const Case cases[] = {
        {"half a byte a frame", 512},
        {"three eighths of a byte, several frames in the last interval", 384},
        {"one and a half bytes a frame", 1536},
        {"an odd step, wrapping at many fractions", 1000},
        {"a step longer than the loop", 8 * 1024 + 600},
    };
    const std::vector<std::int8_t> loop = {-91, -60, -30, 0, 30, 10, -40, -70};
    constexpr std::int8_t AFTER_LOOP = 124;  // the first byte of whatever follows the loop
    constexpr std::uint32_t LOOP_AT = 300;
    for (const machine::Gf1Seam seam : {machine::Gf1Seam::loop, machine::Gf1Seam::hardware}) {
        SCOPED_TRACE(seam == machine::Gf1Seam::loop ? "loop seam" : "hardware seam");
        const std::int8_t seam_neighbour = seam == machine::Gf1Seam::loop ? loop[0] : AFTER_LOOP;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Driver d(seam);
            d.init();
            std::vector<std::int8_t> memory = loop;
            memory.push_back(AFTER_LOOP);
            memory.push_back(AFTER_LOOP);
            d.upload(LOOP_AT, memory);
            d.play_note(0, {.current = LOOP_AT, .start = LOOP_AT, .end = LOOP_AT + 8, .frequency = c.frequency});
            // An odd count of frames: the last ones are converted one at a
            // time where the wide conversion takes eight values at once.
            const std::vector<std::int16_t> heard = side(d.play(403), false);

            const std::uint32_t length = static_cast<std::uint32_t>(loop.size()) << F;
            std::vector<std::int16_t> expected;
            for (std::size_t n = 0; n < heard.size(); ++n) {
                const std::uint32_t offset = static_cast<std::uint32_t>(n * c.frequency % length);
                const std::size_t k = offset >> F;
                const std::int32_t here = loop[k];
                const std::int32_t next = k + 1 < loop.size() ? loop[k + 1] : seam_neighbour;
                const auto fraction = static_cast<std::int32_t>(offset & ((1u << F) - 1));
                expected.push_back(heard_at_top_left(here * (1 << F) + (next - here) * fraction));
            }
            EXPECT_EQ(heard, expected);
        }
    }
}

// A one-shot voice has nowhere to go on to: its last interval still blends
// toward the byte at End, as every other interval does toward its neighbour.
TEST(Gf1Playback, OneShotLastIntervalBlendsTowardTheByteAtEnd)
{
    Driver d;
    d.init();
    d.upload(300, {-90, 0, 124});
    d.play_note(0, {.current = 300, .start = 300, .end = 302, .frequency = 512, .mode = PLAY_ONCE});
    EXPECT_EQ(samples_of(d.play(6)), (std::vector<int>{-90, -45, 0, 62, 0, 0}));
}

// Starts voices 0 (heard) and 1 (silent) on the same note in the same frame.
void start_heard_and_silent(Driver& d, Note note)
{
    const std::uint8_t mode = note.mode;
    note.mode = STOP;
    for (std::uint8_t v : {0, 1}) {
        note.volume = v == 0 ? TOP_VOLUME : 0;
        d.play_note(v, note);
    }
    d.now = d.card.frame_time(d.card.frame_at(d.now) + 1);
    for (std::uint8_t v : {0, 1}) {
        d.select(v);
        d.reg8(0x00, mode);
    }
}

TEST(Gf1Playback, SilentVoicesMoveLikeHeardOnes)
{
    Driver d;
    d.init();
    start_heard_and_silent(d, {.current = 195, .start = 200, .end = 213, .frequency = 3001});
    for (std::uint64_t frames : {1ull, 7ull, 1000ull, 38587ull}) {
        SCOPED_TRACE(frames);
        d.play(frames);
        EXPECT_EQ(d.card.voice(1).position, d.card.voice(0).position);
        EXPECT_TRUE(d.card.voice(1).running());
    }
    start_heard_and_silent(d, {.current = 0, .start = 0, .end = 5000, .frequency = 1500, .mode = PLAY_ONCE});
    d.play(3000);
    EXPECT_EQ(d.card.voice(1).position, d.card.voice(0).position);
    EXPECT_TRUE(d.card.voice(1).running());
    d.play(1000);
    EXPECT_FALSE(d.card.voice(1).running());
    EXPECT_EQ(d.card.voice(1).position, 5000u << F);
}

TEST(Gf1Playback, InterpolatesLinearlyBetweenBytes)
{
    Driver d;
    d.init();
    d.upload(500, {0, 100, -100, 0});
    d.play_note(0, {.current = 500, .start = 500, .end = 503, .frequency = 256, .mode = PLAY_ONCE});
    const std::vector<int> expected = {0, 25, 50, 75, 100, 50, 0, -50, -100, -75, -50, -25, 0, 0};
    EXPECT_EQ(samples_of(d.play(expected.size())), expected);
}

TEST(Gf1Playback, VoiceControlStopsAtOnceAndStartsFromCurrentAddress)
{
    Driver d;
    d.init();
    std::vector<std::int8_t> ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back(static_cast<std::int8_t>(i));
    d.upload(0, ramp);
    d.play_note(0, {.current = 10, .start = 0, .end = 100, .frequency = 1024});
    EXPECT_EQ(samples_of(d.play(3)), (std::vector<int>{10, 11, 12}));

    for (std::uint8_t stop : {0x02, 0x03}) {
        SCOPED_TRACE(int{stop});
        d.set_mode(stop);
        const std::uint32_t held = d.card.voice(0).position;
        EXPECT_EQ(peak(d.play(20)), 0);
        EXPECT_EQ(d.card.voice(0).position, held);
        // Both writes of the demo's repeated 00h write go in within one frame;
        // the voice goes on from where it was held.
        d.set_mode(PLAY_ONCE);
        EXPECT_EQ(samples_of(d.play(2)), (std::vector<int>{int(held >> F), int(held >> F) + 1}));
    }
    // A new Current Address while running moves the voice.
    d.set_address(0x0A, 90);
    EXPECT_EQ(samples_of(d.play(2)), (std::vector<int>{90, 91}));
}

TEST(Gf1Playback, RepeatedVoiceControlWriteDoesNotRestart)
{
    Driver d;
    d.init();
    d.play_note(0, {.current = 0, .start = 0, .end = 50000, .frequency = 1024});
    d.play(100);
    d.reg8(0x00, LOOP);  // same value again, a hundred frames on
    EXPECT_EQ(d.card.voice(0).address(), 100u);
    d.play(10);
    EXPECT_EQ(d.card.voice(0).address(), 110u);
}

TEST(Gf1Playback, WriteChangesTheOutputFromTheFrameItsTimeFallsIn)
{
    struct Case {
        std::string name;
        Picoseconds offset;  // from the start of frame 10 after the mark
        std::int64_t delta;
        unsigned first_silent;
    };
    const Case cases[] = {
        {"at the very start of a frame", 10, 0, 10},
        {"one picosecond before it", 10, -1, 9},
        {"in the middle of it", 10, 12'000'000, 10},
        {"just after the mark", 0, 1'000'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.init();
        d.upload(0, std::vector<std::int8_t>(64, 64));
        d.play_note(0, {.current = 0, .start = 0, .end = 64, .frequency = 1024});
        d.play(100);
        const std::uint64_t mark = d.card.frame_at(d.now);
        d.out8(REGISTER_SELECT, 0x09);
        d.now = d.card.frame_time(mark + c.offset) + c.delta;
        d.out16(DATA_LOW, 0x0000);
        d.card.render_until(d.card.frame_time(mark + 30));
        std::vector<std::int16_t> out;
        d.card.drain(out);
        const std::vector<std::int16_t> left = side(out, false);
        ASSERT_EQ(left.size(), 30u);
        for (unsigned i = 0; i < left.size(); ++i) {
            SCOPED_TRACE(i);
            if (i < c.first_silent)
                EXPECT_EQ(sample_of(left[i]), 64);
            else
                EXPECT_EQ(left[i], 0);
        }
    }
}

TEST(Gf1Playback, FinishRendersUpToTheEnd)
{
    Driver d;
    d.init();
    const std::uint64_t before = d.card.frames_rendered();
    const Picoseconds end = d.card.frame_time(before + 1000) + 5;
    d.card.finish(end);
    EXPECT_EQ(d.card.frames_rendered(), before + 1000);
}

// Each time falls in the frame that begins at or before it and ends after
// it, from the first picosecond to far beyond the point where the frame
// number no longer comes from 64-bit arithmetic, at both of the demo's rates.
TEST(Gf1Playback, EveryTimeFallsInTheFrameThatHoldsIt)
{
    for (std::uint8_t active : {0xCD, 0xCF}) {
        machine::Gf1 card;
        card.write8(0x103, 0x0E, 0);
        card.write8(0x105, active, 0);
        const std::uint64_t rate = card.output_rate();
        const Picoseconds limit = ~std::uint64_t{0} / rate;
        constexpr Picoseconds SECOND = 1'000'000'000'000ull;
        for (Picoseconds t : {Picoseconds{1}, SECOND, 3600 * SECOND, limit - 1, limit, limit + 1, limit + 12345,
                              10 * limit, ~Picoseconds{0} / 2}) {
            const std::uint64_t frame = card.frame_at(t);
            EXPECT_LE(card.frame_time(frame), t) << rate << " Hz at " << t;
            EXPECT_GT(card.frame_time(frame + 1), t) << rate << " Hz at " << t;
        }
    }
}

}  // namespace
}  // namespace gf1_test
