// Loading the program's run-time modules, as the host system does it: the
// file name a module has there, opening it, finding its entry point, and
// the running executable's own path (the modules lie beside it).
//
// How a module reaches the program's own code differs by system and is the
// build's part (app/CMakeLists.txt): an ELF module leaves those symbols
// undefined and the loader resolves them against the executable's exports;
// a Windows module links the executable's import library.
#pragma once

#include <filesystem>
#include <string>

namespace app::os {

// The file name of the module called `stem` on this system:
// "zantofluxer-window" is zantofluxer-window.so or zantofluxer-window.dll.
std::string module_file_name(const std::string& stem);

// Opens the module `file` for the rest of the process (its code may run
// until exit: destructors of what it made). Returns null and sets `why` to
// one line of the reason (a library it needs that is missing named in it)
// when it cannot be loaded.
void* open_module(const std::filesystem::path& file, std::string& why);

// How a user gets the module called `stem` that is missing, for the end
// of the one line that says so: its Debian package, or the program's own
// download on Windows.
std::string where_a_module_comes_from(const std::string& stem);

// The address of the module's exported function `name`, or null.
void* module_entry(void* module, const char* name);

// The running program's executable file. Returns an empty path and sets
// `why` when the system does not tell.
std::filesystem::path executable_path(std::string& why);

}  // namespace app::os
