/*
 * Does the outputs' file work with Linux system calls. The free functions take a path or a
 * descriptor, while Folder's methods resolve names against the one descriptor it holds, so open()
 * has to succeed before them. Errors are read from errno straight after the failing call, so
 * nothing may be put between the two. A descriptor returned by a creating or opening function is
 * the caller's to close; Folder closes its own.
 */
#include "app/os/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>

namespace app::os {

namespace {

// Reads the errno of the stat call just made, so it must follow that call directly. On failure the
// kind stays `other` and the identity zero; look at `error` before either.
FileFacts facts_from(int result, const struct stat& info)
{
    FileFacts facts;
    if (result != 0) {
        facts.error = errno;
        return facts;
    }
    facts.kind = S_ISREG(info.st_mode) ? FileKind::regular : S_ISDIR(info.st_mode) ? FileKind::folder : FileKind::other;
    facts.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    // Drops the file type and the set-user-ID, set-group-ID and sticky bits: mode 0104755 gives
    // 0755.
    facts.permissions = static_cast<unsigned>(info.st_mode & 0777);
    return facts;
}

}  // namespace

FileFacts file_facts(const std::filesystem::path& path)
{
    struct stat info {};
    // stat() follows symbolic links, so a link whose target is gone gives ENOENT.
    const int result = ::stat(path.c_str(), &info);
    return facts_from(result, info);
}

FileFacts descriptor_facts(int descriptor)
{
    struct stat info {};
    const int result = ::fstat(descriptor, &info);
    return facts_from(result, info);
}

struct Folder::Impl {
    int descriptor = -1;
};

Folder::Folder() : impl_(std::make_unique<Impl>()) {}

Folder::~Folder()
{
    if (impl_->descriptor >= 0) {
        ::close(impl_->descriptor);
    }
}

int Folder::open(const std::filesystem::path& path)
{
    // The old folder is closed before the new one is tried, so after a failed open() none is held.
    if (impl_->descriptor >= 0) {
        ::close(impl_->descriptor);
    }
    // O_PATH gives a descriptor that serves as the starting point of the calls below and needs no
    // right to read the folder; O_DIRECTORY refuses whatever is not a folder.
    impl_->descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return impl_->descriptor < 0 ? errno : 0;
}

bool Folder::is_open() const { return impl_->descriptor >= 0; }

FileIdentity Folder::identity() const { return descriptor_facts(impl_->descriptor).identity; }

FileFacts Folder::facts_of(const std::string& name) const
{
    struct stat info {};
    // A symbolic link is described itself and so comes out as `other`, whatever it points to.
    const int result = ::fstatat(impl_->descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    return facts_from(result, info);
}

int Folder::may_write(const std::string& name) const
{
    // Follows a symbolic link, unlike facts_of(), and asks for the real user, not the effective
    // one.
    return ::faccessat(impl_->descriptor, name.c_str(), W_OK, 0) == 0 ? 0 : errno;
}

int Folder::create_exclusive(const std::string& name, int& error) const
{
    // O_EXCL makes a taken name fail with EEXIST, even when it is a dangling symbolic link. Mode
    // 0600 keeps other users out until set_permissions() gives the file wider bits.
    const int fd = ::openat(impl_->descriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = fd < 0 ? errno : 0;
    return fd;
}

int Folder::rename(const std::string& from, const std::string& to, bool only_if_free) const
{
    const int folder = impl_->descriptor;
    // The -1 sends an unconditional rename straight to renameat() below. EEXIST is not among the
    // errors that lead there, so a taken name goes back to the caller.
    int done = only_if_free ? ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) : -1;
    // A file system without the exclusive rename renames as before.
    if (done != 0 && (!only_if_free || errno == EINVAL || errno == ENOSYS)) {
        done = ::renameat(folder, from.c_str(), folder, to.c_str());
    }
    return done == 0 ? 0 : errno;
}

int Folder::remove(const std::string& name) const
{
    // Without AT_REMOVEDIR this removes files and links but no folders.
    return ::unlinkat(impl_->descriptor, name.c_str(), 0) == 0 ? 0 : errno;
}

std::filesystem::path Folder::path_of(const std::string& name) const
{
    // By the folder's own path where that is short enough, else through
    // the descriptor held open on it.
    const std::string held = "/proc/self/fd/" + std::to_string(impl_->descriptor);
    // The link in /proc gives the folder's present path, even after it was renamed.
    std::error_code ec;
    const std::filesystem::path place = std::filesystem::read_symlink(held, ec);
    // PATH_MAX counts the ending zero, hence "less than". With a limit of 4096, a folder path of
    // 4000 bytes and a name of 94 make 4095 and fit; a name of 95 goes through the descriptor, and
    // that path works only while the folder is held open.
    if (!ec && place.is_absolute() && place.native().size() + 1 + name.size() < PATH_MAX) {
        return place / name;
    }
    return std::filesystem::path(held) / name;
}

std::intptr_t Folder::token() const { return impl_->descriptor; }

bool same_name(const std::string& a, const std::string& b) { return a == b; }

bool random_bytes(unsigned char* bytes, std::size_t size)
{
    // An error (-1) and a partly filled buffer both differ from `size`, so either gives false.
    return ::getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}

int may_write(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0 ? 0 : errno; }

int may_read_folder(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK | X_OK) == 0 ? 0 : errno; }

int open_in_place(const std::filesystem::path& path, int& error)
{
    // Neither O_CREAT nor O_TRUNC: a missing name is an error. Opening a FIFO waits here until it
    // has a reader.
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
        // The umask can be read only by setting it, so it is set to 0 and put back at once. The
        // static does this a single time; a later change of the umask goes unnoticed. A umask of
        // 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<unsigned>(0666 & ~mask);
    }();
    return permissions;
}

// fchmod() takes no account of the umask, so the bits arrive as given.
void set_permissions(int descriptor, unsigned permissions) { ::fchmod(descriptor, static_cast<mode_t>(permissions)); }

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // rename() works within one file system; across two it fails with EXDEV, so `from` has to be
    // made on the file system of `to`.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

long long write_some(int descriptor, const void* bytes, std::size_t size) { return ::write(descriptor, bytes, size); }

int write_at(int descriptor, const void* bytes, std::size_t size, std::uint64_t offset)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        // pwrite() may take less than asked: if 4 of 10 bytes at offset 100 are taken, the next
        // round writes 6 at 104.
        const ssize_t done = ::pwrite(descriptor, at, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 would repeat for ever, so it ends the loop as EIO.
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
    // Normalising lets "/dev//stdout" and "/dev/./stdout" match as well.
    const std::filesystem::path name = path.lexically_normal();
    if (name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    const std::string number = name.filename().string();
    // Four digits at most keep std::stoi within an int, so it cannot throw. "/dev/fd/12" gives 12,
    // whether or not that descriptor is open.
    if (name.parent_path() == "/dev/fd" && !number.empty() && number.size() <= 4 &&
        number.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoi(number);
    }
    return -1;
}

std::filesystem::path descriptor_name(int descriptor) { return "/dev/fd/" + std::to_string(descriptor); }

void keep_standard_descriptors_open(bool closed[3])
{
    // Goes upwards because open() takes the lowest free number: with the lower ones already
    // filled, the null device normally lands on `fd` itself, and dup2() is only needed when it
    // does not.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        closed[fd] = false;
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            closed[fd] = true;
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

}  // namespace app::os
