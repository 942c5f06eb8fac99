# The few library routines that the compiler calls by name. String
# instructions run with 32-bit addresses (ESI, EDI, ECX) over ES = DS.
	.code16

	.section .text.runtime,"ax",@progbits

# void* memcpy(void* to, const void* from, size_t count)
	.globl	memcpy
memcpy:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%esi
	pushl	%edi
	movl	8(%ebp), %edi
	movl	12(%ebp), %esi
	movl	16(%ebp), %edx
.Lcopy_up:
	movl	%edx, %ecx
	shrl	$2, %ecx
	rep movsl (%esi), %es:(%edi)
	movl	%edx, %ecx
	andl	$3, %ecx
	rep movsb (%esi), %es:(%edi)
	movl	8(%ebp), %eax
	popl	%edi
	popl	%esi
	popl	%ebp
	retl

# void* memmove(void* to, const void* from, size_t count)
	.globl	memmove
memmove:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%esi
	pushl	%edi
	movl	8(%ebp), %edi
	movl	12(%ebp), %esi
	movl	16(%ebp), %edx
	movl	%edi, %eax
	subl	%esi, %eax
	cmpl	%edx, %eax
	jae	.Lcopy_up		# no overlap that a forward copy would spoil
	leal	-1(%esi,%edx), %esi
	leal	-1(%edi,%edx), %edi
	movl	%edx, %ecx
	std
	rep movsb (%esi), %es:(%edi)
	cld
	movl	8(%ebp), %eax
	popl	%edi
	popl	%esi
	popl	%ebp
	retl

# void* memset(void* to, int value, size_t count)
	.globl	memset
memset:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%edi
	movl	8(%ebp), %edi
	movzbl	12(%ebp), %eax
	imull	$0x01010101, %eax, %eax
	movl	16(%ebp), %edx
	movl	%edx, %ecx
	shrl	$2, %ecx
	rep stosl %eax, %es:(%edi)
	movl	%edx, %ecx
	andl	$3, %ecx
	rep stosb %al, %es:(%edi)
	movl	8(%ebp), %eax
	popl	%edi
	popl	%ebp
	retl
