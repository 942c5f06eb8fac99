// Recording speed: the whole run into each container, on one worker, on two
// and on as many as the host gives. The counter x_real_time is virtual
// seconds recorded per wall second; MB is the file's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/outputs/capture.h"

namespace {

const char* const EXTENSIONS[] = {".mp4", ".avi", ".mkv"};

void BM_Record(benchmark::State& state)
{
    const char* extension = EXTENSIONS[state.range(0)];
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zantofluxer-bench-" + std::to_string(getpid()) + extension);
    double seconds = 0;
    for (auto _ : state) {
        app::Session session(app::SessionOptions{});
        app::CaptureOptions options;
        app::ask_output(options, "--record", file.string());
        options.video.jobs = static_cast<unsigned>(state.range(1));  // 0: every core
        app::run_capture(session, options);
        seconds += static_cast<double>(session.pc().now()) / machine::PS_PER_SECOND;
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    std::filesystem::remove(file);
    state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(extension + 1) + (state.range(1) == 0 ? " every core" : ""));
}
BENCHMARK(BM_Record)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 0}})
    ->ArgNames({"container", "jobs"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
