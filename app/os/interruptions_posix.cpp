#include "app/os/interruptions.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace app::os {

namespace {

// The signals whose default action ends the process. SIGPIPE and SIGXFSZ
// are not among them: they are ignored, so that the write fails and says
// why.
constexpr Interruption SIGNALS[] = {
    {"SIGHUP", 128 + SIGHUP, false},   {"SIGINT", 128 + SIGINT, false},       {"SIGQUIT", 128 + SIGQUIT, false},
    {"SIGTERM", 128 + SIGTERM, false}, {"SIGUSR1", 128 + SIGUSR1, false},     {"SIGUSR2", 128 + SIGUSR2, false},
    {"SIGALRM", 128 + SIGALRM, false}, {"SIGVTALRM", 128 + SIGVTALRM, false}, {"SIGPROF", 128 + SIGPROF, false},
    {"SIGXCPU", 128 + SIGXCPU, false}, {"SIGPOLL", 128 + SIGPOLL, false},     {"SIGABRT", 128 + SIGABRT, true},
    {"SIGBUS", 128 + SIGBUS, true},    {"SIGFPE", 128 + SIGFPE, true},        {"SIGILL", 128 + SIGILL, true},
    {"SIGSEGV", 128 + SIGSEGV, true},  {"SIGSYS", 128 + SIGSYS, true},        {"SIGTRAP", 128 + SIGTRAP, true},
};

constinit InterruptionHandler installed = nullptr;

extern "C" void on_signal(int number)
{
    const Interruption* caught = nullptr;
    for (const Interruption& s : SIGNALS) {
        if (s.exit_code == 128 + number) {
            caught = &s;
        }
    }
    const Interruption unknown{"a signal", 128 + number, false};
    installed(caught != nullptr ? *caught : unknown);
    if (caught != nullptr && caught->fault) {
        // Delivered again once this handler returns (it is blocked here),
        // or met again at the faulting instruction: either way by default.
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
}

}  // namespace

void on_interruption(InterruptionHandler handler)
{
    installed = handler;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (const Interruption& s : SIGNALS) {
        const int number = s.exit_code - 128;
        // A signal ignored when the program started (nohup, a background
        // job of a script) stays ignored: whoever started it asked for that.
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

InterruptionsHeld::InterruptionsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof saved_);
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(saved_));
}

InterruptionsHeld::~InterruptionsHeld() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr); }

void remove_file_now(std::intptr_t folder, const char* name) { ::unlinkat(static_cast<int>(folder), name, 0); }

void report_now(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void end_now(int exit_code) { ::_exit(exit_code); }

}  // namespace app::os
