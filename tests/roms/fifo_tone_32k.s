@ sources: part_fifo_tone.s
@ The FIFO tone at 32,768 output samples a second: SOUNDBIAS 0x0200
@ (resolution 0, 512 cycles a sample), timer 0 every 512 cycles. One period
@ is 64 samples: 512 Hz.
    .global tone_soundbias, tone_timer
    .set    tone_soundbias, 0x0200
    .set    tone_timer, 0xFE00
