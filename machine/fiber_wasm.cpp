// The processor's fiber in WebAssembly, where the stack cannot be switched
// directly: the runtime unwinds the running call stack into a save area and
// rewinds the other one (the build links with -sASYNCIFY). A swap out of the
// host context returns to the browser's caller early; the swapped-in work
// still runs to completion before that call returns, so callers read results
// through getters rather than return values.
#include "fiber.h"
#include "fiber_copy.h"

#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace machine {

namespace {
// Room for the saved call chain of a swap (locals of every frame between the
// fiber's entry and the port access that yields).
constexpr std::size_t UNWIND_BYTES = 64 * 1024;
// What a copy of the fiber holds before its saved call chain and the bytes
// of its stack in use.
struct SavedHead {
    bool started;
    bool done;
    emscripten_fiber_t own;
    std::size_t unwound;  // bytes of the saved call chain
    std::size_t from;     // offset of the first stack byte in use
};
}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    std::vector<unsigned char> stack;
    std::vector<unsigned char> own_unwind;
    std::vector<unsigned char> host_unwind;
    emscripten_fiber_t host{};
    emscripten_fiber_t own{};
    bool started = false;
    bool done = false;

    static void entry(void* arg)
    {
        auto* impl = static_cast<Impl*>(arg);
        impl->body();
        impl->done = true;
        // The entry must never return: go back to the host for good.
        emscripten_fiber_swap(&impl->own, &impl->host);
        std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
        std::abort();
    }
};

Fiber::Fiber(std::function<void()> body, std::size_t stack_bytes) : impl_(std::make_unique<Impl>())
{
    impl_->body = std::move(body);
    impl_->stack.resize(stack_bytes);
    impl_->own_unwind.resize(UNWIND_BYTES);
    impl_->host_unwind.resize(UNWIND_BYTES);
}

Fiber::~Fiber() = default;

void Fiber::switch_in()
{
    Impl& f = *impl_;
    if (!f.started) {
        f.started = true;
        emscripten_fiber_init(&f.own, &Impl::entry, &f, f.stack.data(), f.stack.size(), f.own_unwind.data(),
                              f.own_unwind.size());
    }
    emscripten_fiber_init_from_current_context(&f.host, f.host_unwind.data(), f.host_unwind.size());
    emscripten_fiber_swap(&f.host, &f.own);
}

bool Fiber::finished() const { return impl_->done; }

void Fiber::yield() { emscripten_fiber_swap(&impl_->own, &impl_->host); }

void Fiber::exit()
{
    impl_->done = true;
    emscripten_fiber_swap(&impl_->own, &impl_->host);
    std::fputs("zantofluxer: an ended fiber was resumed\n", stderr);
    std::abort();
}

// A suspended fiber is its record (where its stack stands, the saved call
// chain's extent and the rewind entry), the saved call chain and the stack
// above its stack pointer.
std::vector<unsigned char> Fiber::save() const
{
    const Impl& f = *impl_;
    SavedHead head{f.started, f.done, f.own, 0, f.stack.size()};
    if (f.started && !f.done) {
        head.unwound = static_cast<std::size_t>(static_cast<const unsigned char*>(f.own.asyncify_data.stack_ptr) -
                                                f.own_unwind.data());
        head.from = static_cast<std::size_t>(static_cast<const unsigned char*>(f.own.stack_ptr) - f.stack.data());
    }
    return fiber_copy::make(head, {std::span(f.own_unwind).first(head.unwound), std::span(f.stack).subspan(head.from)});
}

void Fiber::restore(const std::vector<unsigned char>& image)
{
    Impl& f = *impl_;
    const auto head = fiber_copy::head_of<SavedHead>(image);
    f.started = head.started;
    f.done = head.done;
    if (head.started && !head.done) {
        f.own = head.own;
        fiber_copy::put_back<SavedHead>(
            image, {std::span(f.own_unwind).first(head.unwound), std::span(f.stack).subspan(head.from)});
    }
}

}  // namespace machine
