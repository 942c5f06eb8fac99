// The parts of the program that need large host libraries live in modules
// loaded at run time, so that the modes that never use them (the headless
// run and its files, --version) start without loading those libraries:
//  the window (SDL2): zantofluxer-window.so (.dll on Windows),
//  the recorder (FFmpeg): zantofluxer-recorder.so (.dll on Windows).
// Each module is found next to the executable or, installed, in the
// program's library folder (see module_folders()), and resolves the program's own
// code (the session, the machine, the demo's records) against the
// executable, so that there is only one copy of the demo in the process. A
// program that has the module's code linked in (the tests) uses that copy.
// Each module's table is in the header of what it takes and gives
// (app/frontend/window_module.h, app/outputs/recorder_module.h) and names
// no type of those libraries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend/window_module.h"

namespace app {

// The window module, loaded on first use (the recorder's is declared with
// its table). Throws Failure (one line naming the module and what is
// missing) when it or a library it needs cannot be loaded.
const WindowModule& window_module();

// The folders the modules are looked for in, first to last: the
// executable's own (the build tree), then the installed layout's module
// folder, relative to the executable.
std::vector<std::filesystem::path> module_folders();

// The folder the running program's executable is in. Throws Failure.
std::filesystem::path program_folder();

// Each module and the file it is loaded from, for --version.
struct ModuleFile {
    const char* name;                           // "window"
    std::optional<std::filesystem::path> path;  // none where no folder has it
    bool built_in;                              // its code is linked into this program (the tests)
};

// The folders of module_folders() as a module's message names them:
// "A, B".
std::string looked_for();
std::vector<ModuleFile> module_files();

}  // namespace app
