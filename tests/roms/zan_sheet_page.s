@ The unit sheet's battle (zan_sheet_battle.s, without its HP change) with
@ the sheet page's art in the cartridge at the USA release's addresses: the
@ four art archives (laid from art tiles 0, 9, 250 and 314: 250 tiles with
@ seed 5, 1 tile with seed 17, 64 tiles with seed 29, 64 tiles with seed 41)
@ each hold one entry of run-coded literals, byte i of an archive's tiles
@ being (7 i + 13 (i >> 5) + seed) & 0xFF. The first palette block at
@ 0x0861DF68 holds colour k = (2741 k + 1234) & 0x7FFF, the second at
@ 0x0861E288 colour k = (3001 k + 77) & 0x7FFF. The acting unit, Orin,
@ whose action runs, is the sheet's unit; his second equipment slot holds
@ item 3, whose help is game text 5 (three glyphs). The program counts
@ VBlanks for ever.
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
    .word   0x02001481, 3, 1            @ Orin's second equipment: item 3
layout_end:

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

    .include "tile_archive.inc"

    .org    0x6B75B4
    archive 8000, 5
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
