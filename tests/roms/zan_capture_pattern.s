@ Fills EWRAM with one known pattern, holds it for 20 frames, then fills it
@ with another and holds that for ever, so the scene capture's EWRAM hash
@ changes once. Pattern A: each word holds its own address. Pattern B: each
@ word holds its address inverted. The frames are counted by polling VBlank.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r0, #0x04000000
    mov     r1, #0x0100             @ mode 0, BG0 on (a blank screen)
    strh    r1, [r0]

    mov     r7, #0                  @ pattern A
    bl      fill
    mov     r4, #20
hold:
    bl      next_frame
    subs    r4, r4, #1
    bne     hold

    mvn     r7, #0                  @ pattern B: addresses inverted
    bl      fill
forever:
    bl      next_frame
    b       forever

@ Word at address a = a eor r7, over all 256 KiB of EWRAM.
fill:
    ldr     r2, =0x02000000
    ldr     r3, =0x02040000
1:  eor     r5, r2, r7
    str     r5, [r2], #4
    cmp     r2, r3
    blt     1b
    bx      lr

next_frame:
    ldr     r0, =0x04000004         @ DISPSTAT
1:  ldrh    r1, [r0]
    tst     r1, #1
    bne     1b                      @ wait for the end of VBlank
2:  ldrh    r1, [r0]
    tst     r1, #1
    beq     2b                      @ wait for the next VBlank
    bx      lr
    .pool
