@ The game's roster screen for the unit list's rows, at the Japanese release's
@ addresses: the display registers the list takes for that screen
@ (DISPCNT 0x9F40, BG0CNT..BG3CNT 0x2F03, 0x2E02, 0x2D08, 0x2C09) and two
@ units in the army roster at 0x02000710: unit 0 (no name) of level 12, HP 20
@ of 25, MP 0 of 7; unit 1 of level 3, HP 9 of 9. The cartridge holds the
@ list's art and the sheet page's art: the art archives at 0x086A8720
@ (250 tiles, seed 5; laid from art tile 0), 0x086EE12C (1 tile, seed 17;
@ from tile 9), 0x086AD4C0 and 0x086AE9A8 (1 tile each, seeds 29 and 41;
@ from tiles 250 and 314), the list's archives at 0x086ADB54 (31 tiles,
@ seed 53) and 0x086C91B4 (30 tiles, seed 59), each one entry of
@ run-coded literals with byte i of its tiles (7 i + 13 (i >> 5) + seed)
@ & 0xFF; the palette blocks at 0x086270F4 (colour k = (2741 k + 1234) &
@ 0x7FFF) and 0x08627414 (colour k = (3001 k + 77) & 0x7FFF). The program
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
    .word   0x04000008, 0x2F03, 2       @ BG0CNT
    .word   0x0400000A, 0x2E02, 2       @ BG1CNT
    .word   0x0400000C, 0x2D08, 2       @ BG2CNT
    .word   0x0400000E, 0x2C09, 2       @ BG3CNT
    .word   0x04000000, 0x9F40, 2       @ DISPCNT
    .word   0x02000750, 20, 2           @ unit 0: HP 20 of 25, MP 0 of 7
    .word   0x02000752, 25, 2
    .word   0x02000756, 7, 2
    .word   0x0200075F, 1, 1            @ listed
    .word   0x02000762, 12, 1           @ level 12
    .word   0x020007B8, 9, 2            @ unit 1: HP 9 of 9
    .word   0x020007BA, 9, 2
    .word   0x020007C7, 1, 1            @ listed
    .word   0x020007CA, 3, 1            @ level 3
layout_end:

    .org    0x6270F4
    .set    k, 0
    .rept   256
    .hword  ((k * 2741 + 1234) & 0x7FFF)
    .set    k, k + 1
    .endr
    .org    0x627414
    .set    k, 0
    .rept   256
    .hword  ((k * 3001 + 77) & 0x7FFF)
    .set    k, k + 1
    .endr

    .include "tile_archive.inc"

    .org    0x6A8720
    archive 8000, 5
    .org    0x6AD4C0
    archive 32, 29
    .org    0x6ADB54
    archive 992, 53
    .org    0x6AE9A8
    archive 32, 41
    .org    0x6C91B4
    archive 960, 59
    .org    0x6EE12C
    archive 32, 17
