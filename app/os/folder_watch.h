// Change notices of folders, as the system gives them (inotify on Linux,
// change notification on Windows), for the watched asset folder
// (app/watch/), and the files' times and sizes where it gives none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app::os {

class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False where the system gives no notices (the caller then looks at
    // the files' times and sizes now and then).
    bool available() const;
    // Watches the folder `path` under the name `key`, in place of what the
    // key watched before. False when it cannot be watched (it is not there).
    bool watch(const std::string& key, const std::filesystem::path& path);
    // Stops watching what `key` names; its notices from now on are dropped.
    void unwatch(const std::string& key);

    struct Notice {
        std::string key;  // the folder's
        // The file in it that changed, in UTF-8; "" for the folder itself.
        std::string name;
        bool watch_ended = false;  // the folder went for good; its watch is dropped
        bool overflow = false;     // notices were lost: anything may have changed
    };
    // What the system told since the last call, without waiting: any way a
    // file of a watched folder gets new contents (written in place, or saved
    // beside and renamed over), goes, or changes its attributes, and the
    // folder itself changing, going or being moved.
    std::vector<Notice> take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file's modification time (nanoseconds, of the system's own epoch)
// and its size; {-1, -1} when it is not there.
std::pair<std::int64_t, std::int64_t> file_stamp(const std::filesystem::path& path);

}  // namespace app::os
