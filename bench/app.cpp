// The host program's costs: a whole headless run of the demo, the picture
// scaled for the video and for the window, and a stretch of video encoding.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "app/outputs/capture.h"
#include "app/view/scaler.h"

namespace {

app::Picture busy_picture()
{
    app::Picture picture;
    for (int i = 0; i < 768; ++i) {
        picture.dac[i] = static_cast<std::uint8_t>((i * 7) % 64);
    }
    for (int i = 0; i < 64000; ++i) {
        picture.pixels[i] = static_cast<std::uint8_t>((i * 31 + i / 320 * 17) % 255);
    }
    return picture;
}

// The whole session in virtual time, every frame drawn, every palette
// uploaded and the card mixed; x_real_time is virtual time over the time
// it took, beside the run's length in real time (run_seconds).
void BM_HeadlessRun(benchmark::State& state)
{
    double run_seconds = 0;
    for (auto _ : state) {
        app::Session session(app::SessionOptions{});
        app::run_capture(session, {});
        run_seconds = static_cast<double>(session.pc().now()) / static_cast<double>(machine::PS_PER_SECOND);
        benchmark::DoNotOptimize(session.pc().now());
    }
    state.counters["run_seconds"] = run_seconds;
    state.counters["x_real_time"] =
        benchmark::Counter(run_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScaleForVideo(benchmark::State& state)
{
    app::Picture picture = busy_picture();
    app::Size size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    app::Scaler scaler(size);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    for (auto _ : state) {
        scaler.to_rgb(picture, rgb.data(), size.width * 3);
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_ScaleForVideo)->Args({1600, 1200})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

void BM_ScaleForWindow(benchmark::State& state)
{
    app::Picture picture = busy_picture();
    app::Size size{1280, 960};
    app::Scaler scaler(size, false, state.range(0) == 0 ? app::Filter::nearest : app::Filter::area);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height);
    for (auto _ : state) {
        scaler.prepare(picture);
        scaler.rows_to_xrgb(0, size.height, pixels.data(), size.width);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "nearest" : "sharp");
}
BENCHMARK(BM_ScaleForWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The demo's first four seconds (black start, music, the first flashes) as
// an .mp4 at the default size.
void BM_RecordMp4FourSeconds(benchmark::State& state)
{
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zantofluxer-bench-" + std::to_string(getpid()) + ".mp4");
    for (auto _ : state) {
        app::Session session(app::SessionOptions{});
        app::CaptureOptions options;
        app::ask_output(options, "--record", file.string());
        options.stop_at = 4 * machine::PS_PER_SECOND;
        app::run_capture(session, options);
    }
    std::filesystem::remove(file);
    state.counters["x_real_time"] =
        benchmark::Counter(4.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordMp4FourSeconds)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
