@ The main loop that ram_loop_iwram.s and ram_loop_vram.s copy into RAM and
@ jump to: position-independent ARM code that never returns. Once a frame
@ it waits for VBlank by polling VCOUNT, counts the frame, folds it into a
@ checksum and paints one row of the mode 3 picture in the checksum's
@ colour, rows 0..159 in turn.
@ In: r4 = 0x04000000, r5 = the result words (frames, checksum), r6 = the
@ frame buffer. Keeps r7 = frames, r8 = checksum, r9 = row.
    .arm
    .global ram_loop_code, ram_loop_code_end
ram_loop_code:
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
1:  ldrh    r0, [r4, #6]        @ VCOUNT
    cmp     r0, #160
    bne     1b
    add     r7, r7, #1
    str     r7, [r5]
    add     r8, r8, r8, lsl #2
    add     r8, r8, r7
    str     r8, [r5, #4]
    mov     r0, #480
    mul     r1, r9, r0
    add     r1, r6, r1
    mov     r2, r8, lsl #17
    mov     r2, r2, lsr #17
    orr     r2, r2, r2, lsl #16
    mov     r3, #120
2:  str     r2, [r1], #4
    subs    r3, r3, #1
    bne     2b
    add     r9, r9, #1
    cmp     r9, #160
    moveq   r9, #0
3:  ldrh    r0, [r4, #6]
    cmp     r0, #160
    beq     3b
    b       1b
ram_loop_code_end:
