@ Draws a known mode 3 picture and then counts frames by polling VBlank.
@ Pixel (x, y) is the colour (x & 31) | (y & 31) << 5 | (((x + y) >> 3) & 31) << 10.
@ The frame count (VBlank starts seen since the picture was finished) is the
@ word at 0x03000000.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]
    mov     r0, #0x04000000
    ldr     r1, =0x0403             @ mode 3, BG2 on
    strh    r1, [r0]
    mov     r1, #0x100              @ BG2 unscaled: PA = PD = 1.0 (no BIOS sets them)
    strh    r1, [r0, #0x20]
    strh    r1, [r0, #0x26]

    ldr     r2, =0x06000000
    mov     r4, #0                  @ y
yloop:
    mov     r3, #0                  @ x
xloop:
    and     r5, r3, #31
    and     r6, r4, #31
    orr     r5, r5, r6, lsl #5
    add     r6, r3, r4
    mov     r6, r6, lsr #3
    and     r6, r6, #31
    orr     r5, r5, r6, lsl #10
    strh    r5, [r2], #2
    add     r3, r3, #1
    cmp     r3, #240
    blt     xloop
    add     r4, r4, #1
    cmp     r4, #160
    blt     yloop

    ldr     r0, =0x04000004         @ DISPSTAT
frame:
1:  ldrh    r1, [r0]
    tst     r1, #1
    bne     1b                      @ wait for the end of VBlank
2:  ldrh    r1, [r0]
    tst     r1, #1
    beq     2b                      @ wait for the next VBlank
    add     r9, r9, #1
    str     r9, [r8]
    b       frame
    .pool
