# Entry of the DOS program.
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

	.section .data.segments,"aw",@progbits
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
