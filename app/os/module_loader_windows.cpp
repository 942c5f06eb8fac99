#include "app/os/module_loader.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "app/os/windows_error.h"

namespace app::os {

namespace {

// The names of the libraries a PE file imports, read from its import
// table; empty where the file is not one.
std::vector<std::string> imported_libraries(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= bytes.size() ? u16(at) | u16(at + 2) << 16 : 0;
    };
    std::vector<std::string> names;
    const std::uint32_t pe = u32(0x3C);
    if (u32(pe) != 0x4550) {  // "PE\0\0"
        return names;
    }
    const std::uint32_t sections = u16(pe + 6);
    const std::size_t optional = pe + 24;
    const std::uint32_t optional_size = u16(pe + 20);
    // The import table is the second data directory, after 112 bytes of a
    // 64-bit optional header or 96 of a 32-bit one.
    const std::size_t directories = optional + (u16(optional) == 0x20B ? 112 : 96);
    const std::uint32_t import_rva = u32(directories + 8);
    auto file_offset = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t section = optional + optional_size + 40 * i;
            const std::uint32_t start = u32(section + 12);
            const std::uint32_t size = std::max(u32(section + 8), u32(section + 16));
            if (rva >= start && rva < start + size) {
                return rva - start + u32(section + 20);
            }
        }
        return bytes.size();
    };
    if (import_rva == 0) {
        return names;
    }
    for (std::size_t entry = file_offset(import_rva); entry + 20 <= bytes.size(); entry += 20) {
        const std::uint32_t name_rva = u32(entry + 12);
        if (name_rva == 0) {
            break;
        }
        const std::size_t at = file_offset(name_rva);
        std::string name;
        for (std::size_t i = at; i < bytes.size() && bytes[i] != 0; ++i) {
            name += static_cast<char>(bytes[i]);
        }
        names.push_back(name);
    }
    return names;
}

// A library the system would find for a module in `folder`: already
// loaded, beside the module, or on the system's search path.
bool findable(const std::string& name, const std::filesystem::path& folder)
{
    const std::wstring wide = std::filesystem::path(name).wstring();
    if (GetModuleHandleW(wide.c_str()) != nullptr) {
        return true;
    }
    std::error_code error;
    if (std::filesystem::exists(folder / wide, error)) {
        return true;
    }
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, wide.c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
}

// The first library that `file`, or a library of its own folder that it
// needs, imports and the system cannot find; "" when there is none.
std::string missing_library(const std::filesystem::path& file, std::set<std::string>& seen)
{
    const std::filesystem::path folder = file.parent_path();
    for (const std::string& name : imported_libraries(file)) {
        if (!seen.insert(name).second) {
            continue;
        }
        if (!findable(name, folder)) {
            return name;
        }
        std::error_code error;
        if (std::filesystem::exists(folder / name, error)) {
            std::string deeper = missing_library(folder / name, seen);
            if (!deeper.empty()) {
                return deeper;
            }
        }
    }
    return "";
}

}  // namespace

std::string module_file_name(const std::string& stem) { return stem + ".dll"; }

void* open_module(const std::filesystem::path& file, std::string& why)
{
    // The libraries the module needs are looked for beside it first.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD error = GetLastError();
        why = windows_error_text(error);
        if (error == ERROR_MOD_NOT_FOUND) {
            // The system does not say which library it missed.
            std::set<std::string> seen;
            const std::string missing = missing_library(file, seen);
            if (!missing.empty()) {
                why = "the library " + missing + " it needs is missing";
            }
        }
    }
    return module;
}

// Each module comes in the program's zip and installer, beside the program.
std::string where_a_module_comes_from(const std::string&)
{
    return "it comes with the program, beside it: unpack or install the whole of it again";
}

void* module_entry(void* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::filesystem::path executable_path(std::string& why)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            why = windows_error_text(GetLastError());
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace app::os
