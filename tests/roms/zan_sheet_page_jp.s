@ The unit sheet's battle of zan_sheet_page.s at the Japanese release's
@ addresses (battle table pointer 0x0202AC08, acting entry 0x0202AFC0,
@ action running 0x0202BC9F, preparation 0x0202B1EA, highlighted unit
@ 0x020293F0, the battle roster from 0x02001B00; the units' names left
@ blank), with the sheet page's art at that release's addresses: the
@ four art archives (laid from art tiles 0, 9, 250 and 314: 250 tiles with
@ seed 5, 1 tile with seed 17, 64 tiles with seed 29, 64 tiles with seed 41)
@ each hold one entry of run-coded literals, byte i of an archive's tiles
@ being (7 i + 13 (i >> 5) + seed) & 0xFF. The first palette block at
@ 0x086270F4 holds colour k = (2741 k + 1234) & 0x7FFF, the second at
@ 0x08627414 colour k = (3001 k + 77) & 0x7FFF. The acting unit, Orin,
@ whose action runs, is the sheet's unit; his second equipment slot holds
@ item 3, whose help is game text 5 (three glyphs), entry 5 of the "m7"
@ game text archive. The program counts VBlanks for ever.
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
3:  ldr     r8, =0x03000000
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
    .word   0x0202AC08, 0x02030000, 4   @ battle table pointer
    .word   0x02030000, 0x02001B00, 4   @ entry 0: Orin, present, cell (2, 3)
    .word   0x0203000B, 1, 1
    .word   0x02030010, 2 * 32 + 16, 2
    .word   0x02030014, 3 * 32 + 16, 2
    .word   0x020300D0, 0x02001B68, 4   @ entry 1: Mira, present, cell (5, 10)
    .word   0x020300DB, 1, 1
    .word   0x020300E0, 5 * 32 + 16, 2
    .word   0x020300E4, 10 * 32 + 16, 2
    .word   0x0202AFC0, 0x02030000, 4   @ acting entry
    .word   0x0202BC9F, 1, 1            @ action running
    .word   0x0202B1EA, 1, 1            @ preparation over
    .word   0x020293F0, 0x02001B68, 4   @ highlighted unit: Mira
    .word   0x02001B40, 30, 2           @ Orin: HP 30 of 30
    .word   0x02001B42, 30, 2
    .word   0x02001BA8, 50, 2           @ Mira: HP 50 of 80
    .word   0x02001BAA, 80, 2
    .word   0x02001B61, 3, 1            @ Orin's second equipment: item 3
layout_end:

    .org    0x61C9C8 + 36 * 3 + 4
    .hword  5                           @ item 3's help: game text 5

    .org    0x6270F4
palettes_1:
    .set    k, 0
    .rept   256
    .hword  ((k * 2741 + 1234) & 0x7FFF)
    .set    k, k + 1
    .endr
    .org    0x627414
palettes_2:
    .set    k, 0
    .rept   256
    .hword  ((k * 3001 + 77) & 0x7FFF)
    .set    k, k + 1
    .endr

    .include "tile_archive.inc"

    .org    0x6A8720
    archive 8000, 5
    .org    0x6AD4C0
    archive 2048, 29
    .org    0x6AE9A8
    archive 2048, 41
    .org    0x6EE12C
    archive 32, 17

@ The game text archive: tag, count 6, six 12-byte entry records whose
@ offsets all lead to one text (a distance of 2 to its codes, then three
@ glyph codes and the end code).
    .org    0x737B78
    .byte   'm', '7'
    .hword  6
    .rept   6
    .word   4 + 12 * 6, 0, 0
    .endr
    .hword  2
    .hword  0x101, 0x102, 0x103, 0xF000
