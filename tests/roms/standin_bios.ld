/* The stand-in BIOS: 16 KiB at guest address 0, zero-filled to the end. */
OUTPUT_ARCH(arm)
ENTRY(_start)
MEMORY {
  bios (rx) : ORIGIN = 0x00000000, LENGTH = 16K
}
SECTIONS {
  .text : {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = 0x4000;
  } > bios =0
  /DISCARD/ : { *(.ARM.attributes) *(.comment) *(.note*) }
}
