# The interrupt entries behind interrupt_entry(): each saves every register
# the compiled code may change (all general registers at 32 bits and the
# segment registers; the processor has pushed the flags), loads the
# program's segments, moves to the program's interrupt stack, calls its
# routine, and returns with IRET, which restores the interrupted flags.
	.code16

	.section .text.interrupt,"ax",@progbits
	.globl	dos_interrupt_entry_0
	.globl	dos_interrupt_entry_1
dos_interrupt_entry_0:
	pushal
	xorl	%ebx, %ebx
	jmp	.Lcommon
dos_interrupt_entry_1:
	pushal
	movl	$1, %ebx
.Lcommon:
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	# The interrupted code may run on any stack (DOS's, the BIOS's); the
	# routine gets its own. Interrupts stay disabled, so one pair of saved
	# values is enough.
	movw	%ss, interrupted_ss
	movl	%esp, interrupted_esp
	movw	%ax, %ss
	movl	$interrupt_stack_top, %esp
	cld
	calll	*dos_interrupt_routines(,%ebx,4)
	movw	interrupted_ss, %ss
	movl	interrupted_esp, %esp
	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	popal
	iret

	.section .bss.interrupt,"aw",@nobits
	.globl	dos_interrupt_routines
	.p2align 2
dos_interrupt_routines:
	.zero	8
interrupted_esp:
	.zero	4
interrupted_ss:
	.zero	2
	.p2align 4
interrupt_stack:
	.zero	2048
interrupt_stack_top:
