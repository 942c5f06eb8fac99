/*
 * Runs a body on its own stack with ucontext: switch_in saves the caller in host and enters own,
 * while yield and exit swap the other way, which makes switch_in return. The first switch_in
 * builds the context; later ones continue after the last yield.
 */
#include "fiber.h"

#include <ucontext.h>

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
    bool started = false;
    bool done = false;

    static void trampoline(unsigned int hi, unsigned int lo)
    {
        // makecontext passes int arguments, so the pointer comes as two 32-bit halves.
        auto* impl = reinterpret_cast<Impl*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
        impl->body();
        impl->done = true;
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
        // Each swap below refills host, so a body that returns lands after the latest switch_in.
        f.own.uc_link = &f.host;
        auto address = reinterpret_cast<std::uintptr_t>(&f);
        makecontext(&f.own, reinterpret_cast<void (*)()>(&Impl::trampoline), 2,
                    static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address & 0xFFFFFFFFu));
    }
    swapcontext(&f.host, &f.own);
}

bool Fiber::finished() const { return impl_->done; }

void Fiber::yield()
{
    swapcontext(&impl_->own, &impl_->host);
}

void Fiber::exit()
{
    // Set before the swap, since nothing after it runs unless the ended fiber is entered again.
    impl_->done = true;
    swapcontext(&impl_->own, &impl_->host);
    std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
    std::abort();
}

} // namespace machine
