// The platform boundary of the DOS check program: while recording, every
// call goes to the recording layer (recorder.h) and the screen is memory of
// the program's own; otherwise the calls reach the machine, as in the demo.
#include "check_platform.h"

#include "entries.h"
#include "hw.h"
#include "platform/pc.h"
#include "recorder.h"

// Routes port, interrupt, DOS and BIOS requests by testing check_platform.recording afresh on each
// call, so one binary can switch between the two modes. dos_main sets recorder.screen first,
// raises the flag around run_core_checks, and lowers it before the timed and live parts. Far
// pointers are FarPointer to callers but one packed 32-bit word to the recorder and the dos_
// routines.
CheckPlatform check_platform;

namespace {

// Segment in the high half, offset in the low: F000:1234 packs to 0xF0001234, which is not a
// linear address.
uint32_t far_address(FarPointer p) { return uint32_t{p.segment} << 16 | p.offset; }

FarPointer far_pointer(uint32_t a)
{
    FarPointer p;
    p.offset = static_cast<uint16_t>(a & 0xFFFF);
    p.segment = static_cast<uint16_t>(a >> 16);
    return p;
}

}  // namespace

void port_out8(uint16_t port, uint8_t value)
{
    if (check_platform.recording) {
        recorder_note(RECORD_OUT8, port, value);
        return;
    }
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

void port_out16(uint16_t port, uint16_t value)
{
    if (check_platform.recording) {
        recorder_note(RECORD_OUT16, port, value);
        return;
    }
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

void port_out8_block(uint16_t port, const uint8_t* bytes, uint16_t count)
{
    if (check_platform.recording) {
        // Noted byte by byte, so a block leaves the same record as that many port_out8 calls.
        for (uint16_t i = 0; i < count; ++i) {
            recorder_note(RECORD_OUT8, port, bytes[i]);
        }
        return;
    }
    // The string instruction counts in all of ECX, hence the widening; it also advances ESI, so
    // both are in-out operands. A count of 0 writes nothing.
    uint32_t left = count;
    asm volatile("rep outsb (%%esi), %%dx" : "+S"(bytes), "+c"(left) : "d"(port) : "memory");
}

uint8_t port_in8(uint16_t port)
{
    if (check_platform.recording) {
        return recorder_read(port);
    }
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void disable_interrupts()
{
    if (check_platform.recording) {
        recorder_note(RECORD_CLI, 0, 0);
        return;
    }
    // The memory clobber keeps the compiler from moving memory accesses across the instruction.
    asm volatile("cli" : : : "memory");
}

void enable_interrupts()
{
    if (check_platform.recording) {
        recorder_note(RECORD_STI, 0, 0);
        return;
    }
    asm volatile("sti" : : : "memory");
}

FarPointer dos_get_vector(uint8_t vector)
{
    if (check_platform.recording) {
        recorder_note(RECORD_GET_VECTOR, vector, RECORDED_OLD_VECTOR);
        // A fixed vector keeps the record independent of the machine's real handler.
        return far_pointer(RECORDED_OLD_VECTOR);
    }
    return far_pointer(dos_int21_get_vector(vector));
}

void dos_set_vector(uint8_t vector, FarPointer handler)
{
    if (check_platform.recording) {
        recorder_note(RECORD_SET_VECTOR, vector, far_address(handler));
        return;
    }
    dos_int21_set_vector(vector, far_address(handler));
}

FarPointer interrupt_entry(InterruptRoutine routine)
{
    return check_platform.recording ? far_pointer(RECORDED_ENTRY) : dos_interrupt_entry_for(routine);
}

void call_interrupt_handler(FarPointer handler)
{
    if (check_platform.recording) {
        recorder_note(RECORD_CALL_HANDLER, 0, far_address(handler));
        return;
    }
    dos_far_call_interrupt(far_address(handler));
}

void dos_print(const char* text)
{
    if (check_platform.recording) {
        // Only the fact of a print is noted, not its text or address.
        recorder_note(RECORD_PRINT, 0, 0);
        return;
    }
    dos_int21_print(dos_far_address(text));
}

// Ends the program in either mode, as the flag is not consulted.
void dos_exit() { dos_int21_exit(0); }

void bios_set_video_mode(uint8_t mode)
{
    if (check_platform.recording) {
        recorder_note(RECORD_SET_MODE, mode, 0);
        return;
    }
    dos_int10_set_mode(mode);
}

uint8_t* frame_buffer() { return check_platform.recording ? recorder.screen : dos_flat_pointer(0xA000, 0); }

bool display_attached() { return true; }

uint16_t stack_top_paragraph()
{
    // The division rounds down and the 1 steps past the top: offset 0x1234 gives load segment +
    // 0x124.
    return static_cast<uint16_t>(dos_load_segment + reinterpret_cast<uint32_t>(dos_stack_top) / 16 + 1);
}
