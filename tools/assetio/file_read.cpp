#include "tools/assetio/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace assetio {

namespace {

bool same_but_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && a != b &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::string case_twin(const std::string& file, const std::vector<std::string>& beside)
{
    for (const std::string& name : beside) {
        if (same_but_case(name, file)) {
            return "; there is " + name + ", which differs in case";
        }
    }
    return "";
}

std::string open_fault(const std::filesystem::path& path, int error)
{
    std::string fault = std::strerror(error);
    if (error != ENOENT) {
        return fault;
    }
    // A name that differs only in case is the likeliest slip, and one a
    // folder made on another system brings along.
    std::vector<std::string> beside;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        beside.push_back(it->path().filename().string());
    }
    return fault + case_twin(path.filename().string(), beside);
}

std::string read_regular_file(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes)
{
    // Opened without waiting, so that a FIFO returns at once and is then
    // refused by its type; a regular file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the file (" + open_fault(path, errno) + ")";
    }
    struct stat info{};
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

} // namespace assetio
