@ A picture for the widened view: layers whose content continues past the
@ console's 240 x 160, set up the way a game does, then parks.
@ - BG palette entry i (1..72) is (i * 0x21F) & 0x7FFF; the backdrop 0x4104.
@ - BG0: 256 colours, 512 x 256, priority 0, char base 0, screen base 16,
@   HOFS 100, VOFS 240. Tile t (1..64) is solid colour index t; map cell
@   (column c, row r) holds tile c + 1 on even rows and 0 on odd rows, so
@   each tile names its map column.
@ - BG2 (mode 1): affine 128 x 128 with wrap, priority 1, char base 1,
@   screen base 24, PA = PD = 1.0, PB = PC = 0, reference X 5.0, Y 0. Tile
@   k (1..8) is solid colour index 64 + k; map cell (x, y) holds tile
@   1 + ((x + y) & 7).
@ - OBJs, 16 colours, one-dimensional tiles 0..7 solid colour 1: OBJ 0
@   16 x 16 at (230, 20) in palette bank 1 (0x7C00); OBJ 1 16 x 16 at
@   x 500, y 60 in bank 2 (0x03E0); OBJ 2 16 x 32 at (100, 150) in bank 3
@   (0x7C1F). Every other OBJ disabled.
    .include "header.inc"
    GBA_HEADER
    .arm
    mov     r0, #0x04000000
    mov     r1, #0x80
    strh    r1, [r0]                @ forced blank while setting up

    @ BG palette.
    ldr     r2, =0x05000000
    ldr     r1, =0x4104
    strh    r1, [r2]
    mov     r3, #1
    ldr     r4, =0x21F
    ldr     r6, =0x7FFF
pal:
    mul     r5, r3, r4
    and     r5, r5, r6
    add     r7, r2, r3, lsl #1
    strh    r5, [r7]
    add     r3, r3, #1
    cmp     r3, #73
    blt     pal

    @ BG0 tiles 1..64 at 0x06000040, 64 bytes each, every byte the tile number.
    ldr     r2, =0x06000040
    mov     r3, #1
bg0_tile:
    orr     r5, r3, r3, lsl #8
    orr     r5, r5, r5, lsl #16
    mov     r7, #16
1:  str     r5, [r2], #4
    subs    r7, r7, #1
    bne     1b
    add     r3, r3, #1
    cmp     r3, #65
    blt     bg0_tile

    @ BG0 map: columns 0..31 in the block at 0x06008000, 32..63 at 0x06008800.
    ldr     r2, =0x06008000
    mov     r4, #0                  @ row
bg0_row:
    mov     r3, #0                  @ column
bg0_cell:
    tst     r4, #1
    addeq   r5, r3, #1
    movne   r5, #0
    mov     r6, r3, lsr #5
    add     r7, r2, r6, lsl #11
    and     r6, r3, #31
    add     r6, r6, r4, lsl #5
    add     r7, r7, r6, lsl #1
    strh    r5, [r7]
    add     r3, r3, #1
    cmp     r3, #64
    blt     bg0_cell
    add     r4, r4, #1
    cmp     r4, #32
    blt     bg0_row

    @ BG2 tiles 1..8 at 0x06004040, every byte 64 + k.
    ldr     r2, =0x06004040
    mov     r3, #1
bg2_tile:
    add     r5, r3, #64
    orr     r5, r5, r5, lsl #8
    orr     r5, r5, r5, lsl #16
    mov     r7, #16
1:  str     r5, [r2], #4
    subs    r7, r7, #1
    bne     1b
    add     r3, r3, #1
    cmp     r3, #9
    blt     bg2_tile

    @ BG2 map: 16 x 16 bytes at 0x0600C000, written two cells at a time.
    ldr     r2, =0x0600C000
    mov     r4, #0                  @ y
bg2_row:
    mov     r3, #0                  @ x (even)
bg2_pair:
    add     r5, r3, r4
    and     r5, r5, #7
    add     r5, r5, #1
    add     r6, r3, #1
    add     r6, r6, r4
    and     r6, r6, #7
    add     r6, r6, #1
    orr     r5, r5, r6, lsl #8
    strh    r5, [r2], #2
    add     r3, r3, #2
    cmp     r3, #16
    blt     bg2_pair
    add     r4, r4, #1
    cmp     r4, #16
    blt     bg2_row

    @ OBJ tiles 0..7: every nibble 1.
    ldr     r2, =0x06010000
    ldr     r5, =0x11111111
    mov     r7, #64
1:  str     r5, [r2], #4
    subs    r7, r7, #1
    bne     1b
    ldr     r2, =0x05000200
    ldr     r1, =0x7C00
    strh    r1, [r2, #34]           @ OBJ palette entry 17
    ldr     r1, =0x03E0
    strh    r1, [r2, #66]           @ entry 33
    ldr     r1, =0x7C1F
    strh    r1, [r2, #98]           @ entry 49

    @ OAM: every OBJ disabled, then the three.
    ldr     r2, =0x07000000
    mov     r1, #0x200
    mov     r7, #128
1:  strh    r1, [r2], #8
    subs    r7, r7, #1
    bne     1b
    ldr     r2, =0x07000000
    mov     r1, #20
    strh    r1, [r2, #0]
    ldr     r1, =(230 | (1 << 14))
    strh    r1, [r2, #2]
    mov     r1, #(1 << 12)
    strh    r1, [r2, #4]
    mov     r1, #60
    strh    r1, [r2, #8]
    ldr     r1, =(500 | (1 << 14))
    strh    r1, [r2, #10]
    mov     r1, #(2 << 12)
    strh    r1, [r2, #12]
    ldr     r1, =(150 | (2 << 14))
    strh    r1, [r2, #16]
    ldr     r1, =(100 | (2 << 14))
    strh    r1, [r2, #18]
    mov     r1, #(3 << 12)
    strh    r1, [r2, #20]

    @ Layer registers, then the display on.
    ldr     r1, =(0x80 | (16 << 8) | 0x4000)
    strh    r1, [r0, #0x08]
    ldr     r1, =(1 | (1 << 2) | (24 << 8) | 0x2000)
    strh    r1, [r0, #0x0C]
    mov     r1, #100
    strh    r1, [r0, #0x10]
    mov     r1, #240
    strh    r1, [r0, #0x12]
    mov     r1, #0x100
    strh    r1, [r0, #0x20]
    strh    r1, [r0, #0x26]
    mov     r1, #0
    strh    r1, [r0, #0x22]
    strh    r1, [r0, #0x24]
    str     r1, [r0, #0x2C]
    mov     r1, #0x500
    str     r1, [r0, #0x28]
    ldr     r1, =0x1541
    strh    r1, [r0]
spin:
    b       spin
    .pool
