#include "app/watch/watch.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "app/error.h"
#include "tools/assetio/assetio.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// FNV-1a over the file's bytes (an asset folder is small); 0 when it
// cannot be read.
std::uint64_t content_hash(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    std::uint64_t hash = 0xCBF29CE484222325u;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001B3u;
        }
    }
    return hash;
}

} // namespace

AssetWatch::AssetWatch(fs::path folder) : folder_(std::move(folder))
{
    seen_ = look();
    copy_ = take_copy();
}

AssetWatch::~AssetWatch()
{
    std::error_code error;
    fs::remove_all(copy_, error);
}

// Every file under the folder, with its size and time, in name order.
std::vector<AssetWatch::Entry> AssetWatch::look() const
{
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        std::error_code file_error;
        if (!it->is_regular_file(file_error)) {
            continue;
        }
        Entry e{it->path(), it->last_write_time(file_error), content_hash(it->path())};
        if (!file_error) {
            entries.push_back(std::move(e));
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

fs::path AssetWatch::take_copy() const
{
    std::string pattern = (fs::temp_directory_path() / "zantofluxer-assets-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw Failure("--watch: cannot make a folder for a copy of " + folder_.string());
    }
    fs::path copy = name.data();
    std::error_code error;
    fs::copy(folder_, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) {
        fs::remove_all(copy, error);
        throw Failure("--watch: cannot copy " + folder_.string() + " (" + error.message() + ")");
    }
    return copy;
}

AssetWatch::Change AssetWatch::poll()
{
    std::vector<Entry> now = look();
    if (now == seen_) {
        return Change::none;
    }
    seen_ = std::move(now);
    fs::path fresh;
    try {
        fresh = take_copy();
    } catch (const Failure& e) {
        faults_ = {e.what()};
        return Change::refused;
    }
    faults_ = assetio::check_asset_folder(fresh);
    if (!faults_.empty()) {
        // Name the folder's own files, not the copy's.
        const std::string from = fresh.string(), to = folder_.string();
        for (std::string& fault : faults_) {
            for (std::size_t at = fault.find(from); at != std::string::npos; at = fault.find(from, at + to.size())) {
                fault.replace(at, from.size(), to);
            }
        }
        std::error_code error;
        fs::remove_all(fresh, error);
        return Change::refused;
    }
    std::error_code error;
    fs::remove_all(copy_, error);
    copy_ = fresh;
    return Change::fit;
}

} // namespace app
