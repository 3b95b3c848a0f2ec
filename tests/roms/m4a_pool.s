@ A cartridge carrying the constant pool of an MP2K-style sound driver's
@ set-up, for the sound-engine probe: a pool whose RAM routine address is
@ even but not word-aligned (refused), the real pool, and an identical copy
@ of it (one candidate only). The program itself parks at once.
    .include "header.inc"
    GBA_HEADER
    .arm
1:  b       1b

    .align 4
    .global pool_refused
pool_refused:
    .word   0x03007FF0, 0x68736D53, 0x03000F02, 0x04000006, 0x00000350
    .global pool
pool:
    .word   0x03007FF0, 0x68736D53, 0x03000F11, 0x04000006, 0x00000350
    .global pool_copy
pool_copy:
    .word   0x03007FF0, 0x68736D53, 0x03000F11, 0x04000006, 0x00000350
