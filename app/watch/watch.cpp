#include "app/watch/watch.h"

#include <algorithm>
#include <cstring>

#include "app/error.h"
#include "app/os/files.h"
#include "app/os/folder_watch.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// An editor's save is several steps; the files are read again once the
// folder has been still this long.
constexpr auto SETTLE = std::chrono::milliseconds(100);
// Without the system's notices, how often the files' times and sizes are looked at.
constexpr auto LOOK_EVERY = std::chrono::milliseconds(500);

// The folder part of an asset file's name ("" for one at the top).
std::string folder_of(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

}  // namespace

AssetWatch::AssetWatch(fs::path folder) : folder_(std::move(folder))
{
    for (const char* name : assetio::asset_file_names()) {
        files_[name];
    }
    notices_ = std::make_unique<os::FolderWatch>();
    watch_folders();
    stat_changed();
    pending_ = true;
    last_event_ = Clock::now() - SETTLE;
    if (poll() != Change::fit) {
        const std::size_t more = faults_.empty() ? 0 : faults_.size() - 1;
        throw Failure(faults_.empty() ? "--watch: cannot read " + folder_.string()
                                      : faults_.front() + (more > 0 ? " (and " + std::to_string(more) + " more)" : ""));
    }
}

AssetWatch::~AssetWatch() = default;

// Watches the top folder and each folder of the layout where its name
// leads now: a folder already watched keeps its watch, one whose name now
// leads to another folder (a symlink changed, a folder renamed over it) is
// watched there instead, and its files are read again. True when a watch
// was moved or added for a folder that had none.
bool AssetWatch::watch_folders()
{
    if (!notices_->available()) {
        return false;
    }
    std::vector<std::string> folders = {""};
    for (const auto& [name, file] : files_) {
        const std::string folder = folder_of(name);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    bool moved = false;
    for (const std::string& folder : folders) {
        const fs::path path = folder.empty() ? folder_ : folder_ / folder;
        const os::FileFacts info = os::file_facts(path);
        const bool there = info.error == 0 && info.kind == os::FileKind::folder;
        const auto aim = aims_.find(folder);
        if (aim != aims_.end()) {
            if (there && aim->second == info.identity) {
                continue;
            }
            // Its notices from now on are no longer this folder's.
            notices_->unwatch(folder);
            aims_.erase(aim);
            mark_stale(folder, "");
            moved = true;
        }
        if (!there) {
            continue;
        }
        if (notices_->watch(folder, path)) {
            aims_[folder] = info.identity;
            mark_stale(folder, "");
            moved = true;
        }
    }
    return moved;
}

// Every file in `folder` named `name`, or in the folder of the layout that
// `name` is,
// needs reading again; false when no file of the layout is meant.
bool AssetWatch::mark_stale(const std::string& folder, const std::string& name)
{
    const std::string path = folder.empty() ? name : folder + "/" + name;
    bool any = false;
    for (auto& [file_name, file] : files_) {
        if (file_name == path || path.empty() || folder_of(file_name) == path) {
            file.stale = true;
            any = true;
        }
    }
    return any;
}

// Takes what the system has told; true when something of the layout
// changed.
bool AssetWatch::take_events()
{
    bool changed = false;
    for (const os::FolderWatch::Notice& notice : notices_->take()) {
        if (notice.overflow) {
            mark_stale("", "");
            changed = true;
        } else if (notice.name.empty()) {
            // The folder itself went, or its permissions changed, say:
            // everything in it is read again (and found missing, or told
            // that it cannot be), and it is watched again if it comes back.
            mark_stale(notice.key, "");
            if (notice.watch_ended) {
                aims_.erase(notice.key);
            }
            changed = true;
        } else if (mark_stale(notice.key, notice.name)) {
            changed = true;
        }
    }
    if (changed) {
        watch_folders();
    }
    return changed;
}

// Without the system's notices: compares each file's time and size with
// the last look.
bool AssetWatch::stat_changed()
{
    bool changed = false;
    for (auto& [name, file] : files_) {
        const std::pair<std::int64_t, std::int64_t> stamp = os::file_stamp(folder_ / name);
        auto [seen, fresh] = stamps_.try_emplace(name, stamp);
        if (!fresh && seen->second != stamp) {
            seen->second = stamp;
            file.stale = true;
            changed = true;
        }
    }
    return changed;
}

AssetWatch::Change AssetWatch::poll()
{
    const Clock::time_point now = Clock::now();
    bool changed = false;
    if (notices_->available()) {
        changed = take_events();
        if (now - last_aim_ >= SETTLE) {
            // Where the folder's names lead now: a folder that went is
            // watched again once it is back, one whose name leads
            // elsewhere is watched there.
            last_aim_ = now;
            changed = watch_folders() || changed;
        }
    } else if (now - last_look_ >= LOOK_EVERY) {
        last_look_ = now;
        changed = stat_changed();
    }
    if (changed) {
        pending_ = true;
        last_event_ = now;
    }
    if (!pending_ || now - last_event_ < SETTLE) {
        return Change::none;
    }
    pending_ = false;
    changed_.clear();
    std::error_code error;
    if (!fs::is_directory(folder_, error)) {
        faults_ = {"--watch: \"" + folder_.string() + "\" is not a folder"};
        mark_stale("", "");
        return Change::refused;
    }
    if (const int error = os::may_read_folder(folder_); error != 0) {
        faults_ = {"--watch: cannot read the folder \"" + folder_.string() + "\": " + std::strerror(error)};
        mark_stale("", "");
        return Change::refused;
    }
    // The loader asks for each file with its own size limit; a file read
    // since its last change is served from what was read then.
    auto read = [this](const char* name, std::size_t limit, std::vector<std::uint8_t>& bytes) {
        File& file = files_[name];
        if (file.stale) {
            file.fault = assetio::read_regular_file(folder_ / name, limit, file.bytes);
            file.stale = false;
            changed_.push_back(name);
        }
        bytes = file.bytes;
        return file.fault;
    };
    auto image = std::make_unique<AssetImage>();
    faults_ = assetio::check_asset_files(folder_, read, *image);
    if (!faults_.empty()) {
        return Change::refused;
    }
    image_ = std::make_shared<const std::vector<std::uint8_t>>(assetio::pack_image(*image));
    return Change::fit;
}

}  // namespace app
