// The GF1's mixer: volume, pan, which voices are heard, when the output is
// on at all, and the headroom of the 16-bit output.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "machine/gf1/gf1_mix.h"
#include "player/player.h"
#include "support/gf1_driver.h"

namespace gf1_test {
namespace {

// A card after the demo's initialisation with a constant sample of
// `value` looping at addresses 0..63.
Driver with_constant_wave(std::int8_t value, std::uint8_t active_voices = 0xCF)
{
    Driver d;
    d.init(active_voices);
    d.upload(0, std::vector<std::int8_t>(65, value));
    return d;
}

struct Level {
    int left, right;
};

Level level_of(Driver& d)
{
    const std::vector<std::int16_t> out = d.play(8);
    return {out[out.size() - 2], out[out.size() - 1]};
}

TEST(Gf1Mix, VolumeZeroIsSilentAndTheVolumeTableRises)
{
    Driver d = with_constant_wave(127);
    d.play_note(0, {.end = 64, .volume = 0});
    std::vector<int> levels;
    // The demo's Current Volume value for each channel volume 0..64.
    for (std::uint16_t volume : volume_table) {
        d.reg16(0x09, volume);
        levels.push_back(level_of(d).left);
    }
    EXPECT_EQ(levels[0], 0);
    for (unsigned n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        EXPECT_GT(levels[n], levels[n - 1]);
    }
    // Doubling the channel volume adds F00h, just under one exponent step
    // (6 dB).
    for (unsigned n = 1; n <= 32; n *= 2) {
        SCOPED_TRACE(n);
        const double ratio = double(levels[2 * n]) / levels[n];
        EXPECT_GT(ratio, 1.85);
        EXPECT_LT(ratio, 2.0);
    }
    // One exponent step is exactly 6 dB: top volume is twice EFFxh.
    d.reg16(0x09, 0xEFF0);
    const int below_top = level_of(d).left;
    d.reg16(0x09, TOP_VOLUME);
    EXPECT_NEAR(level_of(d).left, 2 * below_top, 1);
    EXPECT_NEAR(level_of(d).left, 127 * UNIT_AT_TOP, 0.5);
    // Only bits 15..4 count.
    d.reg16(0x09, 0x000F);
    EXPECT_EQ(level_of(d).left, 0);
}

TEST(Gf1Mix, PanIsEqualPowerFromLeftToRight)
{
    Driver d = with_constant_wave(127);
    d.play_note(0, {.end = 64});
    const double full = 127 * UNIT_AT_TOP;
    std::vector<Level> levels;
    for (std::uint8_t pan = 0; pan < 16; ++pan) {
        d.reg8(0x0C, pan);
        levels.push_back(level_of(d));
    }
    EXPECT_NEAR(levels[0].left, full, 0.5);
    EXPECT_EQ(levels[0].right, 0);
    EXPECT_EQ(levels[7].left, levels[7].right);
    EXPECT_NEAR(levels[7].left, full / std::sqrt(2.0), 1);
    EXPECT_EQ(levels[15].left, 0);
    EXPECT_NEAR(levels[15].right, full, 0.5);
    for (unsigned pan = 0; pan < 16; ++pan) {
        SCOPED_TRACE(pan);
        const double power =
            double(levels[pan].left) * levels[pan].left + double(levels[pan].right) * levels[pan].right;
        EXPECT_NEAR(power / (full * full), 1.0, 2e-3);
        if (pan > 0) {
            EXPECT_LT(levels[pan].left, levels[pan - 1].left);
            EXPECT_GT(levels[pan].right, levels[pan - 1].right);
        }
    }
}

TEST(Gf1Mix, VoicesAtOrAboveTheActiveCountAreSilent)
{
    struct Case {
        std::uint8_t active_voices;
        std::uint8_t voice;
        bool heard;
    };
    const Case cases[] = {
        {0xCF, 0, true},  {0xCF, 15, true},  {0xCF, 16, false}, {0xCF, 31, false},
        {0xCD, 13, true}, {0xCD, 14, false}, {0xDF, 31, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.active_voices) + " voice " + std::to_string(c.voice));
        Driver d = with_constant_wave(100, c.active_voices);
        d.play_note(c.voice, {.end = 64, .pan = 7});
        const int heard = peak(d.play(100));
        if (c.heard)
            EXPECT_GT(heard, 1000);
        else
            EXPECT_EQ(heard, 0);
    }
}

TEST(Gf1Mix, OutputNeedsResetRunOutputEnableAndLineOut)
{
    struct Case {
        std::string name;
        std::uint8_t mix_control;
        std::uint8_t reset;
        bool heard;
        bool voices_move;
    };
    const Case cases[] = {
        {"the demo's settings", 0x08, 0x07, true, true},
        {"interrupt enable makes no difference", 0x08, 0x03, true, true},
        {"running with the output disabled", 0x08, 0x01, false, true},
        {"held in reset", 0x08, 0x00, false, false},
        {"held in reset, output enabled", 0x08, 0x02, false, false},
        {"line output disabled", 0x0A, 0x07, false, true},
        {"line input disabled", 0x09, 0x07, true, true},
        {"latches off", 0x00, 0x07, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d = with_constant_wave(100);
        d.play_note(0, {.end = 50000});
        d.out8(MIX_CONTROL, c.mix_control);
        d.reg8(0x4C, c.reset);
        const std::uint32_t before = d.card.voice(0).address();
        const int heard = peak(d.play(100));
        if (c.heard)
            EXPECT_GT(heard, 1000);
        else
            EXPECT_EQ(heard, 0);
        EXPECT_EQ(d.card.voice(0).address() - before, c.voices_move ? 100u : 0u);
        EXPECT_EQ(d.card.audible(), c.heard);
    }
}

TEST(Gf1Mix, FourFullScaleVoicesAtTheDemosLoudestVolumeDoNotClip)
{
    for (std::int8_t value : {std::int8_t{127}, std::int8_t{-128}}) {
        SCOPED_TRACE(int{value});
        Driver d = with_constant_wave(value);
        for (std::uint8_t v = 0; v < 4; ++v)
            d.play_note(v, {.end = 64, .volume = VOLUME_64, .pan = 0});
        const Level both = level_of(d);
        EXPECT_NEAR(both.left, 4 * value * UNIT_AT_TOP / 2, 1);
        EXPECT_EQ(both.right, 0);
    }
}

TEST(Gf1Mix, LouderThanTheDemoSaturatesInsteadOfWrapping)
{
    struct Case {
        std::string name;
        std::int8_t value;
        std::uint8_t pan;
        Level expected;
    };
    const Case cases[] = {
        {"positive, hard left", 127, 0, {32767, 0}},
        {"negative, hard right", -128, 15, {0, -32768}},
        {"negative, centre", -128, 7, {-32768, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d = with_constant_wave(c.value);
        for (std::uint8_t v = 0; v < 16; ++v)
            d.play_note(v, {.end = 64, .volume = TOP_VOLUME, .pan = c.pan});
        const Level both = level_of(d);
        EXPECT_EQ(both.left, c.expected.left);
        EXPECT_EQ(both.right, c.expected.right);
    }
}

TEST(Gf1Mix, GainTablesFollowTheirRules)
{
    // Volume: exponent steps double, the mantissa is linear between them.
    EXPECT_EQ(machine::Gf1::volume_gain(0x0000), 0u);
    EXPECT_EQ(machine::Gf1::volume_gain(0xE000), 2 * machine::Gf1::volume_gain(0xD000));
    EXPECT_EQ(machine::Gf1::volume_gain(0xE800), machine::Gf1::volume_gain(0xE000) * 3 / 2);
    EXPECT_LT(machine::Gf1::volume_gain(0xFFF0), 1u << 24);
    // Pan: cos and sin of an angle that reaches pi/4 at 7 and pi/2 at 15.
    for (std::uint8_t pan = 0; pan < 16; ++pan) {
        SCOPED_TRACE(int{pan});
        const double angle =
            pan <= 7 ? pan * std::numbers::pi / 28 : std::numbers::pi / 4 + (pan - 7) * std::numbers::pi / 32;
        EXPECT_NEAR(machine::Gf1::pan_gain(pan, false), 65536 * std::cos(angle), 0.5);
        EXPECT_NEAR(machine::Gf1::pan_gain(pan, true), 65536 * std::sin(angle), 0.5);
    }
}

// The wider mixing loop (where the build and the processor have one) adds
// exactly what the one-frame loop adds: the same interpolation, gains and
// 64-bit sums, for every fraction, for slow and fast steps (up to where
// it hands back to the one-frame loop), for bytes of either sign and for a
// run that ends on the last address of sample memory.
TEST(Gf1Mix, TheWideLoopAddsWhatTheOneFrameLoopAdds)
{
    std::vector<std::int8_t> mem(machine::GF1_DRAM_SIZE + machine::GF1_DRAM_READ_AHEAD, 0);
    std::uint32_t x = 777;
    for (std::uint32_t i = 0; i <= machine::GF1_DRAM_SIZE; ++i) {
        x = x * 1103515245u + 12345u;
        mem[i] = static_cast<std::int8_t>(x >> 24);
    }
    mem[machine::GF1_DRAM_SIZE] = mem[0];
    struct Case {
        const char* name;
        std::uint32_t position;
        std::uint32_t step;
        std::int32_t gain_left, gain_right;
    } cases[] = {
        {"slow step, fraction 0", 1000u << 10, 217, 32767, 0},
        {"slow step, odd fraction", (5000u << 10) + 1023, 311, 12345, 23456},
        {"one sample a frame", 77u << 10, 1024, 1, 32768},
        {"standing still", (9u << 10) + 512, 0, 30000, 30000},
        {"fast step", 3u << 10, 1900, 20000, 10000},
        {"fastest step in reach", (123u << 10) + 1023, 2048, 32768, 32768},
        {"too fast for the wide loop", 1023, 2049, 100, 200},
        {"up to the last address", ((machine::GF1_DRAM_SIZE - 20) << 10) + 3, 500, 32768, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned frames = c.name == std::string("up to the last address") ? 40 : 203;
        std::vector<std::int64_t> wide(2 * frames, 99), single(2 * frames, 99);
        std::uint32_t wide_position = c.position;
        const unsigned done =
            machine::gf1_mix_frames(mem.data(), wide_position, c.step, wide.data(), frames, c.gain_left, c.gain_right);
        ASSERT_LE(done, frames);
        std::uint32_t position = c.position;
        for (unsigned f = 0; f < done; ++f) {
            const std::uint32_t address = position >> 10;
            const std::int32_t here = mem[address];
            const std::int32_t next = mem[address + 1];
            const std::int64_t value = here * 1024 + (next - here) * static_cast<std::int32_t>(position & 1023);
            single[2 * f] += value * c.gain_left;
            single[2 * f + 1] += value * c.gain_right;
            position += c.step;
        }
        EXPECT_EQ(wide_position, position);
        EXPECT_EQ(wide, single);
    }
}

// The wider conversion of sums to output samples (where there is one)
// rounds half up, divides by 2^18 and saturates exactly as the card's rule
// says, for sums of either sign far beyond 16 bits; it leaves what it does
// not convert alone.
TEST(Gf1Mix, TheWideConversionRoundsAndSaturatesLikeTheRule)
{
    const std::int64_t half = std::int64_t{1} << 17;
    std::vector<std::int64_t> sums = {0,
                                      1,
                                      -1,
                                      half - 1,
                                      half,
                                      -half,
                                      -half - 1,
                                      3 * half,
                                      -3 * half,
                                      (std::int64_t{32767} << 18) + half - 1,
                                      (std::int64_t{32767} << 18) + half,
                                      -(std::int64_t{32768} << 18) - half,
                                      -(std::int64_t{32768} << 18) - half - 1,
                                      std::int64_t{1} << 40,
                                      -(std::int64_t{1} << 40),
                                      (std::int64_t{1} << 37) - 5,
                                      -(std::int64_t{1} << 37)};
    std::uint64_t x = 5;
    while (sums.size() < 203) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        sums.push_back(static_cast<std::int64_t>(x) >> 26);  // up to 2^38 either way
    }
    std::vector<std::int16_t> out(sums.size(), 12345);
    const std::size_t done = machine::gf1_output_samples(sums.data(), out.data(), sums.size());
    ASSERT_LE(done, sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const std::int64_t quotient = (sums[i] + half) >> 18;  // arithmetic: rounds toward minus infinity
        const auto expected = static_cast<std::int16_t>(std::clamp<std::int64_t>(quotient, -32768, 32767));
        EXPECT_EQ(out[i], i < done ? expected : 12345) << "sum " << sums[i];
    }
}

}  // namespace
}  // namespace gf1_test
