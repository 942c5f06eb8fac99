#include "app/os/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace app::os {

namespace {

// What inotify is asked to tell of a watched folder: any way a file of it
// gets new contents (written in place, or saved beside and renamed over),
// goes, or changes its permissions, and the folder itself going.
constexpr std::uint32_t WATCHED_EVENTS = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FolderWatch::Impl {
    int inotify = -1;
    std::map<int, std::string> watched;  // inotify watch -> key
};

FolderWatch::FolderWatch() : impl_(std::make_unique<Impl>())
{
    impl_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FolderWatch::~FolderWatch()
{
    if (impl_->inotify >= 0) {
        ::close(impl_->inotify);
    }
}

bool FolderWatch::available() const { return impl_->inotify >= 0; }

bool FolderWatch::watch(const std::string& key, const std::filesystem::path& path)
{
    if (impl_->inotify < 0) {
        return false;
    }
    unwatch(key);
    const int watch = ::inotify_add_watch(impl_->inotify, path.c_str(), WATCHED_EVENTS);
    if (watch < 0) {
        return false;
    }
    impl_->watched[watch] = key;
    return true;
}

void FolderWatch::unwatch(const std::string& key)
{
    for (auto it = impl_->watched.begin(); it != impl_->watched.end(); ++it) {
        if (it->second == key) {
            ::inotify_rm_watch(impl_->inotify, it->first);
            impl_->watched.erase(it);
            return;
        }
    }
}

std::vector<FolderWatch::Notice> FolderWatch::take()
{
    std::vector<Notice> notices;
    if (impl_->inotify < 0) {
        return notices;
    }
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(impl_->inotify, buffer, sizeof buffer);
        if (got <= 0) {
            // EAGAIN: nothing more for now. On an overflow of the kernel's
            // queue the next event says so below.
            break;
        }
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                notices.push_back({"", "", false, true});
                continue;
            }
            const auto folder = impl_->watched.find(event->wd);
            if (folder == impl_->watched.end()) {
                continue;
            }
            if (event->mask & IN_IGNORED) {
                notices.push_back({folder->second, "", true, false});
                impl_->watched.erase(folder);
                continue;
            }
            // The folder itself (gone, moved, its permissions changed) or a
            // file in it.
            const bool itself = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 || event->len == 0;
            notices.push_back({folder->second, itself ? "" : event->name, false, false});
        }
    }
    return notices;
}

std::pair<std::int64_t, std::int64_t> file_stamp(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {-1, -1};
    }
    return {static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_size)};
}

}  // namespace app::os
