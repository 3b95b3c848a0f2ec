@ Smallest program: writes 0x600D to IWRAM 0x03000000 and spins.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r0, =0x03000000
    ldr     r1, =0x600D
    str     r1, [r0]
1:  b       1b
    .pool
