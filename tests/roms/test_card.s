@ A fixed test card in mode 3 with one OBJ, then one HALT per frame.
@ Pixel (x, y) of the bitmap is bar colour x / 30 (white, yellow, cyan,
@ green, magenta, red, blue, black), except the 1-pixel grid: grey 0x4210
@ where x % 16 == 0 or y % 16 == 0. OBJ 0 is 16 x 16, 4 bits a pixel, at
@ (100, 60), tiles 512-515 in 1D mapping: its border pixels are transparent;
@ inside, pixel (px, py) is colour 1 (0x021F) when ((px >> 2) ^ (py >> 2)) is
@ even, else colour 2 (0x7C10). The other 127 OBJs are disabled.
@ The word at 0x03000000 counts VBlank interrupts.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    mov     r9, #0x04000000
    mov     r0, #0x100              @ BG2 unscaled: PA = PD = 1.0 (no BIOS sets them)
    strh    r0, [r9, #0x20]
    strh    r0, [r9, #0x26]

    @ Bitmap: bars and grid.
    ldr     r2, =0x06000000
    ldr     r10, =bars
    ldr     r11, =0x4210
    mov     r4, #0                  @ y
yloop:
    mov     r3, #0                  @ x
    mov     r6, #0                  @ bar index
    mov     r7, #30                 @ pixels left in this bar
xloop:
    mov     r5, r6, lsl #1
    ldrh    r5, [r10, r5]
    tst     r3, #15
    moveq   r5, r11
    tst     r4, #15
    moveq   r5, r11
    strh    r5, [r2], #2
    subs    r7, r7, #1
    addeq   r6, r6, #1
    moveq   r7, #30
    add     r3, r3, #1
    cmp     r3, #240
    blt     xloop
    add     r4, r4, #1
    cmp     r4, #160
    blt     yloop

    @ OBJ tiles 512-515 (VRAM 0x06014000) and the OBJ palette.
    ldr     r0, =obj_tiles
    ldr     r1, =0x06014000
    mov     r2, #32
1:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    subs    r2, r2, #1
    bne     1b
    ldr     r1, =0x05000200
    ldr     r0, =0x021F0000         @ colour 0 (unused), colour 1
    str     r0, [r1]
    ldr     r0, =0x00007C10         @ colour 2
    strh    r0, [r1, #4]

    @ OAM: OBJ 0 shown, the rest disabled.
    ldr     r1, =0x07000000
    ldr     r0, =0x4064003C         @ attr0 y 60 square 4bpp, attr1 x 100 size 16x16
    str     r0, [r1]
    ldr     r0, =0x0200             @ attr2 tile 512, priority 0
    strh    r0, [r1, #4]
    add     r1, r1, #8
    mov     r2, #127
    mov     r0, #0x0200             @ attr0: disabled
2:  strh    r0, [r1], #8
    subs    r2, r2, #1
    bne     2b

    ldr     r0, =0x1443             @ mode 3, BG2 and OBJ on, 1D OBJ mapping
    strh    r0, [r9]

    @ VBlank interrupt, then HALT until each one.
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x08
    strh    r0, [r9, #4]            @ DISPSTAT: VBlank interrupt enable
    add     r1, r9, #0x200
    mov     r0, #1
    strh    r0, [r1]                @ IE = VBlank
    strh    r0, [r1, #8]            @ IME = 1
    msr     cpsr_c, #0x1F
    add     r6, r9, #0x300
    mov     r0, #0
frame:
    strb    r0, [r6, #1]            @ halt
    b       frame
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]            @ acknowledge everything pending
    ldr     r2, =0x03000000
    ldr     r1, [r2]
    add     r1, r1, #1
    str     r1, [r2]
    bx      lr
    .pool

    .align 2
bars:
    .hword 0x7FFF, 0x03FF, 0x7FE0, 0x03E0, 0x7C1F, 0x001F, 0x7C00, 0x0000
obj_tiles:
    .word 0x00000000, 0x22221110, 0x22221110, 0x22221110
    .word 0x11112220, 0x11112220, 0x11112220, 0x11112220
    .word 0x00000000, 0x02221111, 0x02221111, 0x02221111
    .word 0x01112222, 0x01112222, 0x01112222, 0x01112222
    .word 0x22221110, 0x22221110, 0x22221110, 0x22221110
    .word 0x11112220, 0x11112220, 0x11112220, 0x00000000
    .word 0x02221111, 0x02221111, 0x02221111, 0x02221111
    .word 0x01112222, 0x01112222, 0x01112222, 0x00000000
