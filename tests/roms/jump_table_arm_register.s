@ Jump table of an ARM switch whose table's address is loaded first: CMP,
@ BHI default, LDR rB of the address, LDR pc, [rB, rI, LSL #2]. Only the
@ table leads to the five cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..4,
@ 0x03000014 = 0 (n = 5, the default), 0x03000018 = 0x600D when the run is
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
    cmp     r5, #5
    bls     1b
    ldr     r0, =0x600D
    str     r0, [r4, #24]
spin:
    b       spin
    .pool

    .type   jt_switch, %function
jt_switch:
    cmp     r0, #4
    bhi     jt_default
    ldr     r1, =jt_table
    ldr     pc, [r1, r0, lsl #2]
    .pool
jt_table:
    .word   jt_case0, jt_case1, jt_case2, jt_case3, jt_case4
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
    .type   jt_case4, %function
jt_case4:
    mov     r0, #44
    bx      lr
    .type   jt_default, %function
jt_default:
    mov     r0, #0
    bx      lr
    .pool
