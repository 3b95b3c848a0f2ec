@ The song tie at the USA track-jump routine. Each frame (after VBlank
@ begins) the program calls the Thumb stand-in at the routine's address with
@ r1 = a track in EWRAM whose command pointer is the tied song's jump
@ (0x0823B27F) and whose channel chain holds three channels: key 58
@ sounding (status 0x80), key 58 idle (status 0) and key 60 sounding
@ (status 0x80). The stand-in itself changes nothing. Afterwards the
@ backdrop turns green (0x03E0) when the channels read 0xC0, 0x00, 0x80
@ (only the held key-58 note released) and red (0x001F) otherwise. After
@ six frames it parks.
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
    ldr     r0, =0x05000000         @ backdrop red
    ldr     r1, =0x001F
    strh    r1, [r0]
    ldr     r0, =0x04000000         @ mode 0, no layers: the backdrop
    movs    r1, #0
    strh    r1, [r0]

    ldr     r4, =0x02010000         @ the track
    ldr     r5, =0x02010100         @ channel 0
    str     r5, [r4, #0x20]
    ldr     r0, =0x0823B27F
    str     r0, [r4, #0x40]
    movs    r0, #0x80               @ channel 0: key 58 sounding
    strb    r0, [r5]
    movs    r0, #58
    strb    r0, [r5, #0x11]
    movs    r1, r5
    adds    r1, #0x40
    str     r1, [r5, #0x34]
    movs    r0, #0                  @ channel 1: key 58 idle
    strb    r0, [r1]
    movs    r0, #58
    strb    r0, [r1, #0x11]
    movs    r2, r1
    adds    r2, #0x40
    str     r2, [r1, #0x34]
    movs    r0, #0x80               @ channel 2: key 60 sounding, the last
    strb    r0, [r2]
    movs    r0, #60
    strb    r0, [r2, #0x11]
    movs    r0, #0
    str     r0, [r2, #0x34]

    movs    r7, #0                  @ frames
frame:
    ldr     r6, =0x04000006         @ VCOUNT
2:  ldrh    r0, [r6]
    cmp     r0, #160
    bne     2b
3:  ldrh    r0, [r6]
    cmp     r0, #160
    beq     3b

    ldr     r1, =0x02010000
    bl      track_jump_usa

    ldr     r3, =0x001F             @ red unless all three read as expected
    ldr     r5, =0x02010100
    ldrb    r0, [r5]
    cmp     r0, #0xC0
    bne     4f
    adds    r5, #0x40
    ldrb    r0, [r5]
    cmp     r0, #0
    bne     4f
    adds    r5, #0x40
    ldrb    r0, [r5]
    cmp     r0, #0x80
    bne     4f
    ldr     r3, =0x03E0
4:  ldr     r0, =0x05000000
    strh    r3, [r0]
    adds    r7, r7, #1
    cmp     r7, #6
    blt     frame
park:
    b       park
    .pool
main_end:

    .org    0x15BC94
    .thumb_func
track_jump_usa:
    bx      lr
track_jump_end:
