// Live reload of an asset folder: notices when a file of it changes, checks
// it again, and keeps a private copy of the last folder that was fit, so
// that the run (and every seek in it) goes on from that copy while the
// folder itself is being edited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

class AssetWatch {
public:
    // Takes the first copy of `folder`, which the caller has found fit.
    // Throws Failure when it cannot be copied.
    explicit AssetWatch(std::filesystem::path folder);
    ~AssetWatch();
    AssetWatch(const AssetWatch&) = delete;
    AssetWatch& operator=(const AssetWatch&) = delete;

    // The copy the run should read.
    const std::filesystem::path& copy() const { return copy_; }

    enum class Change { none, fit, refused };
    // Looks at the folder: when a file changed since the last look, copies
    // and checks it. On `fit` the new copy replaces the old one (see copy());
    // on `refused`, faults() names what is wrong, in the folder's own names.
    Change poll();
    const std::vector<std::string>& faults() const { return faults_; }

private:
    // A file as last seen: its time, and a hash of its bytes for an edit
    // within the file system's time resolution.
    struct Entry {
        std::filesystem::path path;
        std::filesystem::file_time_type time;
        std::uint64_t hash;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> look() const;
    std::filesystem::path take_copy() const;

    std::filesystem::path folder_;
    std::filesystem::path copy_;
    std::vector<Entry> seen_;
    std::vector<std::string> faults_;
};

} // namespace app
