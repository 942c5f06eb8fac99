#include "fiber.h"
#include "fiber_switch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace machine {

struct Fiber::Impl {
    std::function<void()> body;
    std::vector<unsigned char> stack;
    ucontext_t host{};
    ucontext_t own{};
    SwitchNotes notes;
    bool started = false;
    bool done = false;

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

} // namespace machine
