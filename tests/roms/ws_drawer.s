@ A field view's metatile drawer for the widescreen probe and sidecar:
@ drawer(r0 map layout, r1 tile-map halfword index, r2 metatile x,
@ r3 metatile y) writes the 2 x 2 cells of the metatile into the three
@ tile maps whose pointers are the words at 0x03000100, 0x03000104 and
@ 0x03000108, at halfwords r1, r1 + 1, r1 + 32 and r1 + 33. Each entry
@ names its own world tile: layer << 12 | (tile y & 63) << 6 | (tile x & 63),
@ tile x = 2 * r2 (+1 on the right), tile y = 2 * r3 (+1 below). At start
@ the program points them at 0x02000000, 0x02000800 and 0x02001000, draws
@ metatile (0, 0) and parks. The drawer is listed for the generator in ws_drawer.functions.
    .include "header.inc"
    GBA_HEADER
    .syntax unified
    .arm
    @ The game's set-up: the three tile maps in EWRAM, metatile (0, 0)
    @ drawn at ring cell 0, then parked.
    ldr     sp, =0x03007F00
    ldr     r0, =0x03000100
    ldr     r1, =0x02000000
    str     r1, [r0]
    add     r1, r1, #0x800
    str     r1, [r0, #4]
    add     r1, r1, #0x800
    str     r1, [r0, #8]
    ldr     r0, =0x08001234
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    ldr     r4, =drawer + 1
    mov     lr, pc
    bx      r4
1:  b       1b
    .ltorg

    .thumb
    .align 2
    .global drawer
    .thumb_func
drawer:
    push    {r4-r7}
    lsls    r2, r2, #1
    lsls    r3, r3, #1
    movs    r4, #63
    ands    r2, r4
    ands    r3, r4
    lsls    r3, r3, #6
    orrs    r2, r3              @ the top-left tile's code
    lsls    r1, r1, #1          @ halfword index to bytes
    ldr     r5, =0x03000100
    movs    r6, #1              @ layer
2:  ldr     r7, [r5]
    adds    r7, r7, r1
    lsls    r4, r6, #12
    orrs    r4, r2
    strh    r4, [r7]
    adds    r4, #1
    strh    r4, [r7, #2]
    adds    r7, #64
    adds    r4, #63
    strh    r4, [r7]
    adds    r4, #1
    strh    r4, [r7, #2]
    adds    r5, #4
    adds    r6, #1
    cmp     r6, #4
    bne     2b
    pop     {r4-r7}
    bx      lr
    .ltorg
    .global drawer_end
drawer_end:
