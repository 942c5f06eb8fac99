// The packed data image placed in a Windows program's read-only data as it
// is (a COFF object: the section takes its flags in quotes, and a symbol
// has no visibility to hide).
__asm__(".section .rdata,\"dr\"\n"
        ".balign 16\n"
        ".globl zanto_packed_image_begin\n"
        "zanto_packed_image_begin:\n"
        ".incbin \"" ZANTO_PACKED_IMAGE_PATH "\"\n"
        ".globl zanto_packed_image_end\n"
        "zanto_packed_image_end:\n"
        ".text\n");
