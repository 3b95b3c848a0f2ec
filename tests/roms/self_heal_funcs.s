@ Small guest functions for self-heal: each is entered with a call and
@ returns with BX LR, and none reads a literal pool, so their bytes also run
@ when copied into RAM.
    .include "header.inc"
    GBA_HEADER
    .arm
1:  b       1b

@ r0 = sum of the r1 words at r0 (r1 >= 1).
    .global heal_arm_sum
heal_arm_sum:
    mov     r2, #0
2:  ldr     r3, [r0], #4
    add     r2, r2, r3
    subs    r1, r1, #1
    bne     2b
    mov     r0, r2
    bx      lr

@ Flags and a multiply: r0 = (r0 * r1) ^ (r0 << 3), plus 1 when negative, 2 otherwise.
    .global heal_arm_mix
heal_arm_mix:
    mul     r2, r0, r1
    eors    r3, r2, r0, lsl #3
    movmi   r0, #1
    movpl   r0, #2
    add     r0, r0, r3
    bx      lr

@ Stores the halfword r2 r1 times from r0 on; r0 = 7 + the sum of the values stored.
    .thumb
    .global heal_thumb_fill
    .thumb_func
heal_thumb_fill:
    mov     r3, #7
3:  strh    r2, [r0]
    add     r0, #2
    add     r3, r3, r2
    sub     r1, #1
    bne     3b
    mov     r0, r3
    bx      lr
    .global heal_thumb_fill_end
heal_thumb_fill_end:
    .align  2
