@ Jump table as GCC writes an ARM switch: CMP, LDRLS pc, [pc, rI, LSL #2],
@ B default, then the table. Only the table leads to the four cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..3,
@ 0x03000010 = 0 (n = 4, the default), 0x03000014 = 0x600D when the run is
@ done.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x03000000
    mov     r5, #0
1:  mov     r0, r5
    bl      jt_switch
    str     r0, [r4, r5, lsl #2]
    add     r5, r5, #1
    cmp     r5, #4
    bls     1b
    ldr     r0, =0x600D
    str     r0, [r4, #20]
spin:
    b       spin
    .pool

    .type   jt_switch, %function
jt_switch:
    cmp     r0, #3
    ldrls   pc, [pc, r0, lsl #2]
    b       jt_default
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3
    .type   jt_case0, %function
jt_case0:
    mov     r0, #40
    bx      lr
    .type   jt_case1, %function
jt_case1:
    mov     r0, #41
    bx      lr
    .type   jt_case2, %function
jt_case2:
    mov     r0, #42
    bx      lr
    .type   jt_case3, %function
jt_case3:
    mov     r0, #43
    bx      lr
    .type   jt_default, %function
jt_default:
    mov     r0, #0
    bx      lr
    .pool
