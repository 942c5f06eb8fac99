// The DOS build's program, carried in the studio's module for the page's
// DOS export, placed in its read-only data as the data image is
// (tools/assetio/embedded/embedded_image_data_wasm.cpp); empty in a build
// without the DOS program.
__asm__(".section .rodata.zanto_dos_program,\"\",@\n"
        ".globl zanto_dos_program_begin\n"
        ".hidden zanto_dos_program_begin\n"
        "zanto_dos_program_begin:\n"
        ".incbin \"" ZANTO_STUDIO_DOS_PROGRAM_PATH "\"\n"
        ".globl zanto_dos_program_end\n"
        ".hidden zanto_dos_program_end\n"
        "zanto_dos_program_end:\n"
        ".size zanto_dos_program_begin, zanto_dos_program_end - zanto_dos_program_begin\n"
        ".size zanto_dos_program_end, 0\n");
