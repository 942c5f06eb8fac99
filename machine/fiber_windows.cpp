// The processor's fiber on Windows: a stack of its own, reserved once for
// the fiber's life at one address, and the program's own switch to it and
// back (fiber_switch_windows.cpp), so that a copy of the stack in use and
// the saved stack pointer is the whole of a suspended body.
//
// The system and the C++ runtime learn which stack is running from the
// thread's information block: the dispatch of an exception, a C++ throw
// among them, accepts only frames between its StackBase and StackLimit, and
// the chain of handler records in its ExceptionList belongs to the stack
// they lie on (a dispatch walking up the fiber's stack would take the
// host's records for frames it has passed). Each stack therefore has its
// own: a resume sets the fiber's bounds and chain, and puts the host's back
// when the fiber switches back. No exception leaves the body: the fiber's
// entry is noexcept, so one that would ends the program there.
#include "fiber.h"
#include "fiber_copy.h"
#include "fiber_switch_windows.h"

#include <windows.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace machine {

namespace {

// The end of a chain of handler records: a stack that has none.
_EXCEPTION_REGISTRATION_RECORD* const NO_HANDLER_RECORDS =
    reinterpret_cast<_EXCEPTION_REGISTRATION_RECORD*>(~std::uintptr_t{0});

// What a copy of the fiber holds before the bytes of its stack.
struct SavedHead {
    bool started;
    bool done;
    std::size_t from;  // offset of the saved stack pointer in the stack
    _EXCEPTION_REGISTRATION_RECORD* handlers;
};

NT_TIB& thread_block()
{
    // The system's header reads the thread's block at a segment offset,
    // which GCC takes for an access outside an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    return *reinterpret_cast<NT_TIB*>(NtCurrentTeb());
#pragma GCC diagnostic pop
}

std::size_t page_bytes()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

[[noreturn]] void resumed_after_end()
{
    std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
    std::abort();
}

}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    // The reservation: a page that faults on any access (an overflow of
    // the stack stops there), then the stack, [low, high).
    void* reserved = nullptr;
    unsigned char* low = nullptr;
    unsigned char* high = nullptr;
    void* host_sp = nullptr;
    void* own_sp = nullptr;
    // The fiber's chain of handler records while it is switched out.
    _EXCEPTION_REGISTRATION_RECORD* handlers = NO_HANDLER_RECORDS;
    bool started = false;
    bool done = false;

    static void entry(Impl* impl) noexcept
    {
        impl->body();
        impl->done = true;
        machine_fiber_switch(&impl->own_sp, impl->host_sp);
        resumed_after_end();
    }

    // A new stack whose first switch returns into entry(this), with the
    // host's floating-point controls.
    void lay_first_frame()
    {
        // The start's return address (zero) and the word above it.
        unsigned char* start_sp = high - 16;
        std::memset(start_sp, 0, 16);
        auto* frame = reinterpret_cast<SwitchFrame*>(start_sp - sizeof(SwitchFrame));
        *frame = SwitchFrame{};
        frame->mxcsr = _mm_getcsr();
        asm("fnstcw %0" : "=m"(frame->x87_control));
        frame->r12 = reinterpret_cast<std::uintptr_t>(this);
        frame->r13 = reinterpret_cast<std::uintptr_t>(&Impl::entry);
        frame->resume_at = &machine_fiber_start;
        own_sp = frame;
        handlers = NO_HANDLER_RECORDS;
    }
};

Fiber::Fiber(std::function<void()> body, std::size_t stack_bytes) : impl_(std::make_unique<Impl>())
{
    Impl& f = *impl_;
    f.body = std::move(body);
    const std::size_t page = page_bytes();
    const std::size_t stack = (stack_bytes + page - 1) / page * page;
    // The whole stack committed at once, as the POSIX fiber's is.
    f.reserved = VirtualAlloc(nullptr, page + stack, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD was = 0;
    if (f.reserved == nullptr || !VirtualProtect(f.reserved, page, PAGE_NOACCESS, &was)) {
        std::fputs("zantofluxer: out of memory for the processor's stack\n", stderr);
        std::abort();
    }
    f.low = static_cast<unsigned char*>(f.reserved) + page;
    f.high = f.low + stack;
}

Fiber::~Fiber() { VirtualFree(impl_->reserved, 0, MEM_RELEASE); }

void Fiber::switch_in()
{
    Impl& f = *impl_;
    if (!f.started) {
        f.started = true;
        f.lay_first_frame();
    }
    NT_TIB& block = thread_block();
    void* const base = block.StackBase;
    void* const limit = block.StackLimit;
    _EXCEPTION_REGISTRATION_RECORD* const chain = block.ExceptionList;
    block.StackBase = f.high;
    block.StackLimit = f.low;
    block.ExceptionList = f.handlers;
    machine_fiber_switch(&f.host_sp, f.own_sp);
    f.handlers = block.ExceptionList;
    block.StackBase = base;
    block.StackLimit = limit;
    block.ExceptionList = chain;
}

bool Fiber::finished() const { return impl_->done; }

void Fiber::yield() { machine_fiber_switch(&impl_->own_sp, impl_->host_sp); }

void Fiber::exit()
{
    impl_->done = true;
    machine_fiber_switch(&impl_->own_sp, impl_->host_sp);
    resumed_after_end();
}

// A suspended body is its saved stack pointer and the stack above it: the
// switch's frame of registers lies at that pointer.
std::vector<unsigned char> Fiber::save() const
{
    const Impl& f = *impl_;
    SavedHead head{f.started, f.done, static_cast<std::size_t>(f.high - f.low), NO_HANDLER_RECORDS};
    if (f.started && !f.done) {
        head.from = static_cast<std::size_t>(static_cast<unsigned char*>(f.own_sp) - f.low);
        head.handlers = f.handlers;
    }
    return fiber_copy::make(head, {std::span<const unsigned char>(f.low + head.from, f.high)});
}

void Fiber::restore(const std::vector<unsigned char>& image)
{
    Impl& f = *impl_;
    const auto head = fiber_copy::head_of<SavedHead>(image);
    f.started = head.started;
    f.done = head.done;
    if (head.started && !head.done) {
        f.own_sp = f.low + head.from;
        f.handlers = head.handlers;
        fiber_copy::put_back<SavedHead>(image, {std::span(f.low + head.from, f.high)});
    }
}

}  // namespace machine
