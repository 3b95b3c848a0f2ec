@ The computer's army program: after ten frames it marks a versus battle
@ with the two side flags differing (USA addresses), then calls the side
@ routine at 0x08142FAC from the turn site at 0x0806AE68 asking variable 0.
@ The routine itself answers 0; the answer the caller reads is stored at
@ 0x02038000, then the program spins.
    .include "header.inc"
    GBA_HEADER

    .arm
    .global main
main:
    ldr     sp, =0x03007E00
    mov     r4, #10
    ldr     r0, =0x04000006         @ VCOUNT
1:  ldrh    r1, [r0]
    cmp     r1, #160
    bne     1b
2:  ldrh    r1, [r0]
    cmp     r1, #160
    beq     2b
    subs    r4, r4, #1
    bne     1b
    ldr     r0, =0x020012E0         @ versus battle byte
    mov     r1, #4
    strb    r1, [r0]
    ldr     r0, =0x020011CC         @ side flags: bit 7 set
    mov     r1, #0x80
    strb    r1, [r0]
    ldr     r0, =0x020011CE         @ side flags: bit 4 clear
    mov     r1, #0
    strb    r1, [r0]
    ldr     r12, =turn_call + 1
    mov     lr, pc
    bx      r12
    ldr     r1, =0x02038000
    str     r0, [r1]
3:  b       3b
    .pool

@ The turn site: the call of the side routine is the instruction at
@ 0x0806AE68, so the routine sees 0x0806AE6C (+1, Thumb) in lr.
    .org    0x6AE64
    .thumb
    .global turn_call
    .thumb_func
turn_call:
    push    {lr}
    mov     r0, #0
    bl      side_routine
    pop     {r1}
    bx      r1

    .org    0x142FAC
    .thumb
    .global side_routine
    .thumb_func
side_routine:
    mov     r0, #0
    bx      lr
