@ Calls four routines of a game every frame through a table that the test
@ writes into the image at 0x08000F00 (Thumb addresses with bit 0 set):
@   +0  the OPTION screen's start, called when Start goes down
@   +4  the routine the OPTION screen polls (its r0 kept at 0x02030010)
@   +8  the menu-sound routine
@   +12 the sound driver's SoundMain
@   +16 (a plain address) the game's first option byte, shown below
@ The routines themselves are the test's too. Without a table the program
@ parks at once. After each VBlank (VCOUNT
@ polled) the Thumb main loop counts the frame and reads KEYINPUT:
@   0x02030000  frames counted
@   0x02030004  (written by the test's sound-effect routine: the last sound)
@   0x02030008  KEYINPUT of the previous frame
@   0x02030010  the poll routine's last answer
@ and shows, in mode 0 on BG0 (8 x 8 tiles of one colour each, the backdrop
@ black), one bit a tile, the highest bit at the top, a one in its colour
@ and a zero grey 0x4210:
@   tile column 2, rows 2-17: the frames counted (16 bits), green 0x03E0;
@   tile column 3, rows 2-9: the first option byte, blue 0x7C00;
@   tile column 3, rows 10-17: the low byte of the last sound, red 0x001F.
@ The cells are updated after the frame's calls, still in the VBlank: the
@ next picture shows the state they left.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    @ The image as built has no table (and no game): the program ends here.
    ldr     r0, =0x08000F00
    ldr     r0, [r0]
    cmp     r0, #0
    beq     park

    @ Tiles 1-4 filled with colours 1-4; tile 0 stays transparent.
    ldr     r1, =0x06000020
    ldr     r2, =0x11111111
    mov     r3, #4
1:  mov     r4, #8
2:  str     r2, [r1], #4
    subs    r4, r4, #1
    bne     2b
    ldr     r5, =0x11111111
    add     r2, r2, r5
    subs    r3, r3, #1
    bne     1b
    @ BG palette 0: black, green, grey, blue, red.
    ldr     r1, =0x05000000
    ldr     r0, =0x03E00000
    str     r0, [r1]
    ldr     r0, =0x7C004210
    str     r0, [r1, #4]
    mov     r0, #0x1F
    str     r0, [r1, #8]
    @ An empty map in screen block 31.
    ldr     r1, =0x0600F800
    mov     r2, #512
    mov     r0, #0
3:  str     r0, [r1], #4
    subs    r2, r2, #1
    bne     3b
    mov     r9, #0x04000000
    ldr     r0, =0x1F00             @ BG0: char block 0, screen block 31, 4 bits a pixel
    strh    r0, [r9, #8]
    mov     r0, #0x100              @ mode 0, BG0 on
    strh    r0, [r9]

    ldr     r0, =main + 1
    bx      r0
park:
    b       park
    .pool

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
    ldr     r0, [r4]
    adds    r0, r0, #1
    str     r0, [r4]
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
    ldr     r0, [r4]
    ldr     r1, =0x0600F800 + (2 * 32 + 2) * 2
    movs    r2, #15
    movs    r3, #1
    bl      show
    ldr     r0, [r5, #16]
    ldrb    r0, [r0]
    ldr     r1, =0x0600F800 + (2 * 32 + 3) * 2
    movs    r2, #7
    movs    r3, #3
    bl      show
    ldr     r0, [r4, #4]
    ldr     r1, =0x0600F800 + (10 * 32 + 3) * 2
    movs    r2, #7
    movs    r3, #4
    bl      show
    b       loop

call_r3:
    bx      r3

@ Bits r2..0 of r0 into the map cells from r1 down one row each: tile r3
@ for a one, tile 2 for a zero.
show:
    push    {r4, r5, lr}
4:  movs    r4, r0
    lsrs    r4, r4, r2
    movs    r5, #1
    ands    r4, r4, r5
    movs    r5, #2
    cmp     r4, #0
    beq     5f
    movs    r5, r3
5:  strh    r5, [r1]
    adds    r1, r1, #64
    subs    r2, r2, #1
    bpl     4b
    pop     {r4, r5, pc}
    .pool

@ The routine table, empty as built.
    .org    0xF00
    .word   0, 0, 0, 0, 0
