// rand_s, the C runtime's draw from the system's randomness.
#define _CRT_RAND_S
#include "app/os/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "app/os/text.h"
#include "tools/assetio/windows_errors.h"

namespace app::os {

namespace {

// Turns the calling thread's last Windows error into an errno value. It has to run right after the
// failed call, because another system call may replace that error.
int last_errno() { return assetio::errno_for(GetLastError()); }

// Only borrows the handle: the caller opened it, or a descriptor owns it, and closing stays with
// them.
FileFacts facts_of_handle(HANDLE handle)
{
    FileFacts facts;
    // The type comes first because the volume and index queries below make sense only for
    // something on a disk.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        facts.kind = FileKind::other;  // a console, a pipe, the null device
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder : FileKind::regular;
        // The index arrives in two 32-bit halves. With a high half of 1 and a low half of 2 it
        // becomes 4294967298. The cast widens the high half first, since shifting a 32-bit value
        // by 32 is undefined.
        facts.identity = {info.dwVolumeSerialNumber,
                          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
        facts.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
        return facts;
    }
    // A handle with fewer rights (a standard stream another program opened
    // for this one) may still tell its identity this way.
    FILE_ID_INFO id{};
    FILE_STANDARD_INFO standard{};
    // Both answers are needed, the first for the identity and the second to tell a folder from a
    // file. The || stops at the first failure, so last_errno() still sees that call's own error.
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        facts.error = last_errno();
        return facts;
    }
    std::uint64_t index = 0;
    std::memcpy(&index, id.FileId.Identifier, sizeof index);
    facts.kind = standard.Directory ? FileKind::folder : FileKind::regular;
    facts.identity = {id.VolumeSerialNumber, index};
    // The read-only attribute was not asked for on this route, so the file is reported as
    // writable.
    facts.permissions = 0666;
    return facts;
}

}  // namespace

FileFacts file_facts(const std::filesystem::path& path)
{
    // Opened for no access at all, only to ask: through symbolic links and
    // junctions, and a folder too.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FileFacts facts;
        facts.error = last_errno();
        return facts;
    }
    const FileFacts facts = facts_of_handle(handle);
    CloseHandle(handle);
    return facts;
}

// Unlike file_facts(), this closes nothing: the handle belongs to the descriptor, which stays
// usable afterwards.
FileFacts descriptor_facts(int descriptor)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        FileFacts facts;
        facts.error = EBADF;
        return facts;
    }
    return facts_of_handle(handle);
}

// A folder is held by its full name here; its handle (shared for every
// use) keeps its identity and keeps it from being removed meanwhile.
struct Folder::Impl {
    // Made absolute by open(), so a later change of the current directory does not redirect it.
    // token() hands out a pointer into this string, which is good only until the next open() or
    // the end of the Folder.
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    FileIdentity identity;

    // Expects a bare file name: the path's / operator drops the folder when its right side is
    // absolute.
    std::filesystem::path of(const std::string& name) const { return std::filesystem::path(path) / utf8_path(name); }
};

Folder::Folder() : impl_(std::make_unique<Impl>()) {}

Folder::~Folder()
{
    if (impl_->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(impl_->handle);
    }
}

// Can be called again on an open Folder, whose old handle is closed first. After a failure
// is_open() is false, while the path may already be the new one and the identity is still that of
// the last successful open.
int Folder::open(const std::filesystem::path& path)
{
    if (impl_->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(impl_->handle);
    }
    std::error_code ec;
    impl_->path = std::filesystem::absolute(path, ec).wstring();
    impl_->handle =
        CreateFileW(impl_->path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (impl_->handle == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    const FileFacts facts = facts_of_handle(impl_->handle);
    // The open above succeeds on an ordinary file too, because the right to list a folder is the
    // same bit as the right to read a file's data. The kind therefore has to be checked before the
    // handle is kept.
    if (facts.kind != FileKind::folder) {
        CloseHandle(impl_->handle);
        impl_->handle = INVALID_HANDLE_VALUE;
        return ENOTDIR;
    }
    impl_->identity = facts.identity;
    return 0;
}

bool Folder::is_open() const { return impl_->handle != INVALID_HANDLE_VALUE; }

FileIdentity Folder::identity() const { return impl_->identity; }

// A link whose target is missing still gives facts here, where file_facts() would follow it and
// report an error.
FileFacts Folder::facts_of(const std::string& name) const
{
    // The name itself, a symbolic link or junction as it is.
    HANDLE handle =
        CreateFileW(impl_->of(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FileFacts facts;
        facts.error = last_errno();
        return facts;
    }
    const FileFacts facts = facts_of_handle(handle);
    CloseHandle(handle);
    return facts;
}

// The app::os:: is needed here and in create_exclusive(): inside the class the plain name finds
// the member, which takes a name and not a path.
int Folder::may_write(const std::string& name) const { return app::os::may_write(impl_->of(name)); }

int Folder::create_exclusive(const std::string& name, int& error) const
{
    return app::os::create_exclusive(impl_->of(name), error);
}

int Folder::rename(const std::string& from, const std::string& to, bool only_if_free) const
{
    // Without the flag the move itself fails when the target exists. The test and the rename are
    // thus one step, and no other program can create the name in between.
    const DWORD flags = only_if_free ? 0 : MOVEFILE_REPLACE_EXISTING;
    return MoveFileExW(impl_->of(from).c_str(), impl_->of(to).c_str(), flags) ? 0 : last_errno();
}

int Folder::remove(const std::string& name) const { return remove_file(impl_->of(name)); }

std::filesystem::path Folder::path_of(const std::string& name) const { return impl_->of(name); }

// The interruption's handler runs on a thread of its own here and may use
// the folder's name.
std::intptr_t Folder::token() const { return reinterpret_cast<std::intptr_t>(impl_->path.c_str()); }

// Compares the UTF-16 units without regard to case or the user's language, so "Take.WAV" and
// "take.wav" are the same name. A failed comparison returns 0, which also counts as different.
bool same_name(const std::string& a, const std::string& b)
{
    const std::wstring wide_a = utf8_path(a).wstring();
    const std::wstring wide_b = utf8_path(b).wstring();
    return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

bool random_bytes(unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            return false;
        }
        // Keeps the low byte of each draw: 0x12345678 gives 0x78. When a later draw fails, the
        // bytes before it are already overwritten, so the buffer is of use only after true.
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// Looks only at the read-only attribute and opens nothing. A path that does not exist gives its
// own error, not 0.
int may_write(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_errno();
    }
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

int may_read_folder(const std::filesystem::path& path)
{
    HANDLE folder =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return last_errno();
    }
    CloseHandle(folder);
    return 0;
}

int open_in_place(const std::filesystem::path& path, int& error)
{
    // Neither creates nor truncates: a missing file is an error, and an existing one keeps its
    // contents and length until written over. Binary mode keeps the runtime from turning "\n" into
    // "\r\n".
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    error = fd < 0 ? errno : 0;
    return fd;
}

int create_exclusive(const std::filesystem::path& path, int& error)
{
    // Shared for reading, writing and removing: the recorder opens the file
    // again by name, and an interruption removes it while it is open.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_errno();
        return -1;
    }
    // From here on the descriptor owns the handle, and closing the descriptor closes both.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        error = EMFILE;
        // No descriptor took the handle over, so it is closed here. The empty file goes too, since
        // CREATE_NEW proves that this call made it.
        CloseHandle(handle);
        DeleteFileW(path.c_str());
        return -1;
    }
    error = 0;
    return fd;
}

// A file's permissions here are its folder's; only a read-only file is
// kept from writing, and may_write() refuses it before any work is done.
unsigned new_file_permissions() { return 0666; }
void set_permissions(int, unsigned) {}

int replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Copying is not allowed by the flags, so a move to another volume fails instead of becoming a
    // slow copy that could stop halfway.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : last_errno();
}

int remove_file(const std::filesystem::path& path) { return DeleteFileW(path.c_str()) ? 0 : last_errno(); }

long long write_some(int descriptor, const void* bytes, std::size_t size)
{
    // _write returns an int, so a larger count could not be reported back. A request for
    // 3000000000 bytes writes at most 2147483647, and the caller has to go on with the rest, as
    // write_at() does.
    return _write(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// Moves the descriptor's position to the offset and puts it back at the end, even after a failed
// write. Nothing else may use the descriptor meanwhile, because the position is shared.
int write_at(int descriptor, const void* bytes, std::size_t size, std::uint64_t offset)
{
    const long long position = _lseeki64(descriptor, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(descriptor, static_cast<long long>(offset), SEEK_SET) < 0) {
        return errno;
    }
    const auto* at = static_cast<const unsigned char*>(bytes);
    int error = 0;
    while (size > 0) {
        const long long done = write_some(descriptor, at, size);
        if (done <= 0) {
            // Saved now, as the seek below may change errno. A write of 0 bytes sets no errno and
            // would repeat forever, so it ends the loop as EIO.
            error = done < 0 ? errno : EIO;
            break;
        }
        at += done;
        size -= static_cast<std::size_t>(done);
    }
    _lseeki64(descriptor, position, SEEK_SET);
    return error;
}

int close_descriptor(int descriptor) { return _close(descriptor) == 0 ? 0 : errno; }

// Windows names no open descriptor by a path; "-" is standard output.
int named_descriptor(const std::filesystem::path& path) { return path == "-" ? 1 : -1; }

std::filesystem::path descriptor_name(int descriptor) { return descriptor == 1 ? "-" : ""; }

// Fills the gaps with the null device. Otherwise the next file opened could become descriptor 1 or
// 2 and receive text meant for the console. closed[] tells the caller which ones were missing,
// even if the null device could not be opened.
void keep_standard_descriptors_open(bool closed[3])
{
    for (int fd = 0; fd <= 2; ++fd) {
        closed[fd] = false;
        if (_get_osfhandle(fd) == -1 || reinterpret_cast<HANDLE>(_get_osfhandle(fd)) == INVALID_HANDLE_VALUE) {
            closed[fd] = true;
            const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            // _open takes the lowest free number, which is often fd itself, and then nothing is
            // left to do. Otherwise the descriptor is copied onto fd and the spare one closed.
            if (null >= 0 && null != fd) {
                _dup2(null, fd);
                _close(null);
            }
        }
    }
}

}  // namespace app::os
