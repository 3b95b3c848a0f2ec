@ Every frame's picture depends on state the whole console keeps, so a state
@ saved and loaded at any frame must go on to the same pictures. A VBlank
@ interrupt counts frames; timer 0 runs free and timer 1 counts its
@ overflows. After each VBlank the main loop, two calls deep, steps a
@ xorshift state, mixes in both timer counts, paints screen row
@ (frame mod 160) of the mode 3 picture with a gradient from that value,
@ keeps the value in EWRAM and copies the row's first 16 pixels to IWRAM by
@ DMA 3.
@   0x03000000  VBlanks counted by the handler
@   0x03000004  xorshift state
@   0x03000008  frames drawn
@   0x03000100  the last row's first 16 pixels (DMA 3)
@   0x02000000  the mixed value of frame n at word n mod 65536
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #8]
    ldr     r0, =0x2545F491
    str     r0, [r8, #4]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r5, #0x04000000
    ldr     r1, =0x0403             @ mode 3, BG2 on
    strh    r1, [r5]
    mov     r1, #0x100              @ BG2 unscaled
    strh    r1, [r5, #0x20]
    strh    r1, [r5, #0x26]
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt
    strh    r1, [r5, #4]
    add     r1, r5, #0x100
    mov     r0, #0
    strh    r0, [r1]                @ TM0 reload 0
    strh    r0, [r1, #4]            @ TM1 reload 0
    mov     r0, #0x84
    strh    r0, [r1, #6]            @ TM1: start, count-up
    mov     r0, #0x80
    strh    r0, [r1, #2]            @ TM0: start, prescaler 1
    add     r1, r5, #0x200
    mov     r0, #1
    strh    r0, [r1]                @ IE = VBlank
    add     r1, r5, #0x208
    strh    r0, [r1]                @ IME = 1
    msr     cpsr_c, #0x1F           @ system mode, interrupts on
main:
    bl      frame_step
    b       main

frame_step:
    push    {r4-r7, lr}
    bl      wait_vblank
    ldr     r4, [r8, #4]
    eor     r4, r4, r4, lsl #13
    eor     r4, r4, r4, lsr #17
    eor     r4, r4, r4, lsl #5
    str     r4, [r8, #4]
    mov     r5, #0x04000000
    add     r5, r5, #0x100
    ldrh    r6, [r5]                @ timer 0 count
    ldrh    r7, [r5, #4]            @ timer 1 count
    eor     r0, r4, r6
    add     r0, r0, r7, lsl #7
    ldr     r1, [r8, #8]
    add     r1, r1, #1
    str     r1, [r8, #8]
    ldr     r2, =0x02000000
    mov     r3, r1, lsl #16
    str     r0, [r2, r3, lsr #14]   @ EWRAM word (frame mod 65536)
    mov     r3, r1                  @ row = frame mod 160
1:  cmp     r3, #160
    subhs   r3, r3, #160
    bhs     1b
    mov     r2, #480
    mul     r12, r3, r2
    ldr     r2, =0x06000000
    add     r2, r2, r12
    mov     r3, #240
2:  strh    r0, [r2], #2
    add     r0, r0, r4, lsr #27     @ a gradient along the row
    subs    r3, r3, #1
    bne     2b
    sub     r2, r2, #480
    ldr     r3, =0x040000D4         @ DMA 3: the row's first 16 pixels to IWRAM
    str     r2, [r3]
    ldr     r0, =0x03000100
    str     r0, [r3, #4]
    ldr     r0, =0x80000010         @ 16 halfwords, enabled, immediate
    str     r0, [r3, #8]
    pop     {r4-r7, lr}
    bx      lr

wait_vblank:
    ldr     r1, [r8]
1:  ldr     r2, [r8]
    cmp     r2, r1
    beq     1b
    bx      lr
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]            @ IF
    strh    r1, [r3, #2]            @ acknowledge
    ldr     r2, =0x03000000
    ldr     r0, [r2]
    add     r0, r0, #1
    str     r0, [r2]
    bx      lr
    .pool
