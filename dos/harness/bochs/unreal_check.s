# A boot sector that checks the unreal-mode switch on a processor that
# enforces real-mode segment limits, with no DOS: it reads the byte at
# linear 10000h through DS = 0 and a 32-bit offset, first in plain real
# mode (which must fault: the offset is past the 64 KB limit), then after
# dos_enter_unreal_mode (which must read it), then after reloading DS in
# real mode (which must keep the limit, as the interrupt entry relies on).
# It reports each step on port E9h and switches the emulator off.
	.code16

	.section .text.boot,"ax",@progbits
	.globl	boot
boot:
	cli
	xorw	%ax, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movl	$0x7C00, %esp
	ljmp	$0, $1f
1:	movw	$gp_fault, 4 * 0x0D		# real-mode #GP arrives as interrupt 0Dh
	movw	$0, 4 * 0x0D + 2
	sti
	movw	$0x1000, %ax			# linear 10000h = 1000h:0000h
	movw	%ax, %es
	movb	$0x5A, %es:0
	xorw	%ax, %ax
	movw	%ax, %es

	movw	$real_text, %si
	calll	probe
	calll	dos_enter_unreal_mode
	movw	$unreal_text, %si
	calll	probe
	movw	%cs, %ax
	movw	%ax, %ds
	movw	$reload_text, %si
	calll	probe

	movw	$done_text, %si
	calll	print
	movw	$0x8900, %dx			# the emulator's shutdown port
	movw	$shutdown_text, %si
2:	lodsb
	testb	%al, %al
	jz	3f
	outb	%al, %dx
	jmp	2b
3:	cli
	hlt
	jmp	3b

# Prints the text at SI, then the outcome of one read of linear 10000h.
probe:
	calll	print
	movb	$0, faulted
	movl	$0x10000, %ebx
	movb	$0, %al
	movb	(%ebx), %al			# 3 bytes: 67 8A 03
	cmpb	$0, faulted
	jne	1f
	cmpb	$0x5A, %al
	jne	2f
	movw	$read_text, %si
	jmp	print
1:	movw	$fault_text, %si
	jmp	print
2:	movw	$wrong_text, %si
	jmp	print

# Prints the zero-terminated text at SI on port E9h.
print:
	lodsb
	testb	%al, %al
	jz	1f
	outb	%al, $0xE9
	jmp	print
1:	retl

# Notes the fault and resumes after the faulting 3-byte read.
gp_fault:
	pushw	%bp
	movw	%sp, %bp
	addw	$3, 2(%bp)
	movb	$1, %cs:faulted
	popw	%bp
	iret

	.section .data.boot,"aw",@progbits
faulted:
	.byte	0
real_text:
	.asciz	"real mode: "
unreal_text:
	.asciz	"unreal mode: "
reload_text:
	.asciz	"unreal mode after a real-mode DS load: "
read_text:
	.asciz	"read 5Ah past 64 KB\n"
fault_text:
	.asciz	"faulted past 64 KB\n"
wrong_text:
	.asciz	"read a wrong byte past 64 KB\n"
done_text:
	.asciz	"done\n"
shutdown_text:
	.asciz	"Shutdown"
	.globl	dos_load_segment
dos_load_segment:
	.word	0
