#pragma once

namespace app {

// The command line and what it runs; returns the process's exit code.
int main_program(int argc, char** argv);

}  // namespace app
