@ Paints the keypad into the picture: once per frame it reads KEYINPUT and
@ fills screen row (frame mod 160) of the mode 3 picture with that value as
@ the colour, so a frame's picture is the history of the keys it saw.
@ The frame count is the word at 0x03000000; the latest KEYINPUT read is the
@ halfword at 0x03000004.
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
    mov     r1, #0x100              @ BG2 unscaled
    strh    r1, [r0, #0x20]
    strh    r1, [r0, #0x26]
    ldr     r0, =0x04000004         @ DISPSTAT
    ldr     r7, =0x04000130         @ KEYINPUT
frame:
1:  ldrh    r1, [r0]
    tst     r1, #1
    bne     1b                      @ wait for the end of VBlank
2:  ldrh    r1, [r0]
    tst     r1, #1
    beq     2b                      @ wait for the next VBlank
    add     r9, r9, #1
    str     r9, [r8]
    ldrh    r5, [r7]
    strh    r5, [r8, #4]
    @ row = frame mod 160
    mov     r4, r9
3:  cmp     r4, #160
    subhs   r4, r4, #160
    bhs     3b
    mov     r6, #480
    mul     r3, r4, r6
    ldr     r2, =0x06000000
    add     r2, r2, r3
    mov     r3, #240
4:  strh    r5, [r2], #2
    subs    r3, r3, #1
    bne     4b
    b       frame
    .pool
