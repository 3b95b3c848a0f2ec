@ The unit sheet's battle of zan_sheet_page.s (same art, palettes and
@ units) with the map cursor up (mode 1) over Mira's cell (5, 10), so the
@ sheet compares the acting unit, Orin, with her, and the game's confirm
@ arrow up: OAM entry 0 a 16 x 16 sprite of OBJ tiles 324..327 at (100,
@ 20) in OBJ palette 3. OBJ tiles 324..327 hold bytes (5 i + 11 (i >> 5) +
@ 3) & 0xFF, OBJ palette 3 colour k = (1999 k + 99) & 0x7FFF. The game's
@ two small windows are in BG2's map (screen base 12, characters from 0):
@ row 6 columns 4..8 tile 2; row 7 column 4 the border tile 319 and
@ columns 5..8 tile 1; row 7 column 24 the border and columns 25..27 tile 2;
@ row 9 columns 5..7 tile 1. BG tiles 1, 2 and 319 hold bytes (3 i + 17 t
@ + 1) & 0xFF (tile t), BG palette 0 colour k = (2003 k + 7) & 0x7FFF.
@ The battle stands in the attack command (command byte 46) with Orin, in
@ status 10, as the actor behind the actor link and Mira of the second
@ army; class 0 has bit 1 of its column 24 set and nothing else, so Mira's
@ chance is 30 x 30 / 80 = 11 percent. The count badge
@ archive holds one entry of 70 tiles with seed 53 (the rule of the art
@ archives); the first art archive keeps its stream past it. The program
@ counts VBlanks for ever.
    .include "header.inc"
    GBA_HEADER
    .arm
    .syntax unified
    ldr     sp, =0x03007F00
    adr     r4, layout
    ldr     r5, =layout_end
1:  cmp     r4, r5
    bhs     3f
    ldmia   r4!, {r0, r1, r2}       @ address, value, width
    cmp     r2, #1
    strbeq  r1, [r0]
    cmp     r2, #2
    strheq  r1, [r0]
    cmp     r2, #4
    streq   r1, [r0]
    b       1b
3:  adr     r4, copies              @ OAM, OBJ and BG tiles, palettes, map
    ldr     r5, =copies_end
4:  cmp     r4, r5
    bhs     5f
    ldmia   r4!, {r0, r1, r2}       @ from, to, bytes (a multiple of 2)
6:  ldrh    r3, [r0], #2
    strh    r3, [r1], #2
    subs    r2, r2, #2
    bne     6b
    b       4b
5:  ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]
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
    .pool

    .align  2
layout:
    .word   0x04000008, 0x4800, 2       @ BG0CNT: 64x32, screen base 8
    .word   0x0400000A, 0x4A00, 2       @ BG1CNT: 64x32, screen base 10
    .word   0x0400000C, 0x0C00, 2       @ BG2CNT: 32x32, screen base 12
    .word   0x0400000E, 0x0D00, 2       @ BG3CNT: 32x32, screen base 13
    .word   0x04000000, 0x1F00, 2       @ mode 0, BG0..BG3 and OBJ
    .word   0x0202A238, 0x02030000, 4   @ battle table pointer
    .word   0x02030000, 0x02001420, 4   @ entry 0: Orin, present, cell (2, 3)
    .word   0x0203000B, 1, 1
    .word   0x02030010, 2 * 32 + 16, 2
    .word   0x02030014, 3 * 32 + 16, 2
    .word   0x020300D0, 0x02001488, 4   @ entry 1: Mira, present, cell (5, 10)
    .word   0x020300DB, 1, 1
    .word   0x020300E0, 5 * 32 + 16, 2
    .word   0x020300E4, 10 * 32 + 16, 2
    .word   0x0202A5F0, 0x02030000, 4   @ acting entry
    .word   0x0202B26F, 1, 1            @ action running
    .word   0x0202A81A, 1, 1            @ preparation over
    .word   0x02028960, 0x02001488, 4   @ highlighted unit: Mira
    .word   0x02001450, 0x27222B0E, 4   @ Orin: O (14) r (43) i (34) n (39)
    .word   0x02001454, 0xFF, 1         @ end of name
    .word   0x02001460, 30, 2           @ HP 30 of 30
    .word   0x02001462, 30, 2
    .word   0x020014B8, 0x1A2B220C, 4   @ M (12) i (34) r (43) a (26)
    .word   0x020014BC, 0xFF, 1         @ end of name
    .word   0x020014C8, 50, 2           @ HP 50 of 80
    .word   0x020014CA, 80, 2
    .word   0x020014E5, 0x80, 1         @ Mira: second army
    .word   0x02001428, 0x400, 4        @ Orin: status 10
    .word   0x0202A82E, 46, 1           @ command: attack
    .word   0x0202A750, 0x02030200, 4   @ actor link -> entry 0 -> Orin
    .word   0x02030200, 0x02030000, 4
    .word   0x03000FD5, 1, 1            @ map cursor up
    .word   0x03004150, 0x08057AD5, 4   @ the cursor task over cell (5, 10)
    .word   0x03004158, 5 * 32 + 16, 2
    .word   0x0300415C, 10 * 32 + 16, 2
    .word   0x07000000, 20, 2           @ the arrow: y 20, 16 x 16 at x 100,
    .word   0x07000002, 0x4000 | 100, 2 @ tile 324, priority 0, palette 3
    .word   0x07000004, 0x3144, 2
    .word   0x060061C8, 319, 2          @ BG2 row 7: the left border
    .word   0x060061F0, 319, 2          @ and the right one
layout_end:

copies:
    .word   obj_tiles, 0x06012880, 128
    .word   obj_palette, 0x05000260, 32
    .word   bg_tiles, 0x06000020, 64
    .word   bg_border, 0x060027E0, 32
    .word   bg_palette, 0x05000000, 32
    .word   bg_row6, 0x06006188, 10
    .word   bg_row7, 0x060061CA, 8
    .word   bg_row7r, 0x060061F2, 6
    .word   bg_row9, 0x0600624A, 6
copies_end:
obj_tiles:
    .set    i, 0
    .rept   128
    .byte   ((i * 5 + (i >> 5) * 11 + 3) & 0xFF)
    .set    i, i + 1
    .endr
obj_palette:
    .set    k, 0
    .rept   16
    .hword  ((k * 1999 + 99) & 0x7FFF)
    .set    k, k + 1
    .endr
bg_tiles:
    .set    i, 0
    .rept   32
    .byte   ((i * 3 + 17 + 1) & 0xFF)
    .set    i, i + 1
    .endr
    .set    i, 0
    .rept   32
    .byte   ((i * 3 + 34 + 1) & 0xFF)
    .set    i, i + 1
    .endr
bg_border:
    .set    i, 0
    .rept   32
    .byte   ((i * 3 + 17 * 319 + 1) & 0xFF)
    .set    i, i + 1
    .endr
bg_palette:
    .set    k, 0
    .rept   16
    .hword  ((k * 2003 + 7) & 0x7FFF)
    .set    k, k + 1
    .endr
bg_row6:
    .hword  2, 2, 2, 2, 2
bg_row7:
    .hword  1, 1, 1, 1
bg_row7r:
    .hword  2, 2, 2
bg_row9:
    .hword  1, 1, 1

    .org    0x615228 + 24
    .hword  2                           @ class 0, column 24: bit 1
    .org    0x616FCC + 4
    .hword  5                           @ item 3's help: game text 5
    .org    0x61DF68
palettes_1:
    .set    k, 0
    .rept   256
    .hword  ((k * 2741 + 1234) & 0x7FFF)
    .set    k, k + 1
    .endr
    .org    0x61E288
palettes_2:
    .set    k, 0
    .rept   256
    .hword  ((k * 3001 + 77) & 0x7FFF)
    .set    k, k + 1
    .endr

@ One literal run of `count` tile bytes from byte `base`.
.macro literal_run base, count, seed
    .byte   0x80 | (\count - 1)
    .set    i, \base
    .rept   \count
    .byte   ((i * 7 + (i >> 5) * 13 + \seed) & 0xFF)
    .set    i, i + 1
    .endr
.endm
@ An archive of one entry of `size` bytes (a multiple of 32): tag, count,
@ dictionary offset 12, entry offset 16, dictionary (run coding, 4 length
@ bits, two bytes), then the stream: its size and the literal runs.
.macro archive size, seed
    .byte   0x41, 0x37, 0, 1
    .byte   0, 0, 0, 12
    .byte   0, 0, 0, 16
    .byte   3, 4, 0, 0
    stream  \size, \seed
.endm
@ The same header with the entry's stream at `offset` from the archive.
.macro archive_head offset
    .byte   0x41, 0x37, 0, 1
    .byte   0, 0, 0, 12
    .byte   (\offset >> 24) & 0xFF, (\offset >> 16) & 0xFF, (\offset >> 8) & 0xFF, \offset & 0xFF
    .byte   3, 4, 0, 0
.endm
@ An entry's stream: its size and the literal runs.
.macro stream size, seed
    .byte   (\size >> 8) & 0xFF, \size & 0xFF
    .set    pos, 0
    .rept   \size / 128
    literal_run pos, 128, \seed
    .set    pos, pos + 128
    .endr
    .if     \size % 128
    literal_run pos, \size % 128, \seed
    .endif
.endm

    .org    0x6B75B4
    archive_head 0x244C                 @ the stream at 0x6B9A00
    .org    0x6B904C
    archive 2240, 53                    @ the count badge's tiles
    .org    0x6B9A00
    stream  8000, 5
    .org    0x6BC3D8
    archive 2048, 29
    .org    0x6BD8C0
    archive 2048, 41
    .org    0x6FCD38
    archive 32, 17

    .org    0x74B6DC + 2 * 5
    .hword  0x40                        @ game text 5 at the table + 2 + 0x40
    .org    0x74B6DC + 2 + 0x40
    .byte   1, 2, 3, 0xFF
