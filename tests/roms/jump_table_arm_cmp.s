@ Jump table as GCC writes an ARM switch: CMP, LDRLS pc, [pc, rI, LSL #2],
@ B default, then the table. Only the table leads to the four cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..3,
@ 0x03000010 = 0 (n = 4, the default), 0x03000014 = 0x600D when the run is
@ done.
    .syntax unified
    .include "header.inc"
    .include "jump_table.inc"
    GBA_HEADER
    .arm
    JT_ARM_DRIVER 4

    .type   jt_switch, %function
jt_switch:
    cmp     r0, #3
    ldrls   pc, [pc, r0, lsl #2]
    b       jt_default
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3
    JT_ARM_CASE 0
    JT_ARM_CASE 1
    JT_ARM_CASE 2
    JT_ARM_CASE 3
    .type   jt_default, %function
jt_default:
    mov     r0, #0
    bx      lr
    .pool
