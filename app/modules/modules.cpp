#include "app/modules/modules.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "app/error.h"

// Present only in a program that has the module's code linked in.
extern "C" {
__attribute__((weak)) const app::WindowModule* zantofluxer_window_module();
__attribute__((weak)) const app::RecorderModule* zantofluxer_recorder_module();
}

namespace app {

namespace {

constexpr const char* WINDOW_FILE = "zantofluxer-window.so";
constexpr const char* RECORDER_FILE = "zantofluxer-recorder.so";

template <typename Table>
const Table& load(const char* file_name, const char* entry_name, const char* purpose)
{
    std::filesystem::path file = module_folder() / file_name;
    // The handle stays open for the rest of the process: the module's code
    // may run until exit (destructors of what it made).
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw Failure(std::string(purpose) + " needs the module " + file_name + ": " +
                      (why != nullptr ? why : "it cannot be loaded"));
    }
    auto entry = reinterpret_cast<const Table* (*)()>(dlsym(handle, entry_name));
    const Table* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != MODULE_TABLE_VERSION) {
        throw Failure(file.string() + ": not a module of this build of zantofluxer (" + purpose + ")");
    }
    return *table;
}

} // namespace

std::filesystem::path module_folder()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure(std::string("cannot find the program's own folder for its modules: ") + error.message());
    }
    return self.parent_path();
}

std::vector<ModuleFile> module_files()
{
    const std::filesystem::path folder = module_folder();
    return {{"window", folder / WINDOW_FILE, zantofluxer_window_module != nullptr},
            {"recorder", folder / RECORDER_FILE, zantofluxer_recorder_module != nullptr}};
}

const WindowModule& window_module()
{
    if (zantofluxer_window_module != nullptr) {
        return *zantofluxer_window_module();
    }
    static const WindowModule& table =
        load<WindowModule>(WINDOW_FILE, "zantofluxer_window_module", "the window");
    return table;
}

const RecorderModule& recorder_module()
{
    if (zantofluxer_recorder_module != nullptr) {
        return *zantofluxer_recorder_module();
    }
    static const RecorderModule& table =
        load<RecorderModule>(RECORDER_FILE, "zantofluxer_recorder_module", "--record");
    return table;
}

} // namespace app
