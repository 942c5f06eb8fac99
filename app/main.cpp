// zantofluxer: the demo on an emulated PC.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "app/cli/cli.h"

int main(int argc, char** argv)
{
    return app::main_program(argc, argv);
}
