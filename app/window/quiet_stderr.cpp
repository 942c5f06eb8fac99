/*
 * Points the stderr descriptor at the null device and keeps a duplicate to put back.
 */
#include "app/window/quiet_stderr.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "app/os/process.h"

namespace app {

QuietStderr::QuietStderr()
{
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open(os::null_device(), O_WRONLY);
    // Without a duplicate to return to, stderr is left alone.
    if (saved_ >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    if (null >= 0) {
        close(null);
    }
}

void QuietStderr::restore()
{
    if (saved_ >= 0) {
        // Flushed while still silenced.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
}

}  // namespace app
