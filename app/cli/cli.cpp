#include "app/cli/cli.h"

#include <cstdio>
#include <exception>
#include <new>

#include "app/cli/choices.h"
#include "app/cli/command_line.h"
#include "app/cli/modes.h"

namespace app {

int main_program(int argc, char** argv)
{
    Words words;
    if (std::optional<int> done = read_command_line(argc, argv, words)) {
        return *done;
    }
    try {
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

} // namespace app
