@ Jump table of an ARM switch over a value's low bits: AND bounds the index
@ without a compare, LDR pc, [pc, rI, LSL #2] takes the table after the
@ load's pipeline slot. Only the table leads to the four cases.
@ Results: 0x03000000 + 4n = 40 + (n & 3) for n = 0..5, 0x03000018 = 0x600D
@ when the run is done.
    .syntax unified
    .include "header.inc"
    .include "jump_table.inc"
    GBA_HEADER
    .arm
    JT_ARM_DRIVER 5

    .type   jt_switch, %function
jt_switch:
    and     r0, r0, #3
    ldr     pc, [pc, r0, lsl #2]
    mov     r0, r0
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3
    JT_ARM_CASE 0
    JT_ARM_CASE 1
    JT_ARM_CASE 2
    JT_ARM_CASE 3
    .pool
