@ sources: part_battle_map.s
@ A battle map as the game keeps it (part_battle_map.s) in the battle view's
@ layout.
@
@ At the 20th VBlank the highlight tile (tile 100, colour 1) is written over
@ the array cell at row 25, column 65 (left of the screen, outside the
@ ring's copy), which showed its plain entry until then. The VBlank count is
@ the word at 0x03000000.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r9, #0
    str     r9, [r8]
    bl      battle_map_setup

    @ The battle view's layout: mode 0 with BG0..BG3 and OBJ, BG0 and BG1
    @ 64x32 with character base 0, BG2 and BG3 32x32 and empty.
    mov     r0, #0x04000000
    ldr     r1, =0x4800             @ BG0CNT: 64x32, screen base 8
    strh    r1, [r0, #0x08]
    ldr     r1, =0x4A00             @ BG1CNT: 64x32, screen base 10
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
    cmp     r9, #20
    bne     frame
    @ The move range reaches a cell left of the screen.
    ldr     r0, =0x02030000 + 25 * 256 + 65 * 2
    mov     r1, #100
    strh    r1, [r0]
    b       frame
    .pool

