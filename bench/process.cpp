// The program as a person runs it, timed from outside as whole processes:
// how long each mode takes to start (and end) with the machine switched off
// at once, its peak memory, the whole headless run against real time, and
// --wav against a tracker player rendering the same module to a WAV file,
// the two run in turn. Files go to a memory file system where there is one,
// so that the disk does not time in.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/long_song.h"

extern char** environ;

namespace {

// The shipped run's length in virtual time (the report's run_seconds).
constexpr double RUN_SECONDS = 60.782153;

struct Outcome {
    bool ran = false;
    int code = -1;
    double seconds = 0;      // wall
    double cpu_seconds = 0;  // user and system, the child's own
    long peak_kb = 0;        // the child's own peak resident set
};

// Runs `argv` with its output streams on /dev/null and waits for it.
Outcome run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Outcome outcome;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            outcome.ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
            outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            outcome.peak_kb = usage.ru_maxrss;
            auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
            outcome.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return outcome;
}

std::filesystem::path scratch(const std::string& name)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", ec)
                                             ? std::filesystem::path("/dev/shm")
                                             : std::filesystem::temp_directory_path();
    return folder / ("zantofluxer-bench-" + std::to_string(getpid()) + "-" + name);
}

// Times one command line per iteration; the peak memory is the largest seen.
void time_runs(benchmark::State& state, const std::vector<std::string>& args, double real_seconds)
{
    long peak_kb = 0;
    for (auto _ : state) {
        const Outcome outcome = run(args);
        if (!outcome.ran || outcome.code != 0) {
            state.SkipWithError(("the command failed: " + args[0] + " " + args[1]).c_str());
            return;
        }
        state.SetIterationTime(outcome.seconds);
        peak_kb = std::max(peak_kb, outcome.peak_kb);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak_kb) / 1024.0;
    if (real_seconds > 0) {
        state.counters["x_real_time"] =
            benchmark::Counter(real_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
}

void BM_Start(benchmark::State& state, std::vector<std::string> mode)
{
    std::vector<std::string> args = {ZANTO_BINARY};
    if (mode.front() != "--version") {
        // Switched off at once: what is left is start-up, set-up and exit.
        args.push_back("--stop-at");
        args.push_back("0");
    }
    std::vector<std::filesystem::path> files;
    for (std::string& a : mode) {
        const std::size_t at = a.find('@');
        if (at != std::string::npos) {
            files.push_back(scratch(a.substr(at + 1)));
            a = a.substr(0, at) + files.back().string();
        }
        args.push_back(a);
    }
    time_runs(state, args, 0);
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
}
BENCHMARK_CAPTURE(BM_Start, version, std::vector<std::string>{"--version"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, headless, std::vector<std::string>{"--headless"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, wav, std::vector<std::string>{"--wav", "@start.wav"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, screenshot, std::vector<std::string>{"--screenshot", "0:@start.png"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, report, std::vector<std::string>{"--headless", "--report", "@start.json"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole shipped run headless: every frame drawn, every palette uploaded,
// the card mixed; x_real_time is the run's 60.8 s over the time it took.
void BM_WholeRunHeadless(benchmark::State& state) { time_runs(state, {ZANTO_BINARY, "--headless"}, RUN_SECONDS); }
BENCHMARK(BM_WholeRunHeadless)->UseManualTime()->Unit(benchmark::kMillisecond);

// The whole run's sound to a WAV file, and the tracker player rendering the
// same module to one (its own defaults), in turn in every iteration. The
// iteration time is this program's; the counters give the player's time
// and how many times faster this program was, in wall time and in
// processor time (which a busy host disturbs less).
void BM_WavAgainstTrackerPlayer(benchmark::State& state)
{
    const std::filesystem::path ours = scratch("ours.wav");
    const std::filesystem::path theirs = scratch("theirs.wav");
    double ours_total = 0;
    double theirs_total = 0;
    double ours_cpu = 0;
    double theirs_cpu = 0;
    for (auto _ : state) {
        const Outcome a = run({ZANTO_BINARY, "--wav", ours.string()});
        const Outcome b =
            run({"openmpt123", "--batch", "--quiet", "--force", "--output", theirs.string(), ZANTO_MODULE});
        if (!b.ran) {
            state.SkipWithError("openmpt123 is not installed (Debian package openmpt123)");
            break;
        }
        if (a.code != 0 || b.code != 0) {
            state.SkipWithError("a render failed");
            break;
        }
        state.SetIterationTime(a.seconds);
        ours_total += a.seconds;
        theirs_total += b.seconds;
        ours_cpu += a.cpu_seconds;
        theirs_cpu += b.cpu_seconds;
    }
    if (ours_total > 0) {
        state.counters["player_ms"] = 1000.0 * theirs_total / static_cast<double>(state.iterations());
        state.counters["x_faster"] = theirs_total / ours_total;
        state.counters["x_faster_cpu"] = ours_cpu > 0 ? theirs_cpu / ours_cpu : 0;
    }
    std::error_code ec;
    std::filesystem::remove(ours, ec);
    std::filesystem::remove(theirs, ec);
}
BENCHMARK(BM_WavAgainstTrackerPlayer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A fresh process started at a moment of the shipped run and of a run of
// about half an hour (tests/support/long_song.h).
// An asset folder with the half-hour run's module, made once per process
// and removed at its end.
struct LongRunFolder {
    std::filesystem::path path;
    LongRunFolder()
    {
        path = std::filesystem::temp_directory_path() / ("zantofluxer-bench-long-" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        test_support::write_long_run_folder(ZANTO_ASSET_DIR, path);
    }
    ~LongRunFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string long_run_folder()
{
    static const LongRunFolder folder;
    return folder.path.string();
}

// A fresh headless process started at `seconds` and switched off there,
// against one switched off at once, in turn in every iteration: the
// iteration time is the processor time over the plain start's.
void start_at(benchmark::State& state, bool long_run, double seconds)
{
    std::vector<std::string> common = {ZANTO_BINARY, "--headless"};
    if (long_run) {
        common.push_back("--assets");
        common.push_back(long_run_folder());
    }
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"--stop-at", "0"});
    std::vector<std::string> seek = common;
    // Switched off a refresh after the moment (it must come after it).
    seek.insert(seek.end(), {"--start-at", std::to_string(seconds), "--stop-at", std::to_string(seconds + 0.015)});
    long peak_kb = 0;
    double plain_cpu = 0;
    for (auto _ : state) {
        const Outcome a = run(plain);
        const Outcome b = run(seek);
        if (!a.ran || a.code != 0 || !b.ran || b.code != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        state.SetIterationTime(std::max(0.0, b.cpu_seconds - a.cpu_seconds));
        plain_cpu += a.cpu_seconds;
        peak_kb = std::max(peak_kb, b.peak_kb);
    }
    state.counters["plain_start_ms"] = 1000.0 * plain_cpu / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK_CAPTURE(start_at, shipped_1s, false, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(start_at, shipped_30s, false, 30.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(start_at, shipped_58s, false, 58.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(start_at, half_hour_15min, true, 900.0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(start_at, half_hour_29min, true, 1790.0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
