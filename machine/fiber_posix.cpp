#include "fiber.h"
#include "fiber_copy.h"
#include "fiber_switch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace machine {

namespace {
// Room kept below the yield's own frame when the stack in use is copied:
// the frames of the switch itself, which the resumed context returns through.
constexpr std::size_t SWITCH_FRAMES_BYTES = 4096;

// What a copy of the fiber holds before the bytes of its stack.
struct SavedHead {
    bool started;
    bool done;
    std::size_t from;  // offset of the first stack byte kept
    ucontext_t own;
};
}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    std::vector<unsigned char> stack;
    ucontext_t host{};
    ucontext_t own{};
    SwitchNotes notes;
    bool started = false;
    bool done = false;
    // Where the stack in use began at the latest yield.
    std::size_t in_use_from = 0;

    static void trampoline(unsigned int hi, unsigned int lo)
    {
        auto* impl = reinterpret_cast<Impl*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
        note_arrived_in_fiber(impl->notes);
        impl->body();
        impl->done = true;
        note_leaving_fiber(impl->notes, true);
        // Returning through uc_link goes back to the host context.
    }
};

Fiber::Fiber(std::function<void()> body, std::size_t stack_bytes) : impl_(std::make_unique<Impl>())
{
    impl_->body = std::move(body);
    impl_->stack.resize(stack_bytes);
}

Fiber::~Fiber() = default;

void Fiber::switch_in()
{
    Impl& f = *impl_;
    if (!f.started) {
        f.started = true;
        getcontext(&f.own);
        f.own.uc_stack.ss_sp = f.stack.data();
        f.own.uc_stack.ss_size = f.stack.size();
        f.own.uc_link = &f.host;
        auto address = reinterpret_cast<std::uintptr_t>(&f);
        makecontext(&f.own, reinterpret_cast<void (*)()>(&Impl::trampoline), 2,
                    static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address & 0xFFFFFFFFu));
    }
    note_entering_fiber(f.notes, f.stack.data(), f.stack.size());
    swap_contexts(f.host, f.own);
    note_back_in_host(f.notes);
}

bool Fiber::finished() const { return impl_->done; }

void Fiber::yield()
{
    volatile unsigned char here = 0;
    const auto offset = static_cast<std::size_t>(const_cast<unsigned char*>(&here) - impl_->stack.data());
    impl_->in_use_from = offset > SWITCH_FRAMES_BYTES ? offset - SWITCH_FRAMES_BYTES : 0;
    note_leaving_fiber(impl_->notes, false);
    swap_contexts(impl_->own, impl_->host);
    note_arrived_in_fiber(impl_->notes);
}

void Fiber::exit()
{
    impl_->done = true;
    note_leaving_fiber(impl_->notes, true);
    swap_contexts(impl_->own, impl_->host);
    std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
    std::abort();
}

std::vector<unsigned char> Fiber::save() const
{
    const Impl& f = *impl_;
    SavedHead head{f.started, f.done, f.stack.size(), {}};
    if (f.started && !f.done) {
        head.from = f.in_use_from;
        head.own = f.own;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The suspended frames' guard zones are poisoned; the copy reads them
    // as bytes like the rest (they come back unpoisoned with a restore).
    ASAN_UNPOISON_MEMORY_REGION(f.stack.data() + head.from, f.stack.size() - head.from);
#endif
    return fiber_copy::make(head, {std::span(f.stack).subspan(head.from)});
}

void Fiber::restore(const std::vector<unsigned char>& image)
{
    Impl& f = *impl_;
    const auto head = fiber_copy::head_of<SavedHead>(image);
    f.started = head.started;
    f.done = head.done;
#if defined(__SANITIZE_ADDRESS__)
    // The frames put back (or none, before the start) are not the ones the
    // sanitizer saw on this stack last.
    ASAN_UNPOISON_MEMORY_REGION(f.stack.data(), f.stack.size());
#endif
    if (head.started && !head.done) {
        f.in_use_from = head.from;
        // The context's pointers (to its own register save area, to the
        // host's context) lead into this same record.
        f.own = head.own;
        fiber_copy::put_back<SavedHead>(image, {std::span(f.stack).subspan(head.from)});
    }
}

}  // namespace machine
