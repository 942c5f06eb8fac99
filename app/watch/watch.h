// Live reload of an asset folder: notices when a file of it changes (told
// by the system, app/os/folder_watch.h, or looked for twice a second where
// that is unavailable), reads again only the files that changed, checks the whole
// set as --check-assets does, and keeps the data image of the last fit
// state, which the run (and every seek in it) starts from while the folder
// itself is being edited. Only the files the demo reads are ever opened, each
// up to its own size limit: other files in the folder cost nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/os/files.h"

namespace app {

namespace os {
class FolderWatch;
}

class AssetWatch {
public:
    // Reads `folder`, which the caller has found fit. Throws Failure, with
    // every fault, when it is not.
    explicit AssetWatch(std::filesystem::path folder);
    ~AssetWatch();
    AssetWatch(const AssetWatch&) = delete;
    AssetWatch& operator=(const AssetWatch&) = delete;

    // The packed data image of the last fit state of the folder.
    const std::shared_ptr<const std::vector<std::uint8_t>>& image() const { return image_; }

    enum class Change { none, fit, refused };
    // Takes in what changed since the last call, without waiting. Once
    // the folder has been still for a moment after a change (an editor's
    // save is several steps), reads the changed files again: on `fit`
    // image() is the new state; on `refused`, faults() names what is wrong,
    // one line per fault naming the folder's own file. changed() names the
    // files read again, relative to the folder.
    Change poll();
    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<std::string>& changed() const { return changed_; }

private:
    struct File {
        std::vector<std::uint8_t> bytes;
        std::string fault;  // from the read, without the name; "" when read
        bool stale = true;
    };
    using Clock = std::chrono::steady_clock;

    bool watch_folders();
    bool take_events();
    bool stat_changed();
    bool mark_stale(const std::string& folder, const std::string& name);

    std::filesystem::path folder_;
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    std::vector<std::string> faults_;
    std::vector<std::string> changed_;
    std::map<std::string, File> files_;         // by name relative to the folder
    std::unique_ptr<os::FolderWatch> notices_;  // each folder by its name ("" the top)
    // The folder each watched name was put on, by identity: a name that
    // comes to lead elsewhere (a symlink pointed at another folder) is
    // watched again where it leads now.
    std::map<std::string, os::FileIdentity> aims_;
    Clock::time_point last_aim_{};
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> stamps_;  // without notices: time, size
    bool pending_ = false;
    Clock::time_point last_event_{};
    Clock::time_point last_look_{};
};

}  // namespace app
