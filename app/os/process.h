// The process as the host system gives it: the command line's words, the
// standard streams, the processors it may use and its threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::os {

// The command line's words in UTF-8, the program's name first. On a POSIX
// system those of main(); on Windows the system's own (UTF-16) command
// line, since main()'s are in the console's code page.
std::vector<std::string> command_line_words(int argc, char** argv);

// Readies the standard streams for bytes and UTF-8 text: standard output
// carries a WAV or a video as it is (no newline turned into two bytes), and
// a console shows the UTF-8 the program prints.
void prepare_standard_streams();

// Whether standard error is a terminal (where the progress line is drawn).
bool standard_error_is_terminal();

// The name of the device that takes every byte and keeps none.
const char* null_device();

// Whether the host has a graphics device for a window to draw through at
// all (where the system tells; true where it does not).
bool has_graphics_device();

// This process's number.
unsigned process_id();

// The processors this process may run on, at least 1.
unsigned usable_processors();

// Names the calling thread for debuggers and process lists (at most 15
// characters are kept on Linux).
void name_this_thread(const char* name);

// Has large buffers (above 128 KB) mapped on their own where the C
// library would keep them in a heap per thread, so that they go back to
// the system when freed instead of staying in the heap of the thread that
// last used them.
void return_large_buffers();

// Has every thread allocate from one shared heap, where the C library
// would map a heap of its own for each (64 MB of address space apiece):
// under a limit on the address space, threads then cost only their stacks.
void share_one_heap();

// Asks the system to back this process's large allocations with ordinary
// pages rather than huge ones where it would (see the recorder's encoder):
// the output does not depend on it, the resident memory does.
void keep_small_pages();

// How much more address space this process may map under its limit
// (ulimit -v); nothing when there is no limit.
std::optional<std::uint64_t> address_space_left();

// Runs `body` with at least `bytes` of stack: on this thread when the
// limit on its stack (ulimit -s) allows that much, else on a thread of its
// own, whose stack no such limit bounds, and threads started later get
// that much too. Returns `body`'s value, or nothing when no such thread
// could be started.
std::optional<int> run_with_stack(std::size_t bytes, int (*body)(void*), void* context);

}  // namespace app::os
