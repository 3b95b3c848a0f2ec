@ The battle map of zan_battle_map.s and zan_battle_ui.s as the game keeps
@ it: BG0's and BG1's whole arrays in EWRAM (64 rows of 128 entries each,
@ BG1's right after BG0's) with their pointers at 0x02026CA8 / 0x02026CAC,
@ the camera (s16 pixels) at 0x02026C78 / 0x02026C7A, and the 32x22 cells
@ around the camera copied into BG0's 64x32 VRAM ring (screen blocks 8, 9).
@
@   BG0 entry (row, col) = 1 + (row * 128 + col) mod 61, palette bank 0;
@   BG1 is empty (all entries 0).
@   Tile k (1..61) is solid colour 2 + k mod 14; tile 100 is solid colour 1.
@   Palette banks 0..3 all hold `palette` below.
@   The camera (and the screen's top-left pixel) is array pixel
@   (70 * 8 + 3, 20 * 8 + 5): BG0HOFS = 563 & 511, BG0VOFS = 165.
@
@ battle_map_setup writes all of it; it uses r0..r7 and returns to lr.
    .arm
    .global battle_map_setup
battle_map_setup:
    @ Palette banks 0..3.
    ldr     r0, =0x05000000
    mov     r3, #4
1:  ldr     r1, =palette
    mov     r2, #16
2:  ldrh    r4, [r1], #2
    strh    r4, [r0], #2
    subs    r2, r2, #1
    bne     2b
    subs    r3, r3, #1
    bne     1b

    @ Tiles 1..61 at character base 0: 32 bytes of colour 2 + k mod 14.
    ldr     r0, =0x06000020
    mov     r1, #1                  @ k
    mov     r2, #2                  @ 2 + k mod 14, starts at k = 1: 3
3:  add     r2, r2, #1
    cmp     r2, #16
    moveq   r2, #2
    orr     r4, r2, r2, lsl #4
    orr     r4, r4, r4, lsl #8
    orr     r4, r4, r4, lsl #16
    mov     r5, #8
4:  str     r4, [r0], #4
    subs    r5, r5, #1
    bne     4b
    add     r1, r1, #1
    cmp     r1, #62
    bne     3b
    @ Tile 100: colour 1.
    ldr     r0, =0x06000000 + 100 * 32
    ldr     r4, =0x11111111
    mov     r5, #8
5:  str     r4, [r0], #4
    subs    r5, r5, #1
    bne     5b

    @ The arrays and their pointers.
    ldr     r0, =0x02030000
    ldr     r1, =0x02026CA8
    str     r0, [r1]
    add     r2, r0, #0x4000
    str     r2, [r1, #4]
    mov     r3, #0                  @ running (row * 128 + col) mod 61
    mov     r5, #0x2000             @ 8192 entries
6:  add     r4, r3, #1
    strh    r4, [r0], #2
    add     r3, r3, #1
    cmp     r3, #61
    moveq   r3, #0
    subs    r5, r5, #1
    bne     6b
    mov     r4, #0
    mov     r5, #0x2000
7:  strh    r4, [r0], #2
    subs    r5, r5, #1
    bne     7b

    @ The camera.
    ldr     r1, =0x02026C78
    ldr     r4, =70 * 8 + 3
    strh    r4, [r1]
    ldr     r4, =20 * 8 + 5
    strh    r4, [r1, #2]

    @ The ring: array rows 20..41, columns 70..101 into ring cell
    @ (col & 63, row & 31) of screen blocks 8 and 9.
    mov     r6, #20                 @ row
8:  mov     r7, #70                 @ col
9:  ldr     r0, =0x02030000
    add     r0, r0, r6, lsl #8
    add     r0, r0, r7, lsl #1
    ldrh    r4, [r0]
    and     r1, r7, #63             @ ring column
    and     r2, r6, #31             @ ring row
    ldr     r0, =0x06004000
    cmp     r1, #32
    addge   r0, r0, #0x800
    subge   r1, r1, #32
    add     r1, r1, r2, lsl #5
    add     r0, r0, r1, lsl #1
    strh    r4, [r0]
    add     r7, r7, #1
    cmp     r7, #102
    bne     9b
    add     r6, r6, #1
    cmp     r6, #42
    bne     8b

    bx      lr
    .pool

    .align 2
    .global palette
palette:
    @ Colour 0 the backdrop, colour 1 the highlight colour, 2..15 the map.
    .hword  0x0000, 0x7FE0, 0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x0210
    .hword  0x4210, 0x0118, 0x6318, 0x1CE7, 0x2D6B, 0x5294, 0x0C63, 0x3DEF
