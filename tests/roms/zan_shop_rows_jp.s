@ The game's shop screen for the unit list's shop page, at the Japanese
@ release's addresses: the display registers the list takes for that screen
@ (DISPCNT 0x1F40, mode 0; BG0CNT..BG3CNT 0x2E03, 0x2D0A, 0x2B08, 0x2A09)
@ over the army roster of tests/roms/zan_roster_rows_jp.s (unit 0 of level
@ 12, unit 1 of level 3, no talents) and the same art, palette blocks and
@ list archives. The list menu (pointer at 0x0202A64C) at 0x02030000 is a
@ talent list of one entry, talent 7, under the cursor, not from the party's
@ stock; the party holds 1000 in money. Talent 7's row (table 0x08620358,
@ 64 bytes a row) has no name text, category 0, subcategory 0 and price 25;
@ the kind icons' palette table at 0x086AD49C gives art tile 250 palette 5.
@ Each frame, after VBlank begins, the program bumps the list menu's
@ liveness byte and counts the frame at 0x03000000, for ever.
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
    ldr     r3, =0x0203049B         @ liveness
    ldrb    r1, [r3]
    add     r1, r1, #1
    strb    r1, [r3]
    add     r9, r9, #1
    str     r9, [r8]
    b       frame
    .pool

    .align  2
layout:
    .word   0x04000008, 0x2E03, 2       @ BG0CNT
    .word   0x0400000A, 0x2D0A, 2       @ BG1CNT
    .word   0x0400000C, 0x2B08, 2       @ BG2CNT
    .word   0x0400000E, 0x2A09, 2       @ BG3CNT
    .word   0x04000000, 0x1F40, 2       @ DISPCNT
    .word   0x0202A64C, 0x02030000, 4   @ the list menu
    .word   0x0203049A, 1, 1            @ one entry
    .word   0x02030208, 7, 1            @ talent 7
    .word   0x020302AC, 0xFF, 1         @ not from the stock
    .word   0x0203049F, 1, 1            @ a talent list
    .word   0x02001864, 1000, 4         @ money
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

    .org    0x620518                    @ talent 7
    .hword  0, 0, 25, 0
    .byte   0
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
    .org    0x6AD49C
    .byte   0x50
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
