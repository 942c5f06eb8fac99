#include "app/os/module_loader.h"

#include <dlfcn.h>

#include <system_error>

namespace app::os {

std::string module_file_name(const std::string& stem) { return stem + ".so"; }

void* open_module(const std::filesystem::path& file, std::string& why)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "it cannot be loaded";
        if (why.find("failed to map segment") != std::string::npos) {
            // The loader's words for an address space too small for the
            // module and its libraries, which is no missing file.
            why = "out of memory loading it (" + why + "; see ulimit -v)";
        }
    }
    return handle;
}

// Each module comes in the package named after its file.
std::string where_a_module_comes_from(const std::string& stem) { return "it comes in the package " + stem; }

void* module_entry(void* module, const char* name) { return dlsym(module, name); }

std::filesystem::path executable_path(std::string& why)
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        why = error.message();
        return {};
    }
    return self;
}

}  // namespace app::os
