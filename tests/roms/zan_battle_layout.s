@ Shows a non-battle layout (mode 0, BG0 alone) for ten frames, then the
@ battle view's register layout: mode 0 with BG0..BG3 and OBJ on, BG0 and
@ BG1 64x32 tiles with character base 0, BG2 and BG3 32x32. The registers
@ change right after the tenth VBlank starts, so the first frame that begins
@ with the battle layout is frame 10. The VBlank count is the word at
@ 0x03000000.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]
    mov     r0, #0x04000000
    ldr     r1, =0x0100             @ mode 0, BG0 only
    strh    r1, [r0]
    ldr     r1, =0x7C1F             @ a magenta backdrop, so frames are not black
    mov     r2, #0x05000000
    strh    r1, [r2]

    ldr     r2, =0x04000004         @ DISPSTAT
frame:
1:  ldrh    r1, [r2]
    tst     r1, #1
    bne     1b                      @ wait for the end of VBlank
2:  ldrh    r1, [r2]
    tst     r1, #1
    beq     2b                      @ wait for the next VBlank
    add     r9, r9, #1
    str     r9, [r8]
    cmp     r9, #10
    bne     frame

    ldr     r1, =0x4800             @ BG0CNT: 64x32, screen base 8
    strh    r1, [r0, #0x08]
    ldr     r1, =0x4A00             @ BG1CNT: 64x32, screen base 10
    strh    r1, [r0, #0x0A]
    ldr     r1, =0x0C00             @ BG2CNT: 32x32, screen base 12
    strh    r1, [r0, #0x0C]
    ldr     r1, =0x0D00             @ BG3CNT: 32x32, screen base 13
    strh    r1, [r0, #0x0E]
    ldr     r1, =0x1F00             @ mode 0, BG0..BG3 and OBJ
    strh    r1, [r0]
    b       frame
    .pool
