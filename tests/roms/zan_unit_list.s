@ A battle for the unit list at the USA release's addresses, with the
@ list's art in the cartridge. Each art archive (A at 0x086B75B4 with 250
@ tiles, B at 0x086BCA6C with 31, C at 0x086D80C4 with 30) holds one entry
@ of run-coded literals; byte i of an archive's tiles is
@ (7 i + 13 (i >> 5) + seed) & 0xFF with seed 5, 17 and 29. The palette
@ block at 0x0861DF68 holds colour k = (2741 k + 1234) & 0x7FFF. OBJ tiles
@ 16..21 hold bytes (11 i + 3 (i >> 5) + 41) & 0xFF, OBJ palette 2 colour
@ k = (1777 k + 4321) & 0x7FFF.
@ The battle table (pointer at 0x0202A238) at 0x02030000: entry 0 a unit
@ of side 0 with order key 2, HP 30/40 and no sprite; entry 1 side 0, key
@ 1, HP 5/50, cell (1, 2), OBJ palette 2 and a sprite object at 0x02032000
@ (first tile 16, the frame list at 0x08100000: a 16 x 16 piece at
@ (-8, -16) of tile 0 and a flipped 16 x 8 piece at (0, -24) of tile 4);
@ entry 2 side 1, key 0, HP 60/60; entry 3 HP 0 of 10. The map cursor is
@ up (mode 1) over cell (1, 2), the target cell (5, 6), the highlighted
@ unit entry 1's, the preparation over. Then the program counts five
@ VBlanks (the word at 0x03000000) and parks.
    .include "header.inc"
    GBA_HEADER
    .arm
    .syntax unified
    ldr     sp, =0x03007F00
    adr     r4, layout
    ldr     r5, =layout_end
1:  cmp     r4, r5
    bhs     2f
    ldmia   r4!, {r0, r1, r2}       @ address, value, width
    cmp     r2, #1
    strbeq  r1, [r0]
    cmp     r2, #2
    strheq  r1, [r0]
    cmp     r2, #4
    streq   r1, [r0]
    b       1b
2:  ldr     r0, =obj_tiles          @ OBJ tiles 16..21
    ldr     r1, =0x06010200
    mov     r2, #192
3:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    subs    r2, r2, #4
    bne     3b
    ldr     r0, =obj_palette        @ OBJ palette 2
    ldr     r1, =0x05000240
    mov     r2, #32
4:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    subs    r2, r2, #4
    bne     4b
    ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]
    ldr     r2, =0x04000004         @ DISPSTAT
frame:
5:  ldrh    r1, [r2]
    tst     r1, #1
    bne     5b                      @ wait for the end of VBlank
6:  ldrh    r1, [r2]
    tst     r1, #1
    beq     6b                      @ wait for the next VBlank
    add     r9, r9, #1
    str     r9, [r8]
    cmp     r9, #5
    blt     frame
park:
    b       park
    .pool
main_end:

    .align  2
layout:
    .word   0x04000000, 0x1000, 2       @ mode 0, OBJ
    .word   0x0202A81A, 1, 1            @ preparation over
    .word   0x03000FD5, 1, 1            @ map cursor mode
    .word   0x03000FDC, 5, 2            @ target cell
    .word   0x03000FE0, 6, 2
    .word   0x02028960, 0x02031068, 4   @ highlighted unit
    .word   0x03004150, 0x08057AD5, 4   @ the cursor task over cell (1, 2)
    .word   0x03004158, 1 * 32 + 8, 2
    .word   0x0300415C, 2 * 32 + 8, 2
    .word   0x0202A238, 0x02030000, 4   @ battle table
    .word   0x02030000, 0x02031000, 4   @ entry 0
    .word   0x02030010, 3 * 32 + 16, 2
    .word   0x02030014, 4 * 32 + 16, 2
    .word   0x020300D0, 0x02031068, 4   @ entry 1
    .word   0x020300D8, 0x02032000, 4
    .word   0x020300E0, 1 * 32 + 8, 2
    .word   0x020300E4, 2 * 32 + 8, 2
    .word   0x02030135, 2, 1
    .word   0x020301A0, 0x020310D0, 4   @ entry 2
    .word   0x020301B0, 8 * 32, 2
    .word   0x020301B4, 8 * 32, 2
    .word   0x02030270, 0x02031138, 4   @ entry 3
    .word   0x0203104E, 1, 1            @ unit of entry 0
    .word   0x02031040, 30, 2
    .word   0x02031042, 40, 2
    .word   0x02031051, 2, 1
    .word   0x020310B6, 1, 1            @ unit of entry 1
    .word   0x020310A8, 5, 2
    .word   0x020310AA, 50, 2
    .word   0x020310B9, 1, 1
    .word   0x0203111E, 1, 1            @ unit of entry 2, side 1
    .word   0x02031110, 60, 2
    .word   0x02031112, 60, 2
    .word   0x0203112D, 0x80, 1
    .word   0x02031186, 1, 1            @ unit of entry 3: HP 0
    .word   0x0203117A, 10, 2
    .word   0x0203203C, 0x06010200, 4   @ sprite object: first tile 16
    .word   0x020320D0, 0x08100000, 4   @ its frame list
layout_end:

obj_tiles:
    .set    i, 0
    .rept   192
    .byte   ((i * 11 + (i >> 5) * 3 + 41) & 0xFF)
    .set    i, i + 1
    .endr
obj_palette:
    .set    k, 0
    .rept   16
    .hword  ((k * 1777 + 4321) & 0x7FFF)
    .set    k, k + 1
    .endr
data_end:

    .org    0x100000
frame_list:
    .hword  2
    .byte   0xF0, 0x00, 0xF8, 0x41, 0x00, 0x00  @ 16 x 16 at (-8, -16), tile 0
    .byte   0xE8, 0x40, 0x00, 0x10, 0x04, 0x00  @ 16 x 8 flipped at (0, -24), tile 4

    .org    0x61DF68
palettes:
    .set    k, 0
    .rept   256
    .hword  ((k * 2741 + 1234) & 0x7FFF)
    .set    k, k + 1
    .endr

    .include "tile_archive.inc"

    .org    0x6B75B4
    archive 8000, 5
    .org    0x6BCA6C
    archive 992, 17
    .org    0x6D80C4
    archive 960, 29
