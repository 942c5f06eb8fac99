#include "app/watch/watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/error.h"
#include "tools/assetio/assetio.h"
#include "tools/assetio/file_read.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// What inotify is asked to tell of a watched folder: any way a file of it
// gets new contents (written in place, or saved beside and renamed over),
// goes, or changes its permissions, and the folder itself going.
constexpr std::uint32_t WATCHED_EVENTS = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// An editor's save is several steps; the files are read again once the
// folder has been still this long.
constexpr auto SETTLE = std::chrono::milliseconds(100);
// Without inotify, how often the files' times and sizes are looked at.
constexpr auto LOOK_EVERY = std::chrono::milliseconds(500);

// The folder part of an asset file's name ("" for one at the top).
std::string folder_of(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

} // namespace

AssetWatch::AssetWatch(fs::path folder) : folder_(std::move(folder))
{
    for (const char* name : assetio::asset_file_names()) {
        files_[name];
    }
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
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

AssetWatch::~AssetWatch()
{
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

// Watches the top folder and each folder of the layout where its name
// leads now: a folder already watched keeps its watch, one whose name now
// leads to another folder (a symlink changed, a folder renamed over it) is
// watched there instead, and its files are read again. True when a watch
// was moved or added for a folder that had none.
bool AssetWatch::watch_folders()
{
    if (inotify_ < 0) {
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
        struct stat info{};
        const bool there = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        const auto aim = aims_.find(folder);
        if (aim != aims_.end()) {
            if (there && aim->second.device == info.st_dev && aim->second.inode == info.st_ino) {
                continue;
            }
            // Its events from now on are no longer this folder's.
            ::inotify_rm_watch(inotify_, aim->second.watch);
            watched_.erase(aim->second.watch);
            aims_.erase(aim);
            mark_stale(folder, "");
            moved = true;
        }
        if (!there) {
            continue;
        }
        const int watch = ::inotify_add_watch(inotify_, path.c_str(), WATCHED_EVENTS);
        if (watch >= 0) {
            watched_[watch] = folder;
            aims_[folder] = Aim{watch, info.st_dev, info.st_ino};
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

// Reads what inotify has to tell; true when something of the layout
// changed.
bool AssetWatch::take_events()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
        if (got <= 0) {
            // EAGAIN: nothing more for now. On an overflow of the kernel's
            // queue the next event says so below.
            break;
        }
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                mark_stale("", "");
                changed = true;
                continue;
            }
            const auto folder = watched_.find(event->wd);
            if (folder == watched_.end()) {
                continue;
            }
            const std::string where = folder->second;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder itself went: everything in it is read again
                // (and found missing), and it is watched again if it comes
                // back.
                mark_stale(where, "");
                if (event->mask & IN_IGNORED) {
                    aims_.erase(where);
                    watched_.erase(folder);
                }
                changed = true;
                continue;
            }
            if (event->len == 0) {
                // The folder itself: its permissions changed, say. What it
                // holds is read again, or it is told that it cannot be.
                mark_stale(where, "");
                changed = true;
            } else if (mark_stale(where, event->name)) {
                changed = true;
            }
        }
    }
    if (changed) {
        watch_folders();
    }
    return changed;
}

// Without inotify: compares each file's time and size with the last look.
bool AssetWatch::stat_changed()
{
    bool changed = false;
    for (auto& [name, file] : files_) {
        struct stat info{};
        std::pair<std::int64_t, std::int64_t> stamp{-1, -1};
        if (::stat((folder_ / name).c_str(), &info) == 0) {
            stamp = {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_size)};
        }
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
    if (inotify_ >= 0) {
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
    if (::access(folder_.c_str(), R_OK | X_OK) != 0) {
        faults_ = {"--watch: cannot read the folder \"" + folder_.string() + "\": " + std::strerror(errno)};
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

} // namespace app
