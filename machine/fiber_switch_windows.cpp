// The stack switch of the Windows fiber (fiber_switch_windows.h), with the
// unwind records the system's x64 unwinder reads: the switch's prologue
// saves the registers in the order of SwitchFrame, and the stack it returns
// on holds a frame of that same layout, so its records describe the frame
// at every instruction, before and after the stack pointer changes.
#include "machine/fiber_switch_windows.h"

static_assert(sizeof(void*) == 8, "the switch is written for 64-bit Windows");

asm(R"(
    .text
    .globl machine_fiber_switch
    .def machine_fiber_switch; .scl 2; .type 32; .endef
    .seh_proc machine_fiber_switch
machine_fiber_switch:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rdi
    .seh_pushreg %rdi
    pushq %rsi
    .seh_pushreg %rsi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $168, %rsp
    .seh_stackalloc 168
    movaps %xmm6, 0(%rsp)
    .seh_savexmm %xmm6, 0
    movaps %xmm7, 16(%rsp)
    .seh_savexmm %xmm7, 16
    movaps %xmm8, 32(%rsp)
    .seh_savexmm %xmm8, 32
    movaps %xmm9, 48(%rsp)
    .seh_savexmm %xmm9, 48
    movaps %xmm10, 64(%rsp)
    .seh_savexmm %xmm10, 64
    movaps %xmm11, 80(%rsp)
    .seh_savexmm %xmm11, 80
    movaps %xmm12, 96(%rsp)
    .seh_savexmm %xmm12, 96
    movaps %xmm13, 112(%rsp)
    .seh_savexmm %xmm13, 112
    movaps %xmm14, 128(%rsp)
    .seh_savexmm %xmm14, 128
    movaps %xmm15, 144(%rsp)
    .seh_savexmm %xmm15, 144
    .seh_endprologue
    stmxcsr 160(%rsp)
    fnstcw 164(%rsp)
    movq %rsp, (%rcx)
    movq %rdx, %rsp
    ldmxcsr 160(%rsp)
    fldcw 164(%rsp)
    movaps 0(%rsp), %xmm6
    movaps 16(%rsp), %xmm7
    movaps 32(%rsp), %xmm8
    movaps 48(%rsp), %xmm9
    movaps 64(%rsp), %xmm10
    movaps 80(%rsp), %xmm11
    movaps 96(%rsp), %xmm12
    movaps 112(%rsp), %xmm13
    movaps 128(%rsp), %xmm14
    movaps 144(%rsp), %xmm15
    addq $168, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc

    .globl machine_fiber_start
    .def machine_fiber_start; .scl 2; .type 32; .endef
    .seh_proc machine_fiber_start
machine_fiber_start:
    subq $48, %rsp
    .seh_stackalloc 48
    .seh_endprologue
    movq %r12, %rcx
    callq *%r13
    ud2
    .seh_endproc
)");
