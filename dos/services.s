# DOS and BIOS calls for the compiled code. Each routine follows the
# compiler's calling convention (arguments on the stack above a 4-byte
# return address; EAX, ECX and EDX free; EBX, ESI, EDI, EBP kept) and leaves
# DS and ES on the load segment. Far addresses come as segment << 16 |
# offset.
	.code16

	.section .text.services,"ax",@progbits

# uint32_t dos_int21_get_vector(uint32_t vector)
	.globl	dos_int21_get_vector
dos_int21_get_vector:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%ebx
	pushw	%es
	movb	8(%ebp), %al
	movb	$0x35, %ah
	int	$0x21
	movw	%es, %dx
	shll	$16, %edx
	movzwl	%bx, %eax
	orl	%edx, %eax
	popw	%es
	popl	%ebx
	popl	%ebp
	retl

# void dos_int21_set_vector(uint32_t vector, uint32_t far_address)
	.globl	dos_int21_set_vector
dos_int21_set_vector:
	pushl	%ebp
	movl	%esp, %ebp
	pushw	%ds
	movb	8(%ebp), %al
	movb	$0x25, %ah
	movw	12(%ebp), %dx
	movw	14(%ebp), %cx
	movw	%cx, %ds
	int	$0x21
	popw	%ds
	popl	%ebp
	retl

# void dos_int21_print(uint32_t far_address)
	.globl	dos_int21_print
dos_int21_print:
	pushl	%ebp
	movl	%esp, %ebp
	pushw	%ds
	movw	8(%ebp), %dx
	movw	10(%ebp), %cx
	movw	%cx, %ds
	movb	$0x09, %ah
	int	$0x21
	popw	%ds
	popl	%ebp
	retl

# [[noreturn]] void dos_int21_exit(uint32_t code)
	.globl	dos_int21_exit
dos_int21_exit:
	movb	4(%esp), %al
	movb	$0x4C, %ah
	int	$0x21
	hlt

# int32_t dos_int21_create(uint32_t far_name)
# int32_t dos_int21_open_read(uint32_t far_name)
# Create with normal attributes, or open for reading: the handle, or -1.
	.globl	dos_int21_create
dos_int21_create:
	movw	$0x3C00, %ax
	jmp	.Lname_call
	.globl	dos_int21_open_read
dos_int21_open_read:
	movw	$0x3D00, %ax
.Lname_call:
	pushl	%ebp
	movl	%esp, %ebp
	pushw	%ds
	movw	8(%ebp), %dx
	movw	10(%ebp), %ds
	xorw	%cx, %cx
	int	$0x21
	popw	%ds
	movzwl	%ax, %eax
	jnc	1f
	movl	$-1, %eax
1:	popl	%ebp
	retl

# int32_t dos_int21_read(uint32_t handle, uint32_t far_buffer, uint32_t count)
# int32_t dos_int21_write(uint32_t handle, uint32_t far_buffer, uint32_t count)
# Bytes moved, or -1.
	.globl	dos_int21_read
dos_int21_read:
	movb	$0x3F, %al
	jmp	.Lhandle_transfer
	.globl	dos_int21_write
dos_int21_write:
	movb	$0x40, %al
.Lhandle_transfer:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%ebx
	pushw	%ds
	movb	%al, %ah
	movw	8(%ebp), %bx
	movw	12(%ebp), %dx
	movw	16(%ebp), %cx
	movw	14(%ebp), %ds
	int	$0x21
	popw	%ds
	movzwl	%ax, %eax
	jnc	1f
	movl	$-1, %eax
1:	popl	%ebx
	popl	%ebp
	retl

# int32_t dos_int21_seek(uint32_t handle, uint32_t offset)
# From the start of the file; the new position, or -1.
	.globl	dos_int21_seek
dos_int21_seek:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%ebx
	movw	8(%ebp), %bx
	movw	12(%ebp), %dx
	movw	14(%ebp), %cx
	movw	$0x4200, %ax
	int	$0x21
	jc	1f
	shll	$16, %edx
	movzwl	%ax, %eax
	orl	%edx, %eax
	jmp	2f
1:	movl	$-1, %eax
2:	popl	%ebx
	popl	%ebp
	retl

# void dos_int21_close(uint32_t handle)
	.globl	dos_int21_close
dos_int21_close:
	pushl	%ebx
	movw	8(%esp), %bx
	movb	$0x3E, %ah
	int	$0x21
	popl	%ebx
	retl

# void dos_int10_set_mode(uint32_t mode)
# Video BIOSes differ in what they keep, so everything is saved, and the
# 4 GB limits are loaded again afterwards.
	.globl	dos_int10_set_mode
dos_int10_set_mode:
	pushl	%ebp
	movl	%esp, %ebp
	pushal
	pushw	%ds
	pushw	%es
	movb	8(%ebp), %al
	movb	$0x00, %ah
	int	$0x10
	popw	%es
	popw	%ds
	popal
	popl	%ebp
	calll	dos_enter_unreal_mode
	retl

# void dos_far_call_interrupt(uint32_t far_address)
# Flags pushed, then a far call: the handler's IRET returns here. The
# interrupt flag stays as the caller left it.
	.globl	dos_far_call_interrupt
dos_far_call_interrupt:
	pushl	%ebp
	movl	%esp, %ebp
	pushal
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	pushfw
	lcallw	*8(%ebp)
	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	popal
	popl	%ebp
	retl
