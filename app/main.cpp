// zantofluxer: the demo on an emulated PC.
#include "app/cli/cli.h"
#include "app/outputs/output_file.h"

int main(int argc, char** argv)
{
    app::keep_standard_descriptors_open();
    return app::main_program(argc, argv);
}
