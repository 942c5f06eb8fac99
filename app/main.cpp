// zantofluxer: the demo on an emulated PC.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "app/os/process.h"
#include "app/outputs/output_file.h"

int main(int argc, char** argv)
{
    app::keep_standard_descriptors_open();
    app::os::prepare_standard_streams();
    std::vector<std::string> words = app::os::command_line_words(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    // The run's deepest frames (the emulated PC's records among them) want
    // more than a small limit on the main stack gives.
    constexpr std::size_t STACK_BYTES = std::size_t{8} << 20;
    struct Arguments {
        int count;
        char** words;
    } arguments{static_cast<int>(words.size()), pointers.data()};
    const std::optional<int> code = app::os::run_with_stack(
        STACK_BYTES,
        [](void* at) {
            const Arguments& a = *static_cast<const Arguments*>(at);
            return app::main_program(a.count, a.words);
        },
        &arguments);
    if (!code) {
        std::fprintf(stderr, "zantofluxer: cannot start: the program needs a thread with %zu MB of stack\n",
                     STACK_BYTES >> 20);
        return 2;
    }
    return *code;
}
