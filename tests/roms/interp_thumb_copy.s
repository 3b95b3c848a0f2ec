@ Thumb copy loops for the interpreter tests: eight words from ROM to IWRAM
@ one at a time, then sixteen words from ROM to EWRAM four at a time with
@ LDMIA/STMIA. Ends in `b .` in Thumb state.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    adr     r0, copy_start + 1
    bx      r0

    .thumb
    .thumb_func
copy_start:
    ldr     r0, =words
    ldr     r1, =0x03000000
    movs    r2, #8
1:  ldr     r3, [r0]
    adds    r0, #4
    str     r3, [r1]
    adds    r1, #4
    subs    r2, #1
    bne     1b

    ldr     r0, =block
    ldr     r1, =0x02000000
    movs    r2, #4
2:  ldmia   r0!, {r3-r6}
    stmia   r1!, {r3-r6}
    subs    r2, #1
    bne     2b
done:
    b       done

    .ltorg
    .align  2
words:
    .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
    .word   0x55555555, 0x66666666, 0x77777777, 0x88888888
block:
    .word   0xA0000000, 0xA0000001, 0xA0000002, 0xA0000003
    .word   0xA0000004, 0xA0000005, 0xA0000006, 0xA0000007
    .word   0xA0000008, 0xA0000009, 0xA000000A, 0xA000000B
    .word   0xA000000C, 0xA000000D, 0xA000000E, 0xA000000F
