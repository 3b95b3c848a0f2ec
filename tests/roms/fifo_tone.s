@ sources: part_fifo_tone.s
@ The FIFO tone at 65,536 output samples a second: SOUNDBIAS 0x4200
@ (resolution 1, 256 cycles a sample), timer 0 every 256 cycles. One period
@ is 64 samples: 1,024 Hz.
    .global tone_soundbias, tone_timer
    .set    tone_soundbias, 0x4200
    .set    tone_timer, 0xFF00
