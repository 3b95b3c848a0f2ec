@ A steady tone on both FIFOs at the output rate the program that links
@ this piece chooses (its symbols `tone_soundbias` and `tone_timer`).
@
@ SOUNDBIAS is written first (bias 0x200; its resolution gives the output
@ rate), then EWRAM is filled (below), then master on, no tone channel enabled, PSG ratio 100 %. Timer 0
@ (reload `tone_timer`) overflows once per output sample and paces both
@ FIFOs. FIFO A at full volume goes left, FIFO B at half volume right.
@ Their DMAs (1 and 2, repeat, FIFO timing) read EWRAM, which holds 4096
@ copies of the 64-byte period `tone_period` (a sine, 60 + 40 sin(2 pi k / 64)
@ rounded: never zero); EWRAM repeats every 256 KB through the region, so the
@ tone runs on for minutes. B starts 16 bytes later: a quarter period ahead.
@ Then one HALT per frame on the VBlank interrupt.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r5, #0x04000000
    ldr     r0, =tone_soundbias
    strh    r0, [r5, #0x88]             @ the rate first

    @ The period, 4096 times over EWRAM.
    ldr     r0, =0x02000000
    mov     r2, #4096
1:  ldr     r1, =tone_period
    ldmia   r1!, {r3, r4, r6-r12, lr}   @ 10 words
    stmia   r0!, {r3, r4, r6-r12, lr}
    ldmia   r1, {r3, r4, r6-r9}         @ 6 words
    stmia   r0!, {r3, r4, r6-r9}
    subs    r2, r2, #1
    bne     1b

    mov     r0, #0x80
    strh    r0, [r5, #0x84]             @ master on
    ldr     r0, =0x0077
    strh    r0, [r5, #0x80]             @ PSG volumes 7/7, no channel enabled

    ldr     r0, =0x02000000
    str     r0, [r5, #0xBC]             @ DMA 1: EWRAM to FIFO A
    ldr     r0, =0x040000A0
    str     r0, [r5, #0xC0]
    ldr     r0, =0xB640                 @ enabled, FIFO timing, words, repeat, fixed destination
    strh    r0, [r5, #0xC6]
    ldr     r0, =0x02000010
    str     r0, [r5, #0xC8]             @ DMA 2: EWRAM + 16 to FIFO B
    ldr     r0, =0x040000A4
    str     r0, [r5, #0xCC]
    ldr     r0, =0xB640
    strh    r0, [r5, #0xD2]
    ldr     r0, =0x9A06                 @ A full, left, timer 0; B half, right, timer 0; both reset
    strh    r0, [r5, #0x82]
    add     r6, r5, #0x100
    ldr     r0, =tone_timer
    strh    r0, [r6, #0x00]
    mov     r0, #0x80
    strh    r0, [r6, #0x02]             @ timer 0 on

    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x08
    strh    r0, [r5, #4]                @ DISPSTAT: VBlank interrupt enable
    add     r1, r5, #0x200
    mov     r0, #1
    strh    r0, [r1]                    @ IE = VBlank
    strh    r0, [r1, #8]                @ IME = 1
    msr     cpsr_c, #0x1F
    add     r6, r5, #0x300
    mov     r0, #0
frame:
    strb    r0, [r6, #1]                @ halt
    b       frame
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]                @ acknowledge everything pending
    bx      lr

    .align  2
tone_period:
    .byte   60, 64, 68, 72, 75, 79, 82, 85, 88, 91, 93, 95, 97, 98, 99, 100
    .byte   100, 100, 99, 98, 97, 95, 93, 91, 88, 85, 82, 79, 75, 72, 68, 64
    .byte   60, 56, 52, 48, 45, 41, 38, 35, 32, 29, 27, 25, 23, 22, 21, 20
    .byte   20, 20, 21, 22, 23, 25, 27, 29, 32, 35, 38, 41, 45, 48, 52, 56
