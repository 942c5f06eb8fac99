// The sanitizer build: each switch is announced to the address sanitizer
// before it happens and completed on the stack it lands on, so that it
// checks every access against the stack that is really running (its fake
// frames for the returned-from locals included) and leaves no stale
// poisoning behind when a fiber is abandoned at its DOS exit.
#include "machine/fiber_switch.h"

#include <sanitizer/common_interface_defs.h>

namespace machine {

// The sanitizer's own swapcontext warns that it cannot follow the switch and
// clears the shadow of the stack it goes to; with the switches announced it
// has nothing to guess, so the swap is made of the two calls it leaves alone.
void swap_contexts(ucontext_t& from, const ucontext_t& to)
{
    volatile bool resumed = false;
    getcontext(&from);
    if (!resumed) {
        resumed = true;
        setcontext(&to);
    }
}

void note_entering_fiber(SwitchNotes& notes, const void* bottom, std::size_t size)
{
    __sanitizer_start_switch_fiber(&notes.host_saved, bottom, size);
}

void note_back_in_host(SwitchNotes& notes) { __sanitizer_finish_switch_fiber(notes.host_saved, nullptr, nullptr); }

// The host's bounds come with every arrival, from whichever stack resumed
// the fiber.
void note_arrived_in_fiber(SwitchNotes& notes)
{
    __sanitizer_finish_switch_fiber(notes.own_saved, &notes.host_bottom, &notes.host_size);
}

// Leaving for good passes no place to save the fiber's state: the sanitizer
// then frees the fiber's fake frames.
void note_leaving_fiber(SwitchNotes& notes, bool for_good)
{
    __sanitizer_start_switch_fiber(for_good ? nullptr : &notes.own_saved, notes.host_bottom, notes.host_size);
}

}  // namespace machine
