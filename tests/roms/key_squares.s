@ Shows the keypad as ten squares: after every VBlank interrupt it reads
@ KEYINPUT and paints square i (16 x 16 pixels at x = 4 + 24 i, y = 72 of
@ the mode 3 picture) white (0x7FFF) while bit i is clear (button held),
@ else grey (0x2108). The rest of the picture is black. Bit order: A, B,
@ Select, Start, Right, Left, Up, Down, R, L.
@ The word at 0x03000000 counts VBlank interrupts; after each wake the main
@ loop copies it to SRAM bytes 0..3 (little-endian), so a flushed save file
@ holds the count of the last frame. 0x03000004 holds the last KEYINPUT read.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    mov     r9, #0x04000000
    mov     r0, #0x100              @ BG2 unscaled: PA = PD = 1.0
    strh    r0, [r9, #0x20]
    strh    r0, [r9, #0x26]

    @ The picture starts black.
    mov     r0, #0
    ldr     r1, =0x06000000
    mov     r2, #(240 * 160 / 2)
1:  str     r0, [r1], #4
    subs    r2, r2, #1
    bne     1b

    ldr     r0, =0x0403             @ mode 3, BG2 on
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
    ldr     r7, =0x0E000000
frame:
    mov     r0, #0
    strb    r0, [r6, #1]            @ halt until the next interrupt
    ldr     r0, [r8]                @ frame count into SRAM, a byte at a time
    strb    r0, [r7]
    mov     r0, r0, lsr #8
    strb    r0, [r7, #1]
    mov     r0, r0, lsr #8
    strb    r0, [r7, #2]
    mov     r0, r0, lsr #8
    strb    r0, [r7, #3]
    add     r0, r9, #0x130
    ldrh    r5, [r0]                @ KEYINPUT
    strh    r5, [r8, #4]

    mov     r4, #0                  @ square index
    ldr     r1, =(0x06000000 + (72 * 240 + 4) * 2)
square:
    tst     r5, #1
    ldreq   r2, =0x7FFF7FFF         @ held: white
    ldrne   r2, =0x21082108         @ released: grey
    mov     r3, #16                 @ rows
    mov     r10, r1
row:
    str     r2, [r10]
    str     r2, [r10, #4]
    str     r2, [r10, #8]
    str     r2, [r10, #12]
    str     r2, [r10, #16]
    str     r2, [r10, #20]
    str     r2, [r10, #24]
    str     r2, [r10, #28]
    add     r10, r10, #480
    subs    r3, r3, #1
    bne     row
    mov     r5, r5, lsr #1
    add     r1, r1, #48             @ 24 pixels to the next square
    add     r4, r4, #1
    cmp     r4, #10
    blt     square
    b       frame
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]            @ acknowledge everything pending
    ldr     r2, =0x03000000
    ldr     r1, [r2]
    add     r1, r1, #1
    str     r1, [r2]
    bx      lr
    .pool

    .align 2
    .ascii  "SRAM_V113"
    .balign 4
    .space  16
