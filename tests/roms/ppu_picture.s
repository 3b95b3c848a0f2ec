@ Draws a known picture the way a game sets up the screen, then parks:
@ - backdrop BGR555 0x4104 (r 4, g 8, b 16);
@ - BG0 (mode 0, 16 colours, screen base 8): tile 1 solid colour 1 (red
@   0x001F) on map columns 0..9, so screen columns 0..79 are red;
@ - OBJ 0: 16 x 16 at (100, 50), tiles 0..3 solid colour 1 of OBJ palette
@   bank 1 (green 0x03E0);
@ - OBJ 1: 8 x 8 at (20, 100), semi-transparent, tile 4, same colour, over
@   BG0, which is a second blend target with EVA = EVB = 8;
@ - every other OBJ disabled. The screen is blanked while it is set up.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r0, =0x04000000
    mov     r1, #0x80
    strh    r1, [r0]

    ldr     r2, =0x05000000
    ldr     r1, =0x4104
    strh    r1, [r2]
    ldr     r1, =0x001F
    strh    r1, [r2, #2]
    ldr     r3, =0x05000200
    ldr     r1, =0x03E0
    strh    r1, [r3, #0x22]

    ldr     r1, =0x11111111
    ldr     r2, =0x06000020
    mov     r4, #8
1:  str     r1, [r2], #4
    subs    r4, r4, #1
    bne     1b
    ldr     r2, =0x06010000
    mov     r4, #40
2:  str     r1, [r2], #4
    subs    r4, r4, #1
    bne     2b

    ldr     r2, =0x06004000
    mov     r5, #0
3:  mov     r6, #0
4:  cmp     r6, #10
    movlt   r1, #1
    movge   r1, #0
    strh    r1, [r2], #2
    add     r6, r6, #1
    cmp     r6, #32
    blt     4b
    add     r5, r5, #1
    cmp     r5, #32
    blt     3b

    ldr     r2, =0x07000000
    mov     r1, #0x200
    mov     r4, #128
5:  strh    r1, [r2], #8
    subs    r4, r4, #1
    bne     5b
    ldr     r2, =0x07000000
    mov     r1, #50
    strh    r1, [r2]
    ldr     r1, =0x4064
    strh    r1, [r2, #2]
    ldr     r1, =0x1000
    strh    r1, [r2, #4]
    ldr     r1, =0x0464
    strh    r1, [r2, #8]
    mov     r1, #20
    strh    r1, [r2, #10]
    ldr     r1, =0x1004
    strh    r1, [r2, #12]

    ldr     r1, =0x0800
    strh    r1, [r0, #8]
    ldr     r1, =0x0100
    strh    r1, [r0, #0x50]
    ldr     r1, =0x0808
    strh    r1, [r0, #0x52]
    ldr     r1, =0x1140
    strh    r1, [r0]
spin:
    b       spin
    .pool
