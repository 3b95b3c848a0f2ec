@ Calls four routines of a game every frame through a table that the test
@ writes into the image at 0x08000F00 (Thumb addresses with bit 0 set):
@   +0  the OPTION screen's start, called when Start goes down
@   +4  the routine the OPTION screen polls (its r0 kept at 0x02030010)
@   +8  the menu-sound routine
@   +12 the sound driver's SoundMain
@ The routines themselves are the test's too. Without a table the program
@ parks at once. After each VBlank (VCOUNT
@ polled) the Thumb main loop counts the frame and reads KEYINPUT:
@   0x02030000  frames counted
@   0x02030004  (written by the test's sound-effect routine: the last sound)
@   0x02030008  KEYINPUT of the previous frame
@   0x02030010  the poll routine's last answer
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    @ The image as built has no table (and no game): the program ends here.
    ldr     r0, =0x08000F00
    ldr     r0, [r0]
    cmp     r0, #0
    beq     park
    ldr     r0, =main + 1
    bx      r0
park:
    b       park

    .thumb
    .syntax unified
    .align 2
main:
    ldr     r4, =0x02030000
    ldr     r5, =0x08000F00
    movs    r0, #0
    str     r0, [r4]
    str     r0, [r4, #4]
    ldr     r0, =0x3FF
    str     r0, [r4, #8]
    str     r0, [r4, #16]
loop:
    ldr     r0, =0x04000006
1:  ldrh    r1, [r0]
    cmp     r1, #160
    bne     1b
2:  ldrh    r1, [r0]
    cmp     r1, #160
    beq     2b
    ldr     r1, [r4]
    adds    r1, r1, #1
    str     r1, [r4]
    ldr     r0, =0x04000130
    ldrh    r1, [r0]
    ldr     r2, [r4, #8]
    str     r1, [r4, #8]
    movs    r3, #8
    tst     r1, r3
    bne     3f                      @ Start released now
    tst     r2, r3
    beq     3f                      @ and held before: no new press
    ldr     r3, [r5]
    bl      call_r3
3:  ldr     r3, [r5, #4]
    ldr     r0, [r4, #16]
    bl      call_r3
    str     r0, [r4, #16]
    ldr     r3, [r5, #8]
    bl      call_r3
    ldr     r3, [r5, #12]
    bl      call_r3
    b       loop

call_r3:
    bx      r3
    .pool

@ The routine table, empty as built.
    .org    0xF00
    .word   0, 0, 0, 0
