@ Shows the keypad and counts frames, in mode 0 on BG0 (8 x 8 tiles of one
@ colour each; the backdrop is black). After every VBlank interrupt the main
@ loop, in system mode, updates the counters and the tile map:
@   tile row 0, columns 0-9: KEYINPUT bit i (A B Select Start Right Left Up
@     Down R L): white 0x7FFF while pressed (bit 0), grey 0x2108 released;
@   tile row 2, columns 0-15: the frame count, bit 15 first: green 0x03E0
@     for a one, black for a zero;
@   tile row 4, columns 0-15: the count of frames B was seen held, the same
@     way in red 0x001F;
@   tile row 6: one blue 0x7C00 tile that moves one column right every frame
@     (column = frame count mod 30).
@ A frame's picture shows the state of the update before it.
@ While A is held the VBlank handler waits until VCOUNT reads 20, so the
@ handler runs across the frame's line wrap (a long interrupt handler).
@   0x03000000  frames counted
@   0x03000004  frames B was held
@   0x03000008  column of the moving tile
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    str     r0, [r8, #8]
    mov     r9, #0x04000000
    ldr     r10, =0x0600F800        @ screen block 31

    @ Tiles 1-5 filled with colours 1-5; tile 0 stays transparent.
    ldr     r1, =0x06000020
    ldr     r2, =0x11111111
    mov     r3, #5
1:  mov     r4, #8
2:  str     r2, [r1], #4
    subs    r4, r4, #1
    bne     2b
    ldr     r5, =0x11111111
    add     r2, r2, r5
    subs    r3, r3, #1
    bne     1b

    @ BG palette 0: backdrop black, then white, grey, green, red, blue.
    ldr     r1, =0x05000000
    ldr     r0, =0x7FFF0000
    str     r0, [r1]
    ldr     r0, =0x03E02108
    str     r0, [r1, #4]
    ldr     r0, =0x7C00001F
    str     r0, [r1, #8]

    @ An empty map.
    mov     r1, r10
    mov     r2, #512
    mov     r0, #0
3:  str     r0, [r1], #4
    subs    r2, r2, #1
    bne     3b

    ldr     r0, =0x1F00             @ BG0: char block 0, screen block 31, 4 bits a pixel
    strh    r0, [r9, #8]
    mov     r0, #0x100              @ mode 0, BG0 on
    strh    r0, [r9]

    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x08
    strh    r0, [r9, #4]            @ DISPSTAT: VBlank interrupt enable
    add     r1, r9, #0x200
    mov     r0, #1
    strh    r0, [r1]                @ IE = VBlank
    strh    r0, [r1, #8]            @ IME = 1
    msr     cpsr_c, #0x1F
    add     r6, r9, #0x300
frame:
    mov     r0, #0
    strb    r0, [r6, #1]            @ halt until the VBlank interrupt
    bl      update
    b       frame
    .pool

update:
    ldr     r0, [r8]
    add     r0, r0, #1
    str     r0, [r8]
    ldr     r1, =0x04000130
    ldrh    r2, [r1]                @ KEYINPUT
    ldr     r7, [r8, #4]
    tst     r2, #2
    addeq   r7, r7, #1
    str     r7, [r8, #4]

    mov     r3, #0                  @ row 0: the ten keys
    mov     r4, r10
4:  mov     r5, r2, lsr r3
    tst     r5, #1
    movne   r5, #2
    moveq   r5, #1
    strh    r5, [r4], #2
    add     r3, r3, #1
    cmp     r3, #10
    blt     4b

    add     r4, r10, #128           @ row 2: frames, bit 15 first
    mov     r3, #15
5:  mov     r5, r0, lsr r3
    ands    r5, r5, #1
    movne   r5, #3
    strh    r5, [r4], #2
    subs    r3, r3, #1
    bge     5b

    add     r4, r10, #256           @ row 4: frames B was held
    mov     r3, #15
6:  mov     r5, r7, lsr r3
    ands    r5, r5, #1
    movne   r5, #4
    strh    r5, [r4], #2
    subs    r3, r3, #1
    bge     6b

    add     r4, r10, #384           @ row 6: the moving tile
    ldr     r3, [r8, #8]
    mov     r5, #0
    mov     r7, r3, lsl #1
    strh    r5, [r4, r7]
    add     r3, r3, #1
    cmp     r3, #30
    moveq   r3, #0
    str     r3, [r8, #8]
    mov     r7, r3, lsl #1
    mov     r5, #5
    strh    r5, [r4, r7]
    bx      lr
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]            @ acknowledge everything pending
    ldr     r2, =0x04000130
    ldrh    r1, [r2]
    tst     r1, #1
    bxne    lr                      @ A released: a short handler
    ldr     r2, =0x04000006
7:  ldrh    r1, [r2]                @ A held: wait for line 20 of the next frame
    cmp     r1, #20
    bne     7b
    bx      lr
    .pool
