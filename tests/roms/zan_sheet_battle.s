@ A battle laid out at the USA release's addresses for the unit sheet's
@ probe: the battle view's registers (mode 0, BG0..BG3 and OBJ, BG0 and BG1
@ 64x32 tiles, BG2 and BG3 32x32), a battle table (pointer at 0x0202A238)
@ at 0x02030000 with entry 0 (unit record 0x02001420 "Orin", HP 30/30, the
@ acting one through 0x0202A5F0) and entry 1 (unit record 0x02001488
@ "Mira", HP 50/80, the game's highlighted unit at 0x02028960), the action
@ running (0x0202B26F = 1) after the preparation (0x0202A81A = 1). When
@ the 60th VBlank begins, Mira's HP drops to 35; then the program counts
@ VBlanks for ever (the count is the word at 0x03000000).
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
    cmp     r9, #60
    bne     frame
    ldr     r0, =0x020014C8         @ Mira's HP
    mov     r1, #35
    strh    r1, [r0]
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
layout_end:
