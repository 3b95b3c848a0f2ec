@ Plays every sound source in turn, with silence between, at 65,536 output
@ samples a second (SOUNDBIAS 0x4200: bias 0x200, 256 cycles a sample).
@ Volumes 7/7, tone channels at full ratio; each tone channel goes to both
@ sides on its own. Waits count VBlank starts.
@
@   2 frames   master on, nothing enabled
@   1  channel 1: duty 2, frequency 1750, envelope 15 falling one step every
@      1024 samples, sweep down by frequency >> 3 every 7 x 512 samples;
@      16 frames, then silence (4 frames; every silence also switches the
@      master off and on, which stops the channels)
@   2  channel 2: duty 1, frequency 1024, volume 12 held, length 32 steps of
@      256 samples; 10 frames, silence
@   3  wave channel: two banks from bank 0, volume 100 %, frequency 0 (64
@      samples a position), bank 0 `wave_bank0`, bank 1 `wave_bank1`;
@      8 frames, DAC off, silence
@   4  noise: 15-bit, divisor 8, shift 9 (64 samples a step), volume 10 held;
@      8 frames, silence
@   5  noise again, 7-bit, same clock and volume; 8 frames, silence
@   6  FIFO A by DMA 1 on timer 0 (reload 0xFF00: 65,536 samples/s), full
@      volume, left only, from `fifo_a_data`; FIFO B by DMA 2 on timer 1
@      (reload 0xFC00: 16,384 samples/s), half volume, right only, from
@      `fifo_b_data`; 6 frames, then both off the outputs, 4 frames
@ The FIFO tables: x = 1 (A) or 12345 (B), then for each byte
@ x = (x * 75 + 74) mod 65537; A's byte is x & 0xFF, B's (x >> 8) & 0xFF.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r5, #0x04000000
    mov     r0, #0x80
    strh    r0, [r5, #0x84]         @ master on
    ldr     r0, =0x4200
    strh    r0, [r5, #0x88]
    ldr     r0, =0x0077
    strh    r0, [r5, #0x80]
    mov     r0, #0x02
    strh    r0, [r5, #0x82]
    mov     r0, #2
    bl      wait_frames

    @ 1: channel 1
    ldr     r0, =0x1177
    strh    r0, [r5, #0x80]
    mov     r0, #0x7B               @ sweep period 7, down, shift 3
    strh    r0, [r5, #0x60]
    ldr     r0, =0xF180             @ envelope 15, falling, period 1; duty 2
    strh    r0, [r5, #0x62]
    ldr     r0, =0x86D6             @ frequency 1750, trigger
    strh    r0, [r5, #0x64]
    mov     r0, #16
    bl      wait_frames
    bl      silence

    @ 2: channel 2
    ldr     r0, =0x2277
    strh    r0, [r5, #0x80]
    ldr     r0, =0xC060             @ envelope 12, no steps; duty 1, length 32
    strh    r0, [r5, #0x68]
    ldr     r0, =0xC400             @ frequency 1024, length on, trigger
    strh    r0, [r5, #0x6C]
    mov     r0, #10
    bl      wait_frames
    bl      silence

    @ 3: wave channel
    ldr     r0, =0x4477
    strh    r0, [r5, #0x80]
    mov     r0, #0x40               @ bank 1 selected: the writes fill bank 0
    strh    r0, [r5, #0x70]
    ldr     r1, =wave_bank0
    bl      load_wave
    mov     r0, #0x00               @ bank 0 selected: the writes fill bank 1
    strh    r0, [r5, #0x70]
    ldr     r1, =wave_bank1
    bl      load_wave
    mov     r0, #0xA0               @ two banks, bank 0 first, DAC on
    strh    r0, [r5, #0x70]
    ldr     r0, =0x2000             @ volume 100 %
    strh    r0, [r5, #0x72]
    ldr     r0, =0x8000             @ frequency 0, trigger
    strh    r0, [r5, #0x74]
    mov     r0, #8
    bl      wait_frames
    mov     r0, #0
    strh    r0, [r5, #0x70]
    bl      silence

    @ 4 and 5: noise, 15-bit then 7-bit
    ldr     r0, =0x8877
    strh    r0, [r5, #0x80]
    ldr     r0, =0xA000             @ envelope 10, no steps
    strh    r0, [r5, #0x78]
    ldr     r0, =0x8090             @ divisor 8, shift 9, 15-bit, trigger
    strh    r0, [r5, #0x7C]
    mov     r0, #8
    bl      wait_frames
    bl      silence
    ldr     r0, =0x8877
    strh    r0, [r5, #0x80]
    ldr     r0, =0x8098             @ the same in 7-bit mode, trigger
    strh    r0, [r5, #0x7C]
    mov     r0, #8
    bl      wait_frames
    bl      silence

    @ 6: the FIFOs
    ldr     r0, =fifo_a_data
    str     r0, [r5, #0xBC]
    ldr     r0, =0x040000A0
    str     r0, [r5, #0xC0]
    ldr     r0, =0xB640             @ enabled, FIFO timing, words, repeat, fixed destination
    strh    r0, [r5, #0xC6]
    ldr     r0, =fifo_b_data
    str     r0, [r5, #0xC8]
    ldr     r0, =0x040000A4
    str     r0, [r5, #0xCC]
    ldr     r0, =0xB640
    strh    r0, [r5, #0xD2]
    ldr     r0, =0xDA06             @ A full, left, timer 0; B half, right, timer 1; both reset
    strh    r0, [r5, #0x82]
    add     r6, r5, #0x100          @ the timers
    ldr     r0, =0xFF00
    strh    r0, [r6, #0x00]
    ldr     r0, =0xFC00
    strh    r0, [r6, #0x04]
    mov     r0, #0x80
    strh    r0, [r6, #0x02]
    strh    r0, [r6, #0x06]
    mov     r0, #6
    bl      wait_frames
    mov     r0, #0x02
    strh    r0, [r5, #0x82]
    mov     r0, #0
    strh    r0, [r6, #0x02]
    strh    r0, [r6, #0x06]
    strh    r0, [r5, #0xC6]
    strh    r0, [r5, #0xD2]
    mov     r0, #4
    bl      wait_frames
    @ Park by waiting on frames, not with a branch to itself: that one
    @ ends a generated run at the final frame's line 0 rather than at its
    @ VBlank, where an interpreted run ends.
park:
    mov     r0, #255
    bl      wait_frames
    b       park

@ r0 = VBlank starts to wait for.
wait_frames:
    ldr     r2, =0x04000004
1:  ldrh    r1, [r2]
    tst     r1, #1
    bne     1b
2:  ldrh    r1, [r2]
    tst     r1, #1
    beq     2b
    subs    r0, r0, #1
    bne     1b
    bx      lr

@ Channels off the outputs and stopped, then 4 frames.
silence:
    push    {lr}
    ldr     r0, =0x0077
    strh    r0, [r5, #0x80]
    mov     r0, #0
    strh    r0, [r5, #0x84]
    mov     r0, #0x80
    strh    r0, [r5, #0x84]
    mov     r0, #4
    bl      wait_frames
    pop     {pc}

@ r1 = 16 bytes for the wave RAM bank open to writes.
load_wave:
    ldmia   r1, {r0, r2, r3, r4}
    str     r0, [r5, #0x90]
    str     r2, [r5, #0x94]
    str     r3, [r5, #0x98]
    str     r4, [r5, #0x9C]
    bx      lr

    .pool
    .align  2
wave_bank0:                          @ a triangle: nibbles 0..15, 15..0
    .byte   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF
    .byte   0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10
wave_bank1:
    .byte   0xFF, 0xFF, 0x00, 0x00, 0xF0, 0x0F, 0x88, 0x77
    .byte   0x3C, 0xC3, 0x5A, 0xA5, 0x1E, 0xE1, 0x69, 0x96

    .align  2
fifo_a_data:
    .set    x, 1
    .rept   8192
    .set    x, (x * 75 + 74) % 65537
    .byte   x & 0xFF
    .endr
fifo_b_data:
    .set    x, 12345
    .rept   2048
    .set    x, (x * 75 + 74) % 65537
    .byte   (x >> 8) & 0xFF
    .endr
