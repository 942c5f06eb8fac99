#include "app/os/interruptions.h"

#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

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

}  // namespace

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

namespace {

// A file's volume and index, from a handle or (opened for no access at
// all, which no sharing refuses) from its name; {0, 0} when unknown.
std::pair<DWORD, ULONGLONG> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info)) {
        return {0, 0};
    }
    return {info.dwVolumeSerialNumber, static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Closes every descriptor of this process that is open on the file `name`:
// a file another part of the program opened without letting it be removed
// (the recorder's library opens its output so) can be removed then.
void close_descriptors_on(const wchar_t* name)
{
    HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const auto identity = identity_of(file);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (identity.second == 0) {
        return;
    }
    for (int fd = 3; fd < _getmaxstdio(); ++fd) {
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        if (handle != INVALID_HANDLE_VALUE && identity_of(handle) == identity) {
            _close(fd);
        }
    }
}

}  // namespace

void remove_file_now(std::intptr_t folder, const char* name)
{
    // On the console handler's own thread: a full name may be made here.
    wchar_t wide[LONGEST_FILE_NAME + 1];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, static_cast<int>(LONGEST_FILE_NAME + 1)) <= 0) {
        return;
    }
    const std::wstring file = std::wstring(reinterpret_cast<const wchar_t*>(folder)) + L"\\" + wide;
    if (!DeleteFileW(file.c_str())) {
        close_descriptors_on(file.c_str());
        DeleteFileW(file.c_str());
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

}  // namespace app::os
