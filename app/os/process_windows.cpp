#include "app/os/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <thread>

#include "app/os/text.h"

namespace app::os {

std::vector<std::string> command_line_words(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv, argv + argc};
    }
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        words.push_back(utf8_text(std::filesystem::path(wide[i])));
    }
    LocalFree(wide);
    return words;
}

const char* null_device() { return "NUL"; }

// A window always has the system's display driver to draw through.
bool has_graphics_device() { return true; }

void prepare_standard_streams()
{
    // The C library opens them in text mode, which would turn every 0Ah
    // written into 0Dh 0Ah and end a read at a 1Ah.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

bool standard_error_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned process_id() { return static_cast<unsigned>(GetCurrentProcessId()); }

unsigned usable_processors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void name_this_thread(const char* name)
{
    // SetThreadDescription is there from Windows 10 1607 on: looked up,
    // so that the program starts on older systems too.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), std::filesystem::path(name).wstring().c_str());
    }
}

// The C runtime's heap is the system's, one for the process.
void return_large_buffers() {}

// Windows gives large pages only to a program that asks for them.
void keep_small_pages() {}

// Threads share the process heap already.
void share_one_heap() {}

// The main thread's stack is the size the executable names, which no
// limit of the user's makes smaller.
std::optional<int> run_with_stack(std::size_t, int (*body)(void*), void* context) { return body(context); }

// No limit of the user's bounds the address space.
std::optional<std::uint64_t> address_space_left() { return std::nullopt; }

}  // namespace app::os
