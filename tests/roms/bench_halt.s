@ Halted-frame benchmark load (bench/bench_runner.cpp): with no interrupt
@ enabled it halts at its first instructions and never wakes, so every frame
@ of a run is the runner advancing a halted console (display lines, sound,
@ timers and serial port catch-up). 0x03000000 counts the halting stores
@ (1 after the first; a second one would mean a wake that cannot happen).
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r4, #0x04000000
    mov     r0, #0
    add     r1, r4, #0x200
    strh    r0, [r1]                @ IE = 0
    strh    r0, [r1, #8]            @ IME = 0
    ldr     r5, =0x03000000
    str     r0, [r5]
    add     r1, r4, #0x300
halt:
    ldr     r2, [r5]
    add     r2, r2, #1
    str     r2, [r5]
    strb    r0, [r1, #1]            @ HALTCNT: halt
    b       halt
    .pool
