@ sources: part_ram_loop.s
@ A game whose main loop runs from RAM: the ROM code sets up mode 3, copies
@ the loop of part_ram_loop.s to IWRAM at 0x03000100
@ and jumps there with BX, with no return address; the loop never comes
@ back. 0x03000000 counts the frames, 0x03000004 holds the checksum.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r4, #0x04000000
    ldr     r0, =0x0403         @ mode 3, BG2 on
    strh    r0, [r4]
    mov     r0, #0x100          @ BG2 unscaled
    strh    r0, [r4, #0x20]
    strh    r0, [r4, #0x26]
    ldr     r5, =0x03000000
    mov     r0, #0
    str     r0, [r5]
    str     r0, [r5, #4]
    ldr     r6, =0x06000000
    ldr     r0, =ram_loop_code
    ldr     r1, =ram_loop_code_end
    ldr     r2, =0x03000100
copy:
    ldr     r3, [r0], #4
    str     r3, [r2], #4
    cmp     r0, r1
    blo     copy
    ldr     r0, =0x03000100
    bx      r0
    .pool
