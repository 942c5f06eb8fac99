/* A 512-byte boot sector, loaded and entered at 0000:7C00. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(boot)
SECTIONS
{
    .sector 0x7C00 : AT(0)
    {
        *(.text.boot)
        *(.text .text.*)
        *(.data .data.*)
        . = 510;
        SHORT(0xAA55)
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) }
}
