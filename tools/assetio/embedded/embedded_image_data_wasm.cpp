// The packed data image, as the native tools wrote it, placed in the web
// module's read-only data segment as it is (a WebAssembly object wants flags
// on a data section and a size on each data symbol).
__asm__(".section .rodata.zanto_packed_image,\"\",@\n"
        ".globl zanto_packed_image_begin\n"
        ".hidden zanto_packed_image_begin\n"
        "zanto_packed_image_begin:\n"
        ".incbin \"" ZANTO_PACKED_IMAGE_PATH "\"\n"
        ".globl zanto_packed_image_end\n"
        ".hidden zanto_packed_image_end\n"
        "zanto_packed_image_end:\n"
        ".size zanto_packed_image_begin, zanto_packed_image_end - zanto_packed_image_begin\n"
        ".size zanto_packed_image_end, 0\n");
