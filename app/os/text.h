// Paths as text: a path holds its name as the system spells it (bytes on a
// POSIX system, UTF-16 on Windows); the program's own text is UTF-8.
#pragma once

#include <filesystem>
#include <string>

namespace app::os {

// The path's name in UTF-8, for messages and the command line.
inline std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// The path named by UTF-8 text.
inline std::filesystem::path utf8_path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace app::os
