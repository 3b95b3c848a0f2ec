@ For the achievement client's frame test: counts the frames that begin
@ (VCOUNT back to line 0) and, on line 0 of frame 100, writes 1 to
@ 0x03000010 (0x0010 of the achievement map), then parks. Until then the
@ byte stays 0.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r8, =0x03000000
    ldr     r9, =0x04000006     @ VCOUNT
    mov     r0, #0              @ frames begun since start-up
    mov     r1, #0
    strb    r1, [r8, #0x10]
leave_line0:
    ldrh    r2, [r9]
    cmp     r2, #0
    beq     leave_line0
reach_line0:
    ldrh    r2, [r9]
    cmp     r2, #0
    bne     reach_line0
    add     r0, r0, #1
    cmp     r0, #100
    bne     leave_line0
    mov     r1, #1
    strb    r1, [r8, #0x10]
park:
    b       park
    .pool
