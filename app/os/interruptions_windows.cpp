#include "app/os/interruptions.h"

#include <windows.h>

#include <csignal>
#include <cstring>

namespace app::os {

namespace {

constinit InterruptionHandler installed = nullptr;

// The console's events, each with the code a POSIX system gives the signal
// that stands for it (SIGINT, SIGQUIT, SIGHUP, SIGTERM).
BOOL WINAPI on_console_event(DWORD event)
{
    Interruption interruption{"Ctrl+C", 128 + 2, false};
    switch (event) {
    case CTRL_C_EVENT:
        break;
    case CTRL_BREAK_EVENT:
        interruption = {"Ctrl+Break", 128 + 3, false};
        break;
    case CTRL_CLOSE_EVENT:
        interruption = {"closing the console", 128 + 1, false};
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        interruption = {"the end of the session", 128 + 15, false};
        break;
    default:
        return FALSE;
    }
    // Called on a thread of its own; the handler ends the process.
    installed(interruption);
    return TRUE;
}

// A fault: the outputs go, and the system's own handling then reports it.
LONG WINAPI on_fault(EXCEPTION_POINTERS*)
{
    installed({"a fault", 128 + 11, true});
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort(int)
{
    installed({"SIGABRT", 128 + 6, true});
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

} // namespace

void on_interruption(InterruptionHandler handler)
{
    installed = handler;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_fault);
    std::signal(SIGABRT, on_abort);
}

// The console's handler runs on a thread of its own, never on this one.
InterruptionsHeld::InterruptionsHeld() : saved_{} {}
InterruptionsHeld::~InterruptionsHeld() = default;

void remove_file_now(const char* name)
{
    static wchar_t wide[LONGEST_NAME];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, static_cast<int>(LONGEST_NAME)) > 0) {
        DeleteFileW(wide);
    }
}

void report_now(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

void end_now(int exit_code)
{
    // As _exit does elsewhere: no handler, no destructor, no flush.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    ExitProcess(static_cast<UINT>(exit_code));
}

} // namespace app::os
