// The processor's fiber on Windows: the system's own fibers, each with a
// stack the system reserves for it. The thread that resumes a fiber becomes
// a fiber itself the first time (a thread must be one to switch to
// another), and stays one until it ends.
#include "fiber.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace machine {

namespace {

// This thread as a fiber, made on its first resume.
void* this_thread_as_fiber()
{
    if (IsThreadAFiber()) {
        // The system's header reads the thread's block at a segment
        // offset, which GCC takes for an access outside an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        return GetCurrentFiber();
#pragma GCC diagnostic pop
    }
    void* fiber = ConvertThreadToFiber(nullptr);
    if (fiber == nullptr) {
        std::fputs("zantofluxer: cannot switch stacks on this thread\n", stderr);
        std::abort();
    }
    return fiber;
}

[[noreturn]] void resumed_after_end()
{
    std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
    std::abort();
}

}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    std::size_t stack_bytes = 0;
    void* own = nullptr;
    // Whichever fiber resumed this one last, which a yield goes back to.
    void* host = nullptr;
    bool done = false;

    static void WINAPI entry(void* arg)
    {
        auto* impl = static_cast<Impl*>(arg);
        impl->body();
        impl->done = true;
        // Returning from a fiber's entry would end the thread: go back to
        // the host for good instead.
        SwitchToFiber(impl->host);
        resumed_after_end();
    }
};

Fiber::Fiber(std::function<void()> body, std::size_t stack_bytes) : impl_(std::make_unique<Impl>())
{
    impl_->body = std::move(body);
    impl_->stack_bytes = stack_bytes;
}

Fiber::~Fiber()
{
    if (impl_->own != nullptr) {
        DeleteFiber(impl_->own);
    }
}

void Fiber::switch_in()
{
    Impl& f = *impl_;
    f.host = this_thread_as_fiber();
    if (f.own == nullptr) {
        // The whole stack committed at once, as the POSIX fiber's is.
        f.own = CreateFiberEx(f.stack_bytes, f.stack_bytes, FIBER_FLAG_FLOAT_SWITCH, &Impl::entry, &f);
        if (f.own == nullptr) {
            std::fputs("zantofluxer: out of memory for the processor's stack\n", stderr);
            std::abort();
        }
    }
    SwitchToFiber(f.own);
}

bool Fiber::finished() const { return impl_->done; }

void Fiber::yield() { SwitchToFiber(impl_->host); }

void Fiber::exit()
{
    impl_->done = true;
    SwitchToFiber(impl_->host);
    resumed_after_end();
}

// The system keeps a fiber's context in its own record, out of the
// program's reach: a copy is empty, and the machine then keeps no copy of a
// program under way (its seeks run from power-on, by the same quiet pass).
std::vector<unsigned char> Fiber::save() const { return {}; }

void Fiber::restore(const std::vector<unsigned char>&) {}

bool Fiber::copies_hold_state() { return false; }

}  // namespace machine
