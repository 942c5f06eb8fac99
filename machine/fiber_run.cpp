// What every processor fiber does the same way, whichever implementation of
// the stack switch the build chose: keeping track of the running fiber, and
// running a body to its end.
#include "machine/fiber.h"

namespace machine {

namespace {
thread_local Fiber* running_fiber = nullptr;
}

bool Fiber::resume()
{
    if (finished()) {
        return false;
    }
    Fiber* outer = running_fiber;
    running_fiber = this;
    switch_in();
    running_fiber = outer;
    return !finished();
}

Fiber* Fiber::current() { return running_fiber; }

bool run_until_exit(const std::function<void()>& body)
{
    // Fiber::exit ends the body without it returning; a normal return sets
    // the flag.
    bool returned = false;
    Fiber fiber([&] {
        body();
        returned = true;
    });
    while (fiber.resume()) {}
    return !returned;
}

}  // namespace machine
