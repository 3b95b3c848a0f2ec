@ Jump table as GCC writes a Thumb switch at -O2, bounded by a compare:
@ CMP, BHI default, LDR of the table's address, LSLS #2, LDR rT, [rB, rI],
@ MOV pc, rT. Only the table leads to the five cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..4,
@ 0x03000014 = 0 (n = 5, the default), 0x03000018 = 0x600D when the run is
@ done.
    .syntax unified
    .include "header.inc"
    .include "jump_table.inc"
    GBA_HEADER
    JT_THUMB_DRIVER 5

    .thumb_func
    .type   jt_switch, %function
jt_switch:
    cmp     r0, #4
    bhi     jt_default
    ldr     r2, =jt_table
    lsls    r0, r0, #2
    ldr     r3, [r2, r0]
    mov     pc, r3
    .thumb_func
    .type   jt_default, %function
jt_default:
    movs    r0, #0
    bx      lr
    .pool
    .align  2
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3, jt_case4
    JT_THUMB_CASE 0
    JT_THUMB_CASE 1
    JT_THUMB_CASE 2
    JT_THUMB_CASE 3
    JT_THUMB_CASE 4
    .pool
