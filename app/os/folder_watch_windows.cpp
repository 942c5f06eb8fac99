/*
 * Watches folders by keeping one asynchronous read of changes pending on each, and collects the
 * results when asked, without a thread of its own. watch() opens the folder and starts the first
 * read; take() polls each read, turns a finished one into notices and starts the next. A read that
 * fails or cannot be restarted ends that watch with a last notice. The second part reads a file's
 * time and size directly, without any watch.
 */
#include "app/os/folder_watch.h"

#include <windows.h>

#include <map>

#include "app/os/text.h"

namespace app::os {

namespace {

// What a watched folder is asked to tell: a file of it made, removed,
// renamed, written or given other attributes.
constexpr DWORD WATCHED_CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// One watched folder: its handle and the read of its changes that is
// always pending.
struct Folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE done = nullptr;
    OVERLAPPED pending{};
    // The system writes here and into `pending` while a read is open, so a Folder must not move or
    // be freed before that read ends. The map holds it by pointer for this reason.
    alignas(DWORD) unsigned char buffer[16 * 1024];

    bool ask()
    {
        pending = {};
        pending.hEvent = done;
        // FALSE leaves subfolders' contents out. Changes made between two reads are kept by the
        // system for the open handle and come with the next one.
        return ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE, WATCHED_CHANGES, nullptr, &pending,
                                     nullptr) != 0;
    }
    ~Folder()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CancelIoEx(handle, &pending);
            DWORD ignored = 0;
            // Cancelling only asks. Waiting for the read to end keeps the system from writing into
            // freed memory.
            GetOverlappedResult(handle, &pending, &ignored, TRUE);
            CloseHandle(handle);
        }
        if (done != nullptr) {
            CloseHandle(done);
        }
    }
};

}  // namespace

struct FolderWatch::Impl {
    std::map<std::string, std::unique_ptr<Folder>> watched;  // by key
};

FolderWatch::FolderWatch() : impl_(std::make_unique<Impl>()) {}
FolderWatch::~FolderWatch() = default;

bool FolderWatch::available() const { return true; }

bool FolderWatch::watch(const std::string& key, const std::filesystem::path& path)
{
    // The old watch goes first, so a failure below leaves the key watching nothing.
    unwatch(key);
    auto folder = std::make_unique<Folder>();
    // Shared for every use, so that the watch keeps no editor from saving,
    // renaming or removing anything in it.
    folder->handle =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    folder->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (folder->handle == INVALID_HANDLE_VALUE || folder->done == nullptr || !folder->ask()) {
        // Dropping `folder` closes whatever was opened.
        return false;
    }
    impl_->watched[key] = std::move(folder);
    return true;
}

void FolderWatch::unwatch(const std::string& key) { impl_->watched.erase(key); }

std::vector<FolderWatch::Notice> FolderWatch::take()
{
    std::vector<Notice> notices;
    for (auto it = impl_->watched.begin(); it != impl_->watched.end();) {
        Folder& folder = *it->second;
        DWORD got = 0;
        // FALSE means not to wait. Each call takes at most one finished read per folder.
        if (!GetOverlappedResult(folder.handle, &folder.pending, &got, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) {
                ++it;  // nothing yet
                continue;
            }
            // The folder went (or its volume): watched again once it is back.
            notices.push_back({it->first, "", true, false});
            it = impl_->watched.erase(it);
            continue;
        }
        if (got == 0) {
            // More changes than the buffer held.
            notices.push_back({it->first, "", false, true});
        }
        for (DWORD at = 0; got > 0;) {
            const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder.buffer + at);
            // The length is in bytes and the name has no terminator: 10 bytes are 5 characters. A
            // rename gives two records, the old name and the new.
            const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
            notices.push_back({it->first, utf8_text(std::filesystem::path(name)), false, false});
            if (change->NextEntryOffset == 0) {
                break;
            }
            at += change->NextEntryOffset;
        }
        // Only now may the buffer be reused, since the next read overwrites the records just
        // parsed.
        if (!folder.ask()) {
            notices.push_back({it->first, "", true, false});
            it = impl_->watched.erase(it);
            continue;
        }
        ++it;
    }
    return notices;
}

std::pair<std::int64_t, std::int64_t> file_stamp(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
        return {-1, -1};
    }
    const std::int64_t time = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime);
    // Joins the two halves: a high half of 1 and a low half of 0 is 4294967296 bytes.
    const std::int64_t size =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return {time * 100, size};
}

}  // namespace app::os
