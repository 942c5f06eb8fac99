// Render cost of the GF1 card: per voice-sample, per second of 16-voice
// output, and for a run shaped like the demo's (50 register updates a
// second on 16 voices, rendered in tick-sized pieces).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/gf1_driver.h"

namespace {

using gf1_test::Driver;
using machine::Picoseconds;

constexpr Picoseconds PS_PER_SECOND = 1'000'000'000'000ull;
constexpr Picoseconds TICK = PS_PER_SECOND / 50;

// A card after the demo's initialisation with `voices` looping voices over
// a few kilobytes of noise, each at its own pitch, volume and pan.
Driver playing_card(unsigned voices)
{
    Driver d;
    d.init();
    std::vector<std::int8_t> noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 48'410; ++i) {
        x = x * 1103515245 + 12345;
        noise.push_back(static_cast<std::int8_t>(x >> 24));
    }
    d.upload(0, noise);
    for (unsigned v = 0; v < voices; ++v) {
        const std::uint32_t start = 2'900 * v;
        d.play_note(static_cast<std::uint8_t>(v), {.current = start,
                                                   .start = start + 200,
                                                   .end = start + 2'800,
                                                   .frequency = static_cast<std::uint16_t>(150 + 190 * v),
                                                   .volume = static_cast<std::uint16_t>(0xE000 + 0x0F0 * v),
                                                   .pan = static_cast<std::uint8_t>(v % 16)});
    }
    return d;
}

// One second of output per iteration with `range(0)` running voices.
void BM_Gf1RenderSecond(benchmark::State& state)
{
    const auto voices = static_cast<unsigned>(state.range(0));
    Driver d = playing_card(voices);
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        d.now += PS_PER_SECOND;
        d.card.render_until(d.now);
        out.clear();
        d.card.drain(out);
        benchmark::DoNotOptimize(out.data());
    }
    const double frames = d.card.output_rate();
    state.counters["voice_samples"] = benchmark::Counter(
        frames * voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Gf1RenderSecond)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

// The whole demo's length (62 s) per iteration: every tick writes a new
// volume and frequency to each of the 16 voices through the ports, and the
// output is drained once a tick as a frontend would.
void BM_Gf1DemoLengthTicks(benchmark::State& state)
{
    Driver d = playing_card(16);
    std::vector<std::int16_t> out;
    constexpr unsigned TICKS = 62 * 50;
    std::uint32_t tick_count = 0;
    for (auto _ : state) {
        for (unsigned t = 0; t < TICKS; ++t, ++tick_count) {
            d.now += TICK;
            for (std::uint8_t v = 0; v < 16; ++v) {
                d.select(v);
                d.reg16(0x09, static_cast<std::uint16_t>(0xD000 + ((tick_count + v) % 32) * 0x080));
                d.reg16(0x01, static_cast<std::uint16_t>(150 + 190 * v + tick_count % 7));
            }
            out.clear();
            d.card.render_until(d.now);
            d.card.drain(out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["x_real_time"] = benchmark::Counter(62.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Gf1DemoLengthTicks)->Unit(benchmark::kMillisecond);

}  // namespace
