// The DOS program's own layer under the platform boundary: the assembly
// routines that talk to DOS, the BIOS and the processor, and the memory
// model they share with the compiled code.
//
// Memory model. CS, DS, ES, FS, GS and SS all hold the program's load
// segment, so a 32-bit offset from it is the one kind of data pointer. Code,
// near data and the stacks lie in the first 64 KB; the data image lies above
// it. Unreal mode (4 GB limits loaded into DS, ES, FS and GS) lets 32-bit
// offsets reach past 64 KB. Any other real-mode address, such as the VGA
// frame buffer or a DOS vector, is a segment:offset pair that these helpers
// convert.
#pragma once

#include <stdint.h>

extern "C" {

// The program's load segment (CS at entry); set by the start-up code.
extern uint16_t dos_load_segment;
// The segment of the program segment prefix (ES at entry).
extern uint16_t dos_psp_segment;

// Loads 4 GB limits into DS, ES, FS and GS. Called at start-up and again
// after every BIOS call that may have reloaded them in protected mode.
void dos_enter_unreal_mode();

// INT 21h, AX = 35xxh: returns segment << 16 | offset.
uint32_t dos_int21_get_vector(uint32_t vector);
// INT 21h, AX = 25xxh with DS:DX = segment << 16 | offset.
void dos_int21_set_vector(uint32_t vector, uint32_t far_address);
// INT 21h, AH = 09h with DS:DX = segment << 16 | offset.
void dos_int21_print(uint32_t far_address);
// INT 21h, AH = 4Ch.
[[noreturn]] void dos_int21_exit(uint32_t code);
// INT 21h, AH = 3Ch (create, normal attributes): the handle, or -1.
int32_t dos_int21_create(uint32_t far_name);
// INT 21h, AH = 40h: bytes written, or -1.
int32_t dos_int21_write(uint32_t handle, uint32_t far_buffer, uint32_t count);
// INT 21h, AX = 3D00h (open for reading): the handle, or -1.
int32_t dos_int21_open_read(uint32_t far_name);
// INT 21h, AH = 3Fh: bytes read, or -1.
int32_t dos_int21_read(uint32_t handle, uint32_t far_buffer, uint32_t count);
// INT 21h, AX = 4200h: moves to `offset` from the start; the new position,
// or -1.
int32_t dos_int21_seek(uint32_t handle, uint32_t offset);
// INT 21h, AH = 3Eh.
void dos_int21_close(uint32_t handle);
// INT 10h, AH = 00h.
void dos_int10_set_mode(uint32_t mode);

// PUSHF, then a far call to segment << 16 | offset, as an interrupt would.
void dos_far_call_interrupt(uint32_t far_address);

// The interrupt entries: entry n saves every register, loads the program's
// segments, switches to the interrupt stack, calls dos_interrupt_routines[n]
// and returns with IRET.
typedef void (*DosRoutine)();
enum { DOS_INTERRUPT_ENTRIES = 2 };
extern DosRoutine dos_interrupt_routines[DOS_INTERRUPT_ENTRIES];
extern const uint8_t dos_interrupt_entry_0[];
extern const uint8_t dos_interrupt_entry_1[];

// The initial stack pointer (the top of the program's stack).
extern const uint8_t dos_stack_top[];
}

// A pointer of the flat model as a real-mode far address.
inline uint32_t dos_far_address(const void* pointer)
{
    const uint32_t linear = (uint32_t{dos_load_segment} << 4) + reinterpret_cast<uint32_t>(pointer);
    return (linear >> 4) << 16 | (linear & 0x0F);
}

// A real-mode segment:offset as a pointer of the flat model.
inline uint8_t* dos_flat_pointer(uint16_t segment, uint16_t offset)
{
    const uint32_t linear = (uint32_t{segment} << 4) + offset;
    return reinterpret_cast<uint8_t*>(linear - (uint32_t{dos_load_segment} << 4));
}
