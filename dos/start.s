# Entry of the DOS program and the switch into unreal mode.
#
# The EXE header puts CS and SS on the program's load segment, with IP at
# dos_start and SP at the top of its stack; DS and ES hold the PSP. From
# here on every segment register holds the load segment, and the data
# segment registers carry 4 GB limits, so the compiled code's 32-bit
# offsets reach the whole of conventional memory.
	.code16

	.section .text.start,"ax",@progbits
	.globl	dos_start
dos_start:
	cli
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%es, dos_psp_segment
	movw	%ax, dos_load_segment
	movw	%ax, %es
	movw	%ax, %fs
	movw	%ax, %gs
	# The high half of ESP is undefined at entry, and the compiled code
	# forms stack addresses with ESP.
	movzwl	%sp, %esp
	sti
	cld
	# In virtual-8086 mode (under a memory manager) the switch to protected
	# mode is not ours to make: say so and leave.
	smsw	%ax
	testb	$1, %al
	jnz	.Lin_v86
	calll	dos_enter_unreal_mode
	calll	dos_main
.Lin_v86:
	movw	$v86_message, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4C00, %ax
	int	$0x21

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

	.globl	dos_load_segment
	.globl	dos_psp_segment
	.p2align 1
dos_load_segment:
	.word	0
dos_psp_segment:
	.word	0

	.section .rodata.v86,"a",@progbits
v86_message:
	.ascii	"needs real mode: run it without a memory manager$"
