#include "tools/assetio/file_read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace assetio {

namespace {

bool same_but_case(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && a != b &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::string case_twin(const std::string& file, const std::vector<std::string>& beside)
{
    for (const std::string& name : beside) {
        if (same_but_case(name, file)) {
            return "; there is " + name + ", which differs in case";
        }
    }
    return "";
}

std::string open_fault(const std::filesystem::path& path, int error)
{
    std::string fault = std::strerror(error);
    if (error != ENOENT) {
        return fault;
    }
    // A name that differs only in case is the likeliest slip, and one a
    // folder made on another system brings along.
    std::vector<std::string> beside;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        beside.push_back(it->path().filename().string());
    }
    return fault + case_twin(path.filename().string(), beside);
}

}  // namespace assetio
