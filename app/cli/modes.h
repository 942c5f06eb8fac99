// The program's modes, each run from the checked command line; each
// returns the exit code and throws Failure for what it cannot do.
#pragma once

#include "app/cli/choices.h"
#include "app/cli/command_line.h"

namespace app {

// --check-assets DIR, given alone: every fault of the folder on stdout.
int check_assets_mode(const Words& words);
// --new-folder DIR, given alone: the built-in demo's asset folder written.
int new_folder_mode(const Words& words);
// --import-music FILE (with --add-events), --import-picture FILE --as NAME
// (with --dither) or --import-palette FILE, each with --assets DIR: the
// maker's material made one of DIR's files.
int import_mode(const Words& words);
// --export-page FILE and --export-dos FILE with --assets DIR: the folder as
// a page or a DOS program.
int export_mode(const Words& words);
// The run in virtual time with its outputs.
int headless_mode(const Choices& choices);
// The run in a window with sound (the default).
int window_mode(const Choices& choices);

}  // namespace app
