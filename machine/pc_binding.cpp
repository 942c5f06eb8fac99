// The host side of the demo's platform boundary: every call forwards to the
// bus bound to the calling thread.
#include "pc_bus.h"

#include <cstdio>
#include <cstdlib>

namespace machine {
namespace {
// Each thread has its own binding, null until bind_pc_bus sets it, so machines on different
// threads stay apart. The pointer is borrowed: nothing here deletes it, and the bus must outlive
// its binding.
thread_local PcBus* current_bus = nullptr;

PcBus& bus()
{
    if (current_bus == nullptr) {
        std::fputs("zantofluxer: demo code ran with no PC bound\n", stderr);
        std::abort();
    }
    return *current_bus;
}
}  // namespace

// Handing back the old binding lets callers nest: binding B over A returns A, and passing A in
// again restores it.
PcBus* bind_pc_bus(PcBus* bus)
{
    PcBus* previous = current_bus;
    current_bus = bus;
    return previous;
}

// Gives nullptr when nothing is bound, where bus() would abort.
PcBus* bound_pc_bus() { return current_bus; }

}  // namespace machine

using machine::bus;

void port_out8(uint16_t port, uint8_t value) { bus().out8(port, value); }
void port_out16(uint16_t port, uint16_t value) { bus().out16(port, value); }
uint8_t port_in8(uint16_t port) { return bus().in8(port); }
// A bus that does not override out8_block gets one out8 per byte, and none for a count of 0.
void port_out8_block(uint16_t port, const uint8_t* bytes, uint16_t count) { bus().out8_block(port, bytes, count); }
void disable_interrupts() { bus().disable_interrupts(); }
void enable_interrupts() { bus().enable_interrupts(); }
FarPointer dos_get_vector(uint8_t vector) { return bus().get_vector(vector); }
void dos_set_vector(uint8_t vector, FarPointer handler) { bus().set_vector(vector, handler); }
FarPointer interrupt_entry(InterruptRoutine routine) { return bus().interrupt_entry(routine); }
void call_interrupt_handler(FarPointer handler) { bus().call_interrupt_handler(handler); }
void dos_print(const char* text) { bus().dos_print(text); }
void dos_exit()
{
    // This must not come back, since running on into the next line is undefined behaviour.
    bus().dos_exit(0);
    __builtin_unreachable();  // the bus's exit leaves the demo's processor for good
}
void bios_set_video_mode(uint8_t mode) { bus().set_video_mode(mode); }
uint8_t* frame_buffer() { return bus().frame_buffer(); }
bool display_attached() { return bus().display_attached(); }
uint16_t stack_top_paragraph() { return bus().stack_top_paragraph(); }
