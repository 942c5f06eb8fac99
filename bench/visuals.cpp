// The picture routines that run in every frame: one rotozoomer pass (the hot
// path of the whole demo) and one palette fade.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_image.h"
#include "control/demo.h"
#include "player/player.h"
#include "support/recording_bus.h"
#include "visuals/rotozoom_sweep.h"
#include "visuals/visuals.h"

namespace {

// A texture with no structure for the branch predictor or the cache to
// exploit: every texel from a small linear congruential sequence.
std::vector<std::uint8_t> noise_texture()
{
    std::vector<std::uint8_t> texture(65536);
    std::uint32_t state = 12345;
    for (auto& texel : texture) {
        state = state * 1103515245u + 12345u;
        texel = static_cast<std::uint8_t>(state >> 16);
    }
    return texture;
}

// Passes over the noise texture at the zoom the benchmark's argument gives,
// with the frame loop's own steps between them: turn and alternate.
template <typename Draw>
void rotozoom_passes(benchmark::State& state, Draw draw)
{
    test_support::RecordingBus bus;
    std::vector<std::uint8_t> texture = noise_texture();
    visual_state.current_texture = texture.data();
    visual_state.zoom = static_cast<std::uint16_t>(state.range(0));
    visual_state.origin = 0x10A1;
    visual_state.parity = 0;
    for (auto _ : state) {
        visual_state.angle = static_cast<std::uint8_t>(visual_state.angle + 12);
        visual_state.parity ^= 1;
        draw();
        benchmark::DoNotOptimize(bus.screen.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 15900.0, benchmark::Counter::kIsRate);
}

void BM_RotozoomPass(benchmark::State& state)
{
    rotozoom_passes(state, [] { draw_rotozoom(); });
}
BENCHMARK(BM_RotozoomPass)->Arg(64)->Arg(192)->Arg(320);

// Each of the build's sweeps that this processor runs, on the same passes.
void BM_RotozoomSweep(benchmark::State& state, const RotozoomSweeper* sweeper)
{
    rotozoom_passes(state, [sweeper] { sweeper->sweep(rotozoom_pass()); });
}

const bool sweeps_registered = [] {
    for (std::uint8_t i = 0; i < rotozoom_sweeper_count; ++i) {
        const RotozoomSweeper* sweeper = &rotozoom_sweepers[i];
        if (sweeper->runs_here()) {
            benchmark::RegisterBenchmark((std::string("BM_RotozoomSweep/") + sweeper->name).c_str(), BM_RotozoomSweep,
                                         sweeper)
                ->Arg(64)
                ->Arg(320);
        }
    }
    return true;
}();

void BM_FadePalette(benchmark::State& state)
{
    for (int i = 0; i < 768; ++i) {
        asset_image.source_palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    std::uint8_t volume = 0;
    for (auto _ : state) {
        channel_states[0].volume = volume;
        volume = static_cast<std::uint8_t>((volume + 1) % 65);
        fade_palette();
        benchmark::DoNotOptimize(asset_image.work_palette);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FadePalette);

}  // namespace
