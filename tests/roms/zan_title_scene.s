@ The title screen's register layout: mode 0, BG0CNT 0x1D03, BG1CNT 0x1E02,
@ BG2CNT 0x1F01, BG0..BG2 on. BG1's map is tile 1 (every byte 0x11: colour
@ 1, red) everywhere except its top-left cell, tile 2 (colour 2, green);
@ BG0 and BG2 show tile 0 (transparent). The backdrop is blue.
@ Before that it calls the raster-parameter routine at 0x0800CAEC once, with
@ r0 = raster_params and r1 = 0x02001000; the routine only returns.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00

    adr     r0, raster_params
    ldr     r1, =0x02001000
    ldr     r3, =raster_routine + 1
    mov     lr, pc
    bx      r3
after_raster_call:

    mov     r0, #0x05000000         @ palette: backdrop blue, 1 red, 2 green
    ldr     r1, =0x7C00
    strh    r1, [r0]
    ldr     r1, =0x001F
    strh    r1, [r0, #2]
    ldr     r1, =0x03E0
    strh    r1, [r0, #4]

    mov     r0, #0x06000000         @ tiles 1 and 2 at character base 0
    ldr     r1, =0x11111111
    ldr     r2, =0x22222222
    mov     r3, #0
1:  str     r1, [r0, #0x20]
    str     r2, [r0, #0x40]
    add     r0, r0, #4
    add     r3, r3, #1
    cmp     r3, #8
    blt     1b

    ldr     r0, =0x0600F000         @ BG1 map, screen base 30
    mov     r1, #1
    mov     r3, #0
2:  strh    r1, [r0], #2
    add     r3, r3, #1
    cmp     r3, #1024
    blt     2b
    ldr     r0, =0x0600F000
    mov     r1, #2
    strh    r1, [r0]

    mov     r0, #0x04000000
    ldr     r1, =0x1D03
    strh    r1, [r0, #0x08]
    ldr     r1, =0x1E02
    strh    r1, [r0, #0x0A]
    ldr     r1, =0x1F01
    strh    r1, [r0, #0x0C]
    ldr     r1, =0x0700
    strh    r1, [r0]
3:  b       3b
    .pool

raster_params:
    .hword  -20                     @ +0 base
    .hword  0
    .hword  10                      @ +4 start line
    .hword  150                     @ +6 end line
    .byte   5, 3, 4, 0              @ +8 phase, +9 step, +10 shift
    .hword  64                      @ +12 scale
    .hword  0

    .org    0xCAEC
    .thumb
raster_routine:
    bx      lr
