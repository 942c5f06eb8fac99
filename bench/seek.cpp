// Going to a moment within a run that has been to its end once (the
// window's and the page's seeks and steps), to moments of the shipped run
// and of a run of about half an hour (the shipped orders over and over,
// tests/support/long_song.h). A fresh process started at a moment is timed in
// process.cpp.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/run/seek.h"
#include "support/long_song.h"

namespace {

constexpr machine::Picoseconds SECOND = machine::PS_PER_SECOND;

// The half-hour run's data image, made once.
std::shared_ptr<const std::vector<std::uint8_t>> long_image()
{
    static const auto image = test_support::long_run_image();
    return image;
}

// Seeks within one run to `seconds`, over and over, once the run has been
// to `laid` (its last moment); the time is per seek.
void seek_within(benchmark::State& state, bool long_run, double seconds, double laid)
{
    app::SessionOptions options;
    if (long_run) {
        options.packed_image = long_image();
    }
    app::Replay replay(options, false);
    const auto at = [](double s) { return static_cast<machine::Picoseconds>(s * 1e12); };
    replay.seek(at(laid));
    for (auto _ : state) {
        const bool running = replay.seek(at(seconds));
        benchmark::DoNotOptimize(running);
    }
}
BENCHMARK_CAPTURE(seek_within, shipped_1s, false, 1.0, 60.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, shipped_30s, false, 30.0, 60.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, shipped_58s, false, 58.0, 60.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, shipped_60_5s, false, 60.5, 60.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, half_hour_1min, true, 60.0, 1800.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, half_hour_15min, true, 900.0, 1800.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(seek_within, half_hour_29min, true, 1790.0, 1800.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
