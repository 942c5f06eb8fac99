// Files as the host system keeps them, for the outputs: what a name leads
// to and its identity, the exclusive creation of a temporary file, the one
// step that replaces a file by another, writes at a place, and the open
// descriptors that names such as /dev/stdout stand for. Descriptors are the
// C library's (an int on every system); errors are errno values, so that
// messages read the same everywhere (std::strerror).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace app::os {

// A file's identity: the same for every name of it (hard links, symbolic
// links, junctions): the device and inode numbers, or the volume's serial
// number and the file's index on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

enum class FileKind { regular, folder, other };

// What a name leads to, through symbolic links.
struct FileFacts {
    int error = 0;  // 0 when there is a file; ENOENT when there is none
    FileKind kind = FileKind::other;
    FileIdentity identity;
    unsigned permissions = 0;  // the permission bits (0777)
};
FileFacts file_facts(const std::filesystem::path& path);
FileFacts descriptor_facts(int descriptor);

// A folder held open, in which files are looked at, made, renamed and
// removed by their names in it: no path longer than a path may be is
// needed, and it stays the folder it was when its name changes.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder `path` (closing the one held before); 0 or the errno.
    int open(const std::filesystem::path& path);
    bool is_open() const;
    FileIdentity identity() const;

    // What `name` in it is, not through a symbolic link of that name; the
    // error ENOENT when there is nothing.
    FileFacts facts_of(const std::string& name) const;
    // 0 when this user may write the existing file `name`, else the errno.
    int may_write(const std::string& name) const;
    // Creates `name` as create_exclusive() does; -1 with `error` set.
    int create_exclusive(const std::string& name, int& error) const;
    // Renames `from` to `to` in one step, replacing what `to` is unless
    // `only_if_free` (then EEXIST when it is taken); 0 or the errno.
    int rename(const std::string& from, const std::string& to, bool only_if_free) const;
    // 0 or the errno.
    int remove(const std::string& name) const;
    // The name by which a writer opens `name` in it itself.
    std::filesystem::path path_of(const std::string& name) const;
    // What remove_file_now() (interruptions.h) takes for this folder, valid
    // while it is held open.
    std::intptr_t token() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether two names in one folder name the same file there: the same bytes
// on a POSIX system; on Windows, whose folders ignore case, the same but
// for case.
bool same_name(const std::string& a, const std::string& b);

// Fills `bytes` from the system's source of randomness, without waiting
// for it; false when it has none to give yet.
bool random_bytes(unsigned char* bytes, std::size_t size);

// 0 when this user may write the existing file `path`, else the errno.
int may_write(const std::filesystem::path& path);

// 0 when this user may list the folder `path` and open what it holds,
// else the errno.
int may_read_folder(const std::filesystem::path& path);

// Opens an existing file that is no regular file (a device, a FIFO, a
// terminal) to be written as it is; -1 with `error` set when it cannot.
int open_in_place(const std::filesystem::path& path, int& error);

// Creates `path`, which must not exist, for reading and writing bytes,
// not inherited by child processes, and open by name to other writers of
// this process meanwhile (the recorder opens its file by name); -1 with
// `error` set (EEXIST when the name is taken).
int create_exclusive(const std::filesystem::path& path, int& error);

// The permissions a new file gets here (0666 less the process's umask),
// and giving them to an open file.
unsigned new_file_permissions();
void set_permissions(int descriptor, unsigned permissions);

// Puts `from` in the place of `to` in one step, replacing any file there;
// 0 or the errno.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file `path`; 0 or the errno.
int remove_file(const std::filesystem::path& path);

// Writes what it can of `bytes`: the count written, or -1 with errno set
// (EINTR: try again).
long long write_some(int descriptor, const void* bytes, std::size_t size);
// Writes all of `bytes` at `offset`, leaving the descriptor's position
// alone; 0 or the errno.
int write_at(int descriptor, const void* bytes, std::size_t size, std::uint64_t offset);
// 0 or the errno.
int close_descriptor(int descriptor);

// The open descriptor `path` stands for: 1 for "-" on every system, and on
// a POSIX system 1 for /dev/stdout, 2 for /dev/stderr, N for /dev/fd/N; -1
// for any other name.
int named_descriptor(const std::filesystem::path& path);
// The name by which a writer opens the descriptor `descriptor` itself.
std::filesystem::path descriptor_name(int descriptor);

// Opens the null device on any of standard input, output and error that is
// closed, so that no output file takes the place of one and receives the
// demo's console text; `closed` tells which were.
void keep_standard_descriptors_open(bool closed[3]);

}  // namespace app::os
