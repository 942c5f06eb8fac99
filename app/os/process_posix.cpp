/*
 * Answers questions about the process from kernel interfaces, and sets how it allocates memory and
 * runs on its stack. Where a Linux or glibc call is not available, a function gives a portable
 * answer or does nothing. Nothing is cached here, but the heap, page and default stack settings
 * hold for the whole process, so they belong before the threads and buffers they are meant for.
 */
#include "app/os/process.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace app::os {

std::vector<std::string> command_line_words(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_standard_streams() {}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

const char* null_device() { return "/dev/null"; }

bool has_graphics_device()
{
#ifdef __linux__
    // An X or Wayland display without a device node draws through the
    // processor whatever the driver.
    std::error_code error;
    // A failed is_empty() returns false, which alone would read as a device being there, so the
    // error is tested last.
    return std::filesystem::is_directory("/dev/dri", error) && !std::filesystem::is_empty("/dev/dri", error) && !error;
#else
    return true;
#endif
}

unsigned process_id() { return static_cast<unsigned>(::getpid()); }

unsigned usable_processors()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the affinity mask, so a thread pinned to 2 of 16 processors gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    // hardware_concurrency() may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<std::uint64_t> address_space_left()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    // The first figure of statm: the pages mapped now.
    std::uint64_t pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long long mapped = 0;
        if (std::fscanf(statm, "%llu", &mapped) == 1) {
            pages = mapped;
        }
        std::fclose(statm);
    }
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // Unsigned subtraction would wrap once the limit is below what is mapped, hence the 0. With
    // 1000 pages of 4096 bytes under a limit of 5000000, 904000 are left.
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::optional<int> run_with_stack(std::size_t bytes, int (*body)(void*), void* context)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes) {
        return body(context);
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::nullopt;
    }
    pthread_attr_setstacksize(&attributes, bytes);
#ifdef __GLIBC__
    // Threads started without a size of their own (the encoders') take the
    // limit on the main stack as theirs otherwise.
    pthread_setattr_default_np(&attributes);
#endif
    // Stays on the caller's stack: the join below keeps it alive until the thread has stored the
    // result.
    struct Run {
        int (*body)(void*);
        void* context;
        int result;
    } run{body, context, 0};
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attributes,
        [](void* at) -> void* {
            Run& r = *static_cast<Run*>(at);
            r.result = r.body(r.context);
            return nullptr;
        },
        &run);
    pthread_attr_destroy(&attributes);
    if (made != 0 || pthread_join(thread, nullptr) != 0) {
        return std::nullopt;
    }
    return run.result;
}

void name_this_thread(const char* name)
{
#ifdef __linux__
    // Linux refuses a longer name outright, so it is cut to 15 bytes and the terminating null.
    char kept[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) {
        kept[i] = name[i];
    }
    pthread_setname_np(pthread_self(), kept);
#else
    (void)name;
#endif
}

void return_large_buffers()
{
#ifdef __GLIBC__
    // Setting the threshold also stops glibc from raising it as mapped buffers are freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void share_one_heap()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void keep_small_pages()
{
#ifdef __linux__
    // The unused arguments must be 0, or the kernel rejects the call.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

}  // namespace app::os
