/*
 * Finds the window and recorder modules and hands out their tables. Where a module's code is
 * linked in, its entry point is called directly; otherwise the folders of the search path are gone
 * through, the library is opened, its entry point is looked up by name and the table's version is
 * compared. The listing of module files uses the same search as the loader, so both name the same
 * place.
 */
#include "app/modules/modules.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/error.h"
#include "app/os/module_loader.h"
#include "app/outputs/recorder_module.h"

// Present only in a program that has the module's code linked in.
extern "C" {
// A weak function that nothing defines links with a null address instead of failing the link. The
// comparisons with nullptr below rest on this, and each call has to stay behind one.
__attribute__((weak)) const app::WindowModule* zantofluxer_window_module();
__attribute__((weak)) const app::RecorderModule* zantofluxer_recorder_module();
}

namespace app {

namespace {

const std::string WINDOW_FILE = os::module_file_name("zantofluxer-window");
const std::string RECORDER_FILE = os::module_file_name("zantofluxer-recorder");

// The module's file in the first folder of the search path that has it.
std::optional<std::filesystem::path> located(const std::string& file_name)
{
    for (const std::filesystem::path& folder : module_folders()) {
        std::error_code error;
        // With the error_code form, a folder that cannot be looked into counts as one without the
        // file, and the search goes on to the next.
        if (std::filesystem::exists(folder / file_name, error)) {
            return (folder / file_name).lexically_normal();
        }
    }
    return std::nullopt;
}

std::filesystem::path find_module(const std::string& file_name, const char* purpose)
{
    if (std::optional<std::filesystem::path> file = located(file_name)) {
        return *file;
    }
    throw Failure(std::string(purpose) + " needs the module " + file_name + ", looked for in " + looked_for() + ": " +
                  os::where_a_module_comes_from(std::filesystem::path(file_name).stem().string()));
}

// Table needs a `version` member and a static VERSION. The library is left open on success,
// because the table returned and the functions it points to lie inside it.
template <typename Table>
const Table& load(const std::string& file_name, const char* entry_name, const char* purpose)
{
    const std::filesystem::path file = find_module(file_name, purpose).lexically_normal();
    std::string why;
    void* handle = os::open_module(file, why);
    if (handle == nullptr) {
        throw Failure(std::string(purpose) + " needs the module " + file.string() + ": " + why);
    }
    // The compiler cannot check this cast: the name alone vouches for the signature, so a change
    // to an entry point's type has to be made on both sides.
    auto entry = reinterpret_cast<const Table* (*)()>(os::module_entry(handle, entry_name));
    const Table* table = entry != nullptr ? entry() : nullptr;
    // The version is looked at before anything else in the table, since another version may lay
    // out the rest differently; `version` therefore has to keep its place.
    if (table == nullptr || table->version != Table::VERSION) {
        throw Failure(file.string() + ": not a module of this build of zantofluxer (" + purpose + ")");
    }
    return *table;
}

}  // namespace

std::filesystem::path program_folder()
{
    std::string why;
    const std::filesystem::path self = os::executable_path(why);
    if (self.empty()) {
        throw Failure("cannot find the program's own folder: " + why);
    }
    return self.parent_path();
}

std::vector<std::filesystem::path> module_folders()
{
    const std::filesystem::path folder = program_folder();
    const std::filesystem::path installed = folder / ZANTO_INSTALLED_MODULE_DIR;
    // An install that keeps the modules beside the program looks there once.
    if ((folder / "").lexically_normal() == (installed / "").lexically_normal()) {
        // The empty part appended to both gives them a trailing slash, so "bin" and "bin/." both
        // normalise to "bin/" and compare equal. The comparison is of text only and follows no
        // symbolic links.
        return {folder};
    }
    return {folder, installed};
}

std::string looked_for()
{
    std::string looked;
    for (const std::filesystem::path& folder : module_folders()) {
        looked += (looked.empty() ? "" : ", ") + folder.lexically_normal().string();
    }
    return looked;
}

// The path and the built-in mark are independent: a program with the code linked in still shows a
// file if a folder has one.
std::vector<ModuleFile> module_files()
{
    // Each where the loader would take it from.
    return {{"window", located(WINDOW_FILE), zantofluxer_window_module != nullptr},
            {"recorder", located(RECORDER_FILE), zantofluxer_recorder_module != nullptr}};
}

const WindowModule& window_module()
{
    if (zantofluxer_window_module != nullptr) {
        return *zantofluxer_window_module();
    }
    // If load() throws, the static stays uninitialised and the next call searches again; after a
    // success the same table is returned without a search.
    static const WindowModule& table = load<WindowModule>(WINDOW_FILE, "zantofluxer_window_module", "the window");
    return table;
}

const RecorderModule& recorder_module()
{
    if (zantofluxer_recorder_module != nullptr) {
        return *zantofluxer_recorder_module();
    }
    // The entry name is looked up as text at run time, so it must be spelt exactly like the
    // function declared above.
    static const RecorderModule& table = load<RecorderModule>(RECORDER_FILE, "zantofluxer_recorder_module", "--record");
    return table;
}

}  // namespace app
