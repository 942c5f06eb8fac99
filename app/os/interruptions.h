// What ends the program from outside while it writes its outputs: the
// termination signals of a POSIX system; Ctrl+C, Ctrl+Break, closing the
// console, logging off and shutting down on Windows. The outputs' code
// (app/outputs/output_file.cpp) removes its temporary files on one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::os {

struct Interruption {
    const char* name;  // "SIGINT", "Ctrl+C", ...
    int exit_code;     // 128 + the signal's number, or its like
    // A fault (a bad access, a failed check) rather than a request: once
    // the handler returns, it ends the process by its default action, so
    // that it still shows as such.
    bool fault;
};

// From now on, `handler` is called when one arrives. It runs where the
// system runs it: in a signal handler (only calls safe there: those below)
// or on a thread of its own (Windows' console handler), and ends the
// process with end_now() unless the interruption is a fault. Interruptions
// ignored when the program started (nohup, a background job) stay ignored,
// and so does a closed pipe or a file size limit (the write fails instead).
using InterruptionHandler = void (*)(const Interruption&);
void on_interruption(InterruptionHandler handler);

// While one lives, no interruption is taken on this thread; the handler of
// one taken on another thread meanwhile can wait for it to end.
class InterruptionsHeld {
public:
    InterruptionsHeld();
    ~InterruptionsHeld();
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    alignas(8) unsigned char saved_[128];
};

// What a handler may call. `name` is a file's name in the folder `folder`
// (Folder::token(), files.h) as the system spells it (bytes on a POSIX
// system, UTF-8 on Windows).
void remove_file_now(std::intptr_t folder, const char* name);
void report_now(const char* text);
[[noreturn]] void end_now(int exit_code);

// The longest name of a file in a folder, in bytes (UTF-16 units on
// Windows), on the file systems the program writes to.
inline constexpr std::size_t LONGEST_FILE_NAME = 255;

}  // namespace app::os
