@ A healthy game's frame: about half a frame of work (a countdown of 12,000
@ steps, no VCOUNT wait), then a halt through HALTCNT until the VBlank
@ interrupt, for ever. The word at 0x03000000 counts VBlank interrupts, the
@ word at 0x03000004 the frames whose work was done.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r9, #0x04000000
    mov     r0, #0x08
    strh    r0, [r9, #4]            @ DISPSTAT: VBlank interrupt enable
    add     r1, r9, #0x200
    mov     r0, #1
    strh    r0, [r1]                @ IE = VBlank
    strh    r0, [r1, #8]            @ IME = 1
    msr     cpsr_c, #0x1F
    add     r6, r9, #0x300
frame:
    ldr     r2, =12000
work:
    subs    r2, r2, #1
    bne     work
    ldr     r0, [r8, #4]
    add     r0, r0, #1
    str     r0, [r8, #4]
    mov     r0, #0
    strb    r0, [r6, #1]            @ halt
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
