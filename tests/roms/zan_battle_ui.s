@ sources: part_battle_map.s
@ The battle view's interface over a battle map: the map of
@ part_battle_map.s (BG0 and BG1 at priority 3) with the game's windows on
@ the UI layers BG2 and BG3 (priority 0) and three sprites.
@
@   Tile 100 is solid colour 1. Palette bank 4 colour 1 is white (0x7FFF),
@   bank 5 colour 1 is 0x2A5F; OBJ palette colour 1 is 0x56B5 and OBJ tile
@   1 is solid colour 1.
@   BG3, bank 4: a 4 x 4 box at columns 26..29, rows 2..5 (near the right
@   edge) and an 11 x 3 box at columns 10..20, rows 8..10 (central).
@   BG2, bank 5: a 10 x 4 box at columns 0..9, rows 16..19 (bottom left).
@   OBJ 0: 8 x 8, priority 0, at (216, 24), over the right box.
@   OBJ 1: 8 x 8, priority 1, at x 300 (right of the screen), y 100.
@   OBJ 2: 8 x 8, priority 0, at (16, 136), over the bottom-left box.
@   Every other OBJ is hidden. The VBlank count is the word at 0x03000000.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]

    bl      battle_map_setup

    @ The interface's colours: BG banks 4 and 5, OBJ bank 0.
    ldr     r0, =0x05000000 + 4 * 32 + 2
    ldr     r1, =0x7FFF
    strh    r1, [r0]
    ldr     r0, =0x05000000 + 5 * 32 + 2
    ldr     r1, =0x2A5F
    strh    r1, [r0]
    ldr     r0, =0x05000200 + 2
    ldr     r1, =0x56B5
    strh    r1, [r0]
    @ OBJ tile 1: colour 1.
    ldr     r0, =0x06010020
    ldr     r4, =0x11111111
    mov     r5, #8
10: str     r4, [r0], #4
    subs    r5, r5, #1
    bne     10b

    @ The windows: boxes of tile 100 (r0 screen block, r1 first column,
    @ r2 last column, r3 first row, r4 last row, r5 the entry).
    ldr     r0, =0x06006800         @ BG3, screen base 13
    mov     r1, #26
    mov     r2, #29
    mov     r3, #2
    mov     r4, #5
    ldr     r5, =100 | 4 << 12
    bl      box
    ldr     r0, =0x06006800
    mov     r1, #10
    mov     r2, #20
    mov     r3, #8
    mov     r4, #10
    ldr     r5, =100 | 4 << 12
    bl      box
    ldr     r0, =0x06006000         @ BG2, screen base 12
    mov     r1, #0
    mov     r2, #9
    mov     r3, #16
    mov     r4, #19
    ldr     r5, =100 | 5 << 12
    bl      box

    @ The sprites; every other OBJ hidden.
    ldr     r0, =0x07000000
    ldr     r1, =0x0200
    mov     r2, #128
11: strh    r1, [r0], #8
    subs    r2, r2, #1
    bne     11b
    ldr     r0, =0x07000000
    ldr     r1, =24                 @ OBJ 0
    strh    r1, [r0]
    ldr     r1, =216
    strh    r1, [r0, #2]
    ldr     r1, =1
    strh    r1, [r0, #4]
    ldr     r1, =100                @ OBJ 1
    strh    r1, [r0, #8]
    ldr     r1, =300
    strh    r1, [r0, #10]
    ldr     r1, =1 | 1 << 10
    strh    r1, [r0, #12]
    ldr     r1, =136                @ OBJ 2
    strh    r1, [r0, #16]
    ldr     r1, =16
    strh    r1, [r0, #18]
    ldr     r1, =1
    strh    r1, [r0, #20]

    @ The battle view's layout: mode 0 with BG0..BG3 and OBJ, BG0 and BG1
    @ 64x32 with character base 0 behind BG2 and BG3, 32x32.
    mov     r0, #0x04000000
    ldr     r1, =0x4803             @ BG0CNT: 64x32, screen base 8, priority 3
    strh    r1, [r0, #0x08]
    ldr     r1, =0x4A03             @ BG1CNT: 64x32, screen base 10, priority 3
    strh    r1, [r0, #0x0A]
    ldr     r1, =0x0C00             @ BG2CNT: 32x32, screen base 12
    strh    r1, [r0, #0x0C]
    ldr     r1, =0x0D00             @ BG3CNT: 32x32, screen base 13
    strh    r1, [r0, #0x0E]
    ldr     r1, =(70 * 8 + 3) & 511
    strh    r1, [r0, #0x10]
    strh    r1, [r0, #0x14]
    ldr     r1, =20 * 8 + 5
    strh    r1, [r0, #0x12]
    strh    r1, [r0, #0x16]
    ldr     r1, =0x1F00
    strh    r1, [r0]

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
    b       frame

@ Fills rows r3..r4, columns r1..r2 of the 32x32 screen block at r0 with r5.
box:
    mov     r6, r3
12: mov     r7, r1
13: add     r10, r7, r6, lsl #5
    add     r10, r0, r10, lsl #1
    strh    r5, [r10]
    add     r7, r7, #1
    cmp     r7, r2
    ble     13b
    add     r6, r6, #1
    cmp     r6, r4
    ble     12b
    bx      lr
    .pool

