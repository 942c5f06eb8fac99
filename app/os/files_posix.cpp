#include "app/os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace app::os {

namespace {

FileFacts facts_of(int result, const struct stat& info)
{
    FileFacts facts;
    if (result != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = S_ISREG(info.st_mode) ? FileKind::regular : S_ISDIR(info.st_mode) ? FileKind::folder : FileKind::other;
    facts.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    facts.permissions = static_cast<unsigned>(info.st_mode & 0777);
    return facts;
}

} // namespace

FileFacts file_facts(const std::filesystem::path& path)
{
    struct stat info {};
    const int result = ::stat(path.c_str(), &info);
    return facts_of(result, info);
}

FileFacts descriptor_facts(int descriptor)
{
    struct stat info {};
    const int result = ::fstat(descriptor, &info);
    return facts_of(result, info);
}

int may_write(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0 ? 0 : errno; }

int open_in_place(const std::filesystem::path& path, int& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

int create_exclusive(const std::filesystem::path& path, int& error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = fd < 0 ? errno : 0;
    return fd;
}

unsigned new_file_permissions()
{
    static const unsigned permissions = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<unsigned>(0666 & ~mask);
    }();
    return permissions;
}

void set_permissions(int descriptor, unsigned permissions) { ::fchmod(descriptor, static_cast<mode_t>(permissions)); }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

long long write_some(int descriptor, const void* bytes, std::size_t size) { return ::write(descriptor, bytes, size); }

int write_at(int descriptor, const void* bytes, std::size_t size, std::uint64_t offset)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t done = ::pwrite(descriptor, at, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return done < 0 ? errno : EIO;
        }
        at += done;
        size -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return 0;
}

int close_descriptor(int descriptor) { return ::close(descriptor) == 0 ? 0 : errno; }

int named_descriptor(const std::filesystem::path& path)
{
    if (path == "-") {
        return STDOUT_FILENO;
    }
    if (path.empty() || path.native().rfind("/dev/", 0) != 0) {
        return -1;
    }
    const std::filesystem::path name = path.lexically_normal();
    if (name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    const std::string number = name.filename().string();
    if (name.parent_path() == "/dev/fd" && !number.empty() && number.size() <= 4 &&
        number.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoi(number);
    }
    return -1;
}

std::filesystem::path descriptor_name(int descriptor) { return "/dev/fd/" + std::to_string(descriptor); }

void keep_standard_descriptors_open()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opened without O_CLOEXEC: a child started with the closed
            // descriptor would expect it in the same place.
            int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

} // namespace app::os
