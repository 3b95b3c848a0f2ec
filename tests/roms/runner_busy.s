@ CPU-bound load for the runner benchmark: an arithmetic loop that never
@ waits for the display, keeping a running sum in IWRAM.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r8, =0x03000000
    mov     r0, #0
    mov     r1, #1
loop:
    add     r0, r0, r1
    eor     r1, r1, r0, lsl #3
    add     r1, r1, #7
    str     r0, [r8]
    b       loop
    .pool
