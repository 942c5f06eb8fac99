// The switch between the host's stack and a processor fiber's on 64-bit
// Windows (fiber_windows.cpp), written to the system's x64 calling
// convention. A switch is a call: the registers a called function must
// keep for its caller (rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15, the control
// bits of MXCSR and the x87 control word) go onto the stack being left, its
// stack pointer into a variable, and the other stack's pointer is loaded
// and its registers taken off it, so the call returns where the other side
// last called it. Everything else a caller expects to lose across a call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// What a switch leaves on the stack it goes away from, from its saved stack
// pointer up: the frame a new fiber's stack starts with as well.
struct SwitchFrame {
    std::uint8_t xmm[10][16];  // xmm6 to xmm15
    std::uint32_t mxcsr;
    std::uint16_t x87_control;
    std::uint16_t unused;
    std::uint64_t r15, r14, r13, r12, rsi, rdi, rbx, rbp;
    // Where the switch returns to: the caller of the switch, or the start
    // below on a new stack.
    void (*resume_at)();
};
static_assert(sizeof(SwitchFrame) == 240, "the frame the switch's code saves and loads");

extern "C" {
// Saves the running side's registers on its stack and its stack pointer in
// *from, and continues on the stack whose saved pointer is `to`.
void machine_fiber_switch(void** from, void* to);
// Where a new stack's frame returns to: calls the function in r13 with the
// argument in r12 (kept in the frame), on a stack aligned as a call needs
// it, below a return address of zero, which ends a walk of the stack there.
// The function must never return.
void machine_fiber_start();
}

}  // namespace machine
