// zantofluxer: the demo on an emulated PC.
#include "app/cli/cli.h"

int main(int argc, char** argv)
{
    return app::main_program(argc, argv);
}
