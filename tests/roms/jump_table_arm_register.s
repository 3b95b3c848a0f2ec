@ Jump table of an ARM switch whose table's address is loaded first: CMP,
@ BHI default, LDR rB of the address, LDR pc, [rB, rI, LSL #2]. Only the
@ table leads to the five cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..4,
@ 0x03000014 = 0 (n = 5, the default), 0x03000018 = 0x600D when the run is
@ done.
    .syntax unified
    .include "header.inc"
    .include "jump_table.inc"
    GBA_HEADER
    .arm
    JT_ARM_DRIVER 5

    .type   jt_switch, %function
jt_switch:
    cmp     r0, #4
    bhi     jt_default
    ldr     r1, =jt_table
    ldr     pc, [r1, r0, lsl #2]
    .pool
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3, jt_case4
    JT_ARM_CASE 0
    JT_ARM_CASE 1
    JT_ARM_CASE 2
    JT_ARM_CASE 3
    JT_ARM_CASE 4
    .type   jt_default, %function
jt_default:
    mov     r0, #0
    bx      lr
    .pool
