// Reading and opening asset files with Windows calls: names in UTF-16 as
// the system spells them, and bytes read as they are (no text mode).
#include "tools/assetio/file_read.h"
#include "tools/assetio/windows_errors.h"

#include <windows.h>

#include <cerrno>
#include <string>

namespace assetio {

namespace {

struct Handle {
    HANDLE handle;
    ~Handle() { CloseHandle(handle); }
};

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, size_t limit, std::vector<uint8_t>& bytes)
{
    // A folder cannot be opened as a file here at all; tell it by its
    // attributes first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a folder, not a file";
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return "cannot open the file (" + open_fault(path, errno_for(GetLastError())) + ")";
    }
    Handle file{handle};
    // A pipe, a console or a device under an asset's name is refused, as a
    // FIFO is elsewhere.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    bytes.clear();
    uint8_t buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            return "cannot read the file";
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > limit) {
            return "the file is larger than " + std::to_string(limit) + " bytes";
        }
    }
    return "";
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode)
{
    // The C library's modes are text by default here; every file this
    // program reads or writes is bytes.
    std::wstring wide_mode;
    for (const char* c = mode; *c != '\0'; ++c) {
        wide_mode += static_cast<wchar_t>(*c);
    }
    if (wide_mode.find(L'b') == std::wstring::npos) {
        wide_mode += L'b';
    }
    return _wfopen(path.c_str(), wide_mode.c_str());
}

}  // namespace assetio
