@ A battle laid out at the USA release's addresses, then a park. The table
@ (pointer at 0x0202A238) is at 0x02030000 with three present entries:
@ entry 0 on cell (2, 3), unit record 0x02001420, the acting one (pointer at
@ 0x0202A5F0); entry 1 on cell (5, 10), unit 0x02001488; entry 2 on cell
@ (7, 1), unit 0x020014F0. The action runs (0x0202B26F = 1), preparation is
@ over (0x0202A81A = 1), the map cursor is up (IWRAM 0x03000FD5 = 1) and
@ task slot 0 (IWRAM 0x03004150) is the cursor (routine 0x08057AD5) on
@ cell (7, 1). The blow pair (0x0202B710) has entry 0 aim at the packed
@ cell (5, 10). The action block (0x02029D80) uses talent row 3 (effect
@ kind 1, below), actor entry 0, targets entries 1 and 2, and two results:
@ entry 1 shown with 25, entry 2 not shown with 7.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    adr     r0, main + 1
    bx      r0
    .pool

    .thumb
    .syntax unified
    .align  2
    .thumb_func
main:
    adr     r4, layout
    ldr     r5, =layout_end
1:  cmp     r4, r5
    bhs     3f
    ldmia   r4!, {r0, r1, r2}       @ address, value, width
    cmp     r2, #1
    bne     2f
    strb    r1, [r0]
    b       1b
2:  cmp     r2, #2
    bne     4f
    strh    r1, [r0]
    b       1b
4:  str     r1, [r0]
    b       1b
3:  ldr     r0, =0x04000000         @ mode 0, no layers
    movs    r1, #0
    strh    r1, [r0]
park:
    b       park
    .pool

    .align  2
layout:
    .word   0x0202A238, 0x02030000, 4   @ battle table pointer
    .word   0x02030000, 0x02001420, 4   @ entry 0: unit, present, cell (2, 3)
    .word   0x0203000B, 1, 1
    .word   0x02030010, 2 * 32 + 16, 2
    .word   0x02030014, 3 * 32 + 16, 2
    .word   0x020300D0, 0x02001488, 4   @ entry 1: cell (5, 10)
    .word   0x020300DB, 1, 1
    .word   0x020300E0, 5 * 32 + 16, 2
    .word   0x020300E4, 10 * 32 + 16, 2
    .word   0x020301A0, 0x020014F0, 4   @ entry 2: cell (7, 1)
    .word   0x020301AB, 1, 1
    .word   0x020301B0, 7 * 32 + 16, 2
    .word   0x020301B4, 1 * 32 + 16, 2
    .word   0x0202A5F0, 0x02030000, 4   @ acting entry
    .word   0x0202B26F, 1, 1            @ action running
    .word   0x0202A81A, 1, 1            @ preparation over
    .word   0x03000FD5, 1, 1            @ map cursor up
    .word   0x03004150, 0x08057AD5, 4   @ cursor task on cell (7, 1)
    .word   0x03004158, 7 * 32 + 16, 2
    .word   0x0300415C, 1 * 32 + 16, 2
    .word   0x0202B710, 0x02030000, 4   @ blow pair: entry 0 -> cell (5, 10)
    .word   0x0202B714, 0x00000A05, 4
    .word   0x02029D80, 0x0861A8F0 + 3 * 64, 4  @ action block: talent row 3
    .word   0x02029D84, 0x02030000, 4   @ actor
    .word   0x02029DA0, 2, 4            @ two targets
    .word   0x02029DA8, 0x020300D0, 4
    .word   0x02029DAC, 0x020301A0, 4
    .word   0x02029EC0, 2, 4            @ two results
    .word   0x02029EC4, 0x020300D0, 4   @ entry 1, shown, 25
    .word   0x02029EC8, 0x80, 1
    .word   0x02029ECC, 25, 4
    .word   0x02029ED4, 0x020301A0, 4   @ entry 2, not shown, 7
    .word   0x02029ED8, 0x00, 1
    .word   0x02029EDC, 7, 4
layout_end:

    .org    0x61A8F0 + 3 * 64 + 0x1E    @ talent row 3: effect kind 1
    .byte   0x01
