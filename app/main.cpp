// zantofluxer: the demo on an emulated PC.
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
    return app::main_program(static_cast<int>(words.size()), pointers.data());
}
