@ The outcome of a console-rule program, shown two ways: the word "pass" or
@ "fail" at 0x03000000 as four ASCII bytes ("pass" = 0x73736170, "fail" =
@ 0x6C696166) with a detail word at 0x03000004 (0 on a pass, else the
@ number of the first check that failed), and the same word drawn on screen
@ in bitmap mode 4, frame 0: the 8x8 glyphs of `result_font` (one byte per
@ row, top row first, bit 0 the leftmost pixel; letters 'a'..'z', unused ones
@ blank) side by side from pixel (16, 16), in palette colour 1, which is
@ green (0x03E0) on a pass and red (0x001F) on a fail, on colour 0.
@ Mode 4 is drawn by BG2 through its affine transform, which the program
@ leaves as it found it.
@ show_result: r0 = 0 for a pass, r1 = the detail word; returns.
    .syntax unified
    .arm
    .global show_result
show_result:
    stmfd   sp!, {r4-r11, lr}
    ldr     r2, =0x03000000
    cmp     r0, #0
    ldreq   r3, =0x73736170         @ "pass"
    ldrne   r3, =0x6C696166         @ "fail"
    moveq   r5, #0x03E0
    movne   r5, #0x001F
    str     r3, [r2]
    str     r1, [r2, #4]
    mov     r4, #0x05000000
    strh    r5, [r4, #2]            @ palette colour 1
    mov     r4, #0x04000000
    ldr     r5, =0x0404             @ mode 4, BG2 on, frame 0
    strh    r5, [r4]
    ldr     r7, =0x06000000 + 16 * 240 + 16
    ldr     r8, =result_font
    mov     r6, #0                  @ letter
1:  and     r0, r3, #0xFF
    sub     r0, r0, #'a'
    add     r9, r8, r0, lsl #3      @ its glyph
    mov     r10, r7                 @ the row's first pixel
    mov     r11, #0                 @ row
2:  ldrb    r2, [r9, r11]
    mov     r1, #0                  @ byte offset of a pixel pair
3:  and     r0, r2, #1              @ two pixels per halfword store
    tst     r2, #2
    orrne   r0, r0, #0x100
    strh    r0, [r10, r1]
    mov     r2, r2, lsr #2
    add     r1, r1, #2
    cmp     r1, #8
    blt     3b
    add     r10, r10, #240
    add     r11, r11, #1
    cmp     r11, #8
    blt     2b
    add     r7, r7, #8
    mov     r3, r3, lsr #8
    add     r6, r6, #1
    cmp     r6, #4
    blt     1b
    ldmfd   sp!, {r4-r11, lr}
    bx      lr
    .pool

    .global result_font
result_font:
    .byte   0x00, 0x1C, 0x20, 0x3C, 0x22, 0x3C, 0x00, 0x00   @ a
    .space  8 * 4                                            @ b c d e
    .byte   0x18, 0x04, 0x1E, 0x04, 0x04, 0x04, 0x04, 0x00   @ f
    .space  8 * 2                                            @ g h
    .byte   0x08, 0x00, 0x0C, 0x08, 0x08, 0x1C, 0x00, 0x00   @ i
    .space  8 * 2                                            @ j k
    .byte   0x0C, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00, 0x00   @ l
    .space  8 * 3                                            @ m n o
    .byte   0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x02, 0x00   @ p
    .space  8 * 2                                            @ q r
    .byte   0x00, 0x3C, 0x02, 0x1C, 0x20, 0x1E, 0x00, 0x00   @ s
    .space  8 * 7                                            @ t .. z
