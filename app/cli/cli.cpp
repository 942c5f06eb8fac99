#include "app/cli/cli.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/cli/choices.h"
#include "app/cli/command_line.h"
#include "app/cli/modes.h"
#include "app/error.h"
#include "app/modules/modules.h"
#include "app/os/module_loader.h"
#include "app/os/text.h"
#include "app/outputs/output_file.h"

namespace app {

namespace {

void protect_program_modules()
{
    try {
        // Each module the run may load; one found nowhere is read by none.
        for (const ModuleFile& module : module_files()) {
            if (module.path) {
                protect_input(*module.path, module.path->string());
            }
        }
    } catch (const Failure&) {
        // No folder of the program's to find modules in: none to protect.
    }
}

}  // namespace

int main_program(int argc, char** argv)
{
    Words words;
    if (std::optional<int> done = read_command_line(argc, argv, words)) {
        return *done;
    }
    try {
        // What the run reads, which no output may replace or lead to.
        forget_inputs();
        std::string unknown;
        protect_input(os::executable_path(unknown), "the program itself");
        protect_program_modules();
        // An import writes into the folder --assets names: it reads its
        // input whole before it writes, so it may be the folder's own file.
        if (words.has("--import-music") || words.has("--add-events") || words.has("--import-picture") ||
            words.has("--as") || words.has("--dither") || words.has("--import-palette")) {
            return import_mode(words);
        }
        if (!words.assets.empty()) {
            protect_input(os::utf8_path(words.assets), words.assets);
        }
        if (words.has("--check-assets")) {
            return check_assets_mode(words);
        }
        if (words.has("--new-folder")) {
            return new_folder_mode(words);
        }
        if (words.has("--export-page") || words.has("--export-dos")) {
            return export_mode(words);
        }
        const Choices choices = check_choices(words);
        return choices.headless ? headless_mode(choices) : window_mode(choices);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zantofluxer: out of memory (see ulimit -v)\n");
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zantofluxer: %s\n", e.what());
        return EXIT_USAGE;
    }
}

}  // namespace app
