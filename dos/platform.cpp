// The platform boundary of the demo on a real-mode PC: port instructions,
// the interrupt flag, and DOS and BIOS calls through the routines of hw.h.
#include "platform/pc.h"

#include "entries.h"
#include "hw.h"

namespace {

FarPointer far_pointer(uint32_t far_address)
{
    FarPointer p;
    p.offset = static_cast<uint16_t>(far_address & 0xFFFF);
    p.segment = static_cast<uint16_t>(far_address >> 16);
    return p;
}

uint32_t far_address(FarPointer p) { return uint32_t{p.segment} << 16 | p.offset; }

}  // namespace

void port_out8(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

void port_out16(uint16_t port, uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }

// The count and the source in ECX and ESI (the address-size prefix):
// the data lie above 64 KB. The direction flag is clear.
void port_out8_block(uint16_t port, const uint8_t* bytes, uint16_t count)
{
    uint32_t left = count;
    asm volatile("rep outsb (%%esi), %%dx" : "+S"(bytes), "+c"(left) : "d"(port) : "memory");
}

uint8_t port_in8(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void disable_interrupts() { asm volatile("cli" : : : "memory"); }

void enable_interrupts() { asm volatile("sti" : : : "memory"); }

FarPointer dos_get_vector(uint8_t vector) { return far_pointer(dos_int21_get_vector(vector)); }

void dos_set_vector(uint8_t vector, FarPointer handler) { dos_int21_set_vector(vector, far_address(handler)); }

FarPointer interrupt_entry(InterruptRoutine routine) { return dos_interrupt_entry_for(routine); }

void call_interrupt_handler(FarPointer handler) { dos_far_call_interrupt(far_address(handler)); }

void dos_print(const char* text) { dos_int21_print(dos_far_address(text)); }

void dos_exit() { dos_int21_exit(0); }

void bios_set_video_mode(uint8_t mode) { dos_int10_set_mode(mode); }

uint8_t* frame_buffer() { return dos_flat_pointer(0xA000, 0); }

bool display_attached() { return true; }

uint16_t stack_top_paragraph()
{
    const uint32_t stack_pointer = reinterpret_cast<uint32_t>(dos_stack_top);
    return static_cast<uint16_t>(dos_load_segment + stack_pointer / 16 + 1);
}
