# The switch into unreal mode, shared by the DOS programs and the Bochs
# check of it. Needs dos_load_segment (the segment the code and data run
# in) to be set.
	.code16

	.section .text.unreal,"ax",@progbits
# Enters protected mode just long enough to load a data descriptor with a
# 4 GB limit into DS, ES, FS and GS, then returns to real mode and reloads
# them with the load segment. Real-mode loads change only the base, so the
# limits stay until something loads them again in protected mode.
	.globl	dos_enter_unreal_mode
dos_enter_unreal_mode:
	pushfl
	cli
	movzwl	dos_load_segment, %eax
	shll	$4, %eax
	addl	$gdt, %eax
	movl	%eax, gdt_pointer + 2
	lgdtl	gdt_pointer
	movl	%cr0, %eax
	orb	$1, %al
	movl	%eax, %cr0
	jmp	1f			# flush the prefetch queue
1:	movw	$FLAT_DATA, %cx
	movw	%cx, %ds
	movw	%cx, %es
	movw	%cx, %fs
	movw	%cx, %gs
	andb	$0xFE, %al
	movl	%eax, %cr0
	jmp	2f
2:	movw	%cs, %cx
	movw	%cx, %ds
	movw	%cx, %es
	movw	%cx, %fs
	movw	%cx, %gs
	popfl
	retl

	.set	FLAT_DATA, 8

	.section .data.unreal,"aw",@progbits
	.p2align 3
gdt:
	.quad	0
	# Base 0, limit FFFFFh in 4 KB units, present, ring 0, data read/write.
	.word	0xFFFF, 0x0000
	.byte	0x00, 0x92, 0x8F, 0x00
gdt_end:
	.p2align 2
	.word	0
gdt_pointer:
	.word	gdt_end - gdt - 1
	.long	0

