// Reading an asset file whole, and only if it is a regular file: a FIFO, a
// device or a folder under an asset's name is refused instead of read (a
// FIFO with no writer would otherwise hold the reader forever).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace assetio {

// Reads the regular file `path` of at most `limit` bytes into `bytes`.
// Returns "" on success, else the fault, without the file name.
// The system calls are the host system's (file_open_posix.cpp,
// file_open_windows.cpp).
std::string read_regular_file(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes);

// std::fopen of `path` as the system spells it (UTF-8 names included), in
// binary mode on every system. Null when it cannot be opened, with errno
// set.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Why `path` could not be opened, from the `error` (an errno value) of the attempt: the
// system's reason, and a file beside it whose name differs only in case.
std::string open_fault(const std::filesystem::path& path, int error);

// What open_fault adds to the reason a missing `file` was not found when
// the names `beside` it are those of its folder: the one that differs from
// it only in case, or "".
std::string case_twin(const std::string& file, const std::vector<std::string>& beside);

}  // namespace assetio
