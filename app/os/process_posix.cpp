#include "app/os/process.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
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
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

void name_this_thread(const char* name)
{
#ifdef __linux__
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
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void keep_small_pages()
{
#ifdef __linux__
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

} // namespace app::os
