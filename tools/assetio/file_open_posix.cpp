// Reading and opening asset files with POSIX calls.
#include "tools/assetio/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace assetio {

std::string read_regular_file(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes)
{
    // Opened without waiting, so that a FIFO returns at once and is then
    // refused by its type; a regular file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the file (" + open_fault(path, errno) + ")";
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file";
    }
    bytes.clear();
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return "cannot read the file";
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > limit) {
            ::close(fd);
            return "the file is larger than " + std::to_string(limit) + " bytes";
        }
    }
    ::close(fd);
    return "";
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace assetio
