// The build without the address sanitizer: no tool follows the stacks.
#include "machine/fiber_switch.h"

namespace machine {

void swap_contexts(ucontext_t& from, const ucontext_t& to) { swapcontext(&from, &to); }

void note_entering_fiber(SwitchNotes&, const void*, std::size_t) {}
void note_back_in_host(SwitchNotes&) {}
void note_arrived_in_fiber(SwitchNotes&) {}
void note_leaving_fiber(SwitchNotes&, bool) {}

}  // namespace machine
