// Runs a routine of the demo on a stack of its own, so that a call that never
// returns (DOS exit) can end the run and hand control back to the host, and
// so that the host can suspend the demo at a port access and resume it later.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace machine {

class Fiber {
public:
    explicit Fiber(std::function<void()> body, std::size_t stack_bytes = 1 << 20);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the body until it yields, ends or exits. Returns true while the
    // body can be resumed, false once it has finished.
    bool resume();
    bool finished() const;

    // Called from inside the body: suspend it and return from resume().
    void yield();
    // Called from inside the body: end it for good; resume() returns false.
    [[noreturn]] void exit();

    // A copy of the body's state while it is not running (not yet started,
    // suspended at a yield, or finished), taken from outside it: the part of
    // its stack in use and its saved context. Restoring a copy into the
    // fiber it came from (whose stack has stayed where it was) makes the
    // body go on from that point at its next resume(), whatever it did in
    // between. Each target's implementation supplies both.
    std::vector<unsigned char> save() const;
    void restore(const std::vector<unsigned char>& image);

    // The fiber whose body is running on this thread, if any.
    static Fiber* current();

private:
    // Runs the body from where it stopped until it yields, ends or exits:
    // what each target's implementation supplies.
    void switch_in();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs `body` on a fresh fiber to its end. Returns true when it ended through
// Fiber::exit (the demo's DOS exit), false when it returned normally.
bool run_until_exit(const std::function<void()>& body);

}  // namespace machine
