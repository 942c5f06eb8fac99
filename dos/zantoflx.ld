/* The DOS program as an MZ executable without relocations: a 32-byte
 * header, then the load image, linked at offset 0 of the load segment.
 * Code, read-only and writable near data, the interrupt stack and the
 * program stack come first and must end below 64 KB; the data image
 * follows on the next paragraph. Its packed bytes are not part of the load
 * image: they follow it in the file (overlay.h), and the start-up code
 * reads them from there. The header asks DOS for no memory beyond the load
 * image: the start-up code checks the block it got and refuses with the
 * demo's own message when the unpacked image does not fit. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(dos_start)

HEADER_BYTES = 32;
STACK_BYTES = 1024;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                           /* "MZ" */
        SHORT(FILE_BYTES % 512)                 /* bytes in the last page */
        SHORT((FILE_BYTES + 511) / 512)         /* 512-byte pages */
        SHORT(0)                                /* relocations */
        SHORT(HEADER_BYTES / 16)                /* header paragraphs */
        SHORT(0)                                /* minimum extra paragraphs */
        SHORT(0xFFFF)                           /* maximum extra paragraphs */
        SHORT(0)                                /* SS, relative */
        SHORT(dos_stack_top)                    /* SP */
        SHORT(0)                                /* checksum, unused */
        SHORT(dos_start)                        /* IP */
        SHORT(0)                                /* CS, relative */
        SHORT(0x1C)                             /* relocation table */
        SHORT(0)                                /* overlay number */
        LONG(0)
    }

    .text 0 : AT(HEADER_BYTES)
    {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : AT(HEADER_BYTES + ADDR(.rodata))
    {
        *(.rodata .rodata.*)
    }
    .data : AT(HEADER_BYTES + ADDR(.data))
    {
        *(.data .data.*)
    }
    /* Zero-filled in the file (the leading word makes it part of the
     * image), so nothing needs clearing at start-up. The data image's own
     * storage is left for its section below. */
    .near_bss : AT(HEADER_BYTES + ADDR(.near_bss))
    {
        LONG(0)
        *(.bss)
        *(EXCLUDE_FILE(*asset_image*) .bss.*)
        *(COMMON)
        . = ALIGN(16);
        . += STACK_BYTES;
        dos_stack_top = .;
    }
    FILE_BYTES = HEADER_BYTES + ADDR(.near_bss) + SIZEOF(.near_bss);
    /* The data image's place: the paragraph after the load image, where the
     * tools that lay an image into the file expect it. */
    .asset_image ALIGN(16) (NOLOAD) :
    {
        *(.bss.asset_image)
    }

    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.fini_array*) *(.dtors*) }
}

ASSERT(dos_stack_top < 0x10000, "code, near data and stacks must end below 64 KB")
ASSERT(SIZEOF(.init_array) == 0, "no static constructors: nothing runs them")
ASSERT(SIZEOF(.asset_image) == dos_asset_image_bytes, "asset_image must be one AssetImage record")
ASSERT(ADDR(.asset_image) == ALIGN(FILE_BYTES - HEADER_BYTES, 16), "asset_image must start on the paragraph after the load image")
