// The one boundary between the demo and the PC it runs on: port I/O, the
// interrupt flag and vectors, DOS print and exit, the BIOS video mode and the
// VGA frame buffer. Everything else in the demo is plain computation on its
// fixed records. On the host these calls land in the emulated PC; a DOS build
// implements them with the processor's own instructions and interrupts.
#pragma once

#include <stdint.h>

// A real-mode far address, as DOS keeps interrupt vectors.
struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};

// An interrupt routine of the demo. The platform's interrupt entry around it
// saves every register and the flags, makes the demo's data addressable, and
// returns from the interrupt (restoring the interrupt flag) when it ends.
typedef void (*InterruptRoutine)();

void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);
uint8_t port_in8(uint16_t port);
// REP OUTSB: writes `count` bytes to `port`, in order, as `count` port
// writes of one bus cycle each.
void port_out8_block(uint16_t port, const uint8_t* bytes, uint16_t count);

void disable_interrupts();  // CLI
void enable_interrupts();   // STI

// INT 21h, AH = 35h: the handler currently installed for `vector`.
FarPointer dos_get_vector(uint8_t vector);
// INT 21h, AH = 25h: installs `handler` for `vector`.
void dos_set_vector(uint8_t vector, FarPointer handler);
// The far address at which an interrupt runs `routine` through the
// platform's interrupt entry.
FarPointer interrupt_entry(InterruptRoutine routine);
// Calls `handler` the way an interrupt would: flags pushed, then a far call.
// The interrupt flag stays as it is (the demo calls this with it clear).
void call_interrupt_handler(FarPointer handler);

// INT 21h, AH = 09h: prints the bytes before the terminating "$".
void dos_print(const char* text);
// INT 21h, AX = 4C00h: ends the program with exit code 0. Never returns.
[[noreturn]] void dos_exit();

// INT 10h, AH = 00h: sets the video mode (13h: 320 x 200 x 256, frame
// buffer cleared to 0; 03h: 80 x 25 text).
void bios_set_video_mode(uint8_t mode);

enum : uint16_t {
    SCREEN_WIDTH = 320,
    SCREEN_HEIGHT = 200,
};
enum : uint32_t { SCREEN_BYTES = 64000 };

// The mode 13h frame buffer at segment A000h: pixel (x, y) is byte 320 y + x.
uint8_t* frame_buffer();
// Whether a display shows the frame buffer. A real PC's always does; the
// emulated PC can run without one (a run that keeps only the sound), and
// then nothing ever reads what the demo draws.
bool display_attached();

// The paragraph just above the top of the program's stack:
// SS + SP / 16 + 1, for the start-up memory check.
uint16_t stack_top_paragraph();
