// The switch between the host's stack and a processor fiber's on a POSIX
// system (fiber_posix.cpp, with the system's user contexts), and what the
// fiber tells the tools that follow the stacks at each switch. The address
// sanitizer keeps a shadow of every stack and must learn of a switch before
// and after it; the build without it chooses notes that do nothing
// (fiber_switch_posix.cpp), the sanitizer build the ones that tell it
// (fiber_switch_posix_asan.cpp).
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace machine {

// What the notes keep between switches: each side's saved sanitizer state
// and the host stack's bounds, which the fiber learns on its way in.
struct SwitchNotes {
    void* host_saved = nullptr;
    void* own_saved = nullptr;
    const void* host_bottom = nullptr;
    std::size_t host_size = 0;
};

// Saves the running context in `from` and continues in `to`; returns when
// something switches back to `from`.
void swap_contexts(ucontext_t& from, const ucontext_t& to);

// On the host's stack, before switching to the fiber's stack [bottom, +size).
void note_entering_fiber(SwitchNotes& notes, const void* bottom, std::size_t size);
// On the host's stack, once the fiber has switched back.
void note_back_in_host(SwitchNotes& notes);
// On the fiber's stack, once a switch from the host has arrived (its first
// entry included).
void note_arrived_in_fiber(SwitchNotes& notes);
// On the fiber's stack, before switching to the host's. A fiber that leaves
// for good (it ended or exited) is never switched to again.
void note_leaving_fiber(SwitchNotes& notes, bool for_good);

}  // namespace machine
