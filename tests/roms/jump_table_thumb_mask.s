@ Jump table as GCC writes a Thumb switch over a value's low bits: MOVS,
@ ANDS bound the index without a compare, then LDR of the table's address,
@ LSLS #2, LDR rT, [rB, rI], MOV pc, rT. Only the table leads to the four
@ cases.
@ Results: 0x03000000 + 4n = 40 + (n & 3) for n = 0..5, 0x03000018 = 0x600D
@ when the run is done.
    .syntax unified
    .include "header.inc"
    .include "jump_table.inc"
    GBA_HEADER
    JT_THUMB_DRIVER 5

    .thumb_func
    .type   jt_switch, %function
jt_switch:
    movs    r3, #3
    ands    r0, r3
    ldr     r3, =jt_table
    lsls    r0, r0, #2
    ldr     r3, [r3, r0]
    mov     pc, r3
    .pool
    .align  2
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3
    JT_THUMB_CASE 0
    JT_THUMB_CASE 1
    JT_THUMB_CASE 2
    JT_THUMB_CASE 3
    .pool
