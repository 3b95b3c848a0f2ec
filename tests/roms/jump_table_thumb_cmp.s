@ Jump table as GCC writes a Thumb switch at -O2, bounded by a compare:
@ CMP, BHI default, LDR of the table's address, LSLS #2, LDR rT, [rB, rI],
@ MOV pc, rT. Only the table leads to the five cases.
@ Results: 0x03000000 + 4n = 40 + n for n = 0..4,
@ 0x03000014 = 0 (n = 5, the default), 0x03000018 = 0x600D when the run is
@ done.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r0, =jt_main + 1
    mov     lr, pc
    bx      r0
spin:
    b       spin
    .pool

    .thumb
    .thumb_func
    .type   jt_main, %function
jt_main:
    push    {r4, r5, lr}
    ldr     r4, =0x03000000
    movs    r5, #0
1:  movs    r0, r5
    bl      jt_switch
    lsls    r1, r5, #2
    str     r0, [r4, r1]
    adds    r5, r5, #1
    cmp     r5, #5
    bls     1b
    ldr     r0, =0x600D
    str     r0, [r4, #24]
    pop     {r4, r5}
    pop     {r0}
    bx      r0
    .pool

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
    .thumb_func
    .type   jt_case0, %function
jt_case0:
    movs    r0, #40
    bx      lr
    .thumb_func
    .type   jt_case1, %function
jt_case1:
    movs    r0, #41
    bx      lr
    .thumb_func
    .type   jt_case2, %function
jt_case2:
    movs    r0, #42
    bx      lr
    .thumb_func
    .type   jt_case3, %function
jt_case3:
    movs    r0, #43
    bx      lr
    .thumb_func
    .type   jt_case4, %function
jt_case4:
    movs    r0, #44
    bx      lr
