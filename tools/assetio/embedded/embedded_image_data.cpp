// The packed data image placed in the program's read-only data as it is.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl zanto_packed_image_begin\n"
        ".hidden zanto_packed_image_begin\n"
        "zanto_packed_image_begin:\n"
        ".incbin \"" ZANTO_PACKED_IMAGE_PATH "\"\n"
        ".globl zanto_packed_image_end\n"
        ".hidden zanto_packed_image_end\n"
        "zanto_packed_image_end:\n"
        ".previous\n");
