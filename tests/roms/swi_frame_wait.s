@ Waits for frame after frame with VBlankIntrWait (SWI 5) for ever,
@ counting the waits in IWRAM at 0x03000000; the VBlank handler (through
@ 0x03007FFC) acknowledges the interrupt and sets the BIOS's check flag.
@ With button A held at the start it first calls SWI 0x2A, which no BIOS
@ has.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r5, #0x04000000
    add     r1, r5, #0x100
    ldrh    r0, [r1, #0x30]         @ KEYINPUT, active low
    tst     r0, #1
    bne     1f
    swi     0x2A0000
1:  ldr     r4, =0x03000000
    mov     r0, #0
    str     r0, [r4]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x0008
    strh    r0, [r5, #4]            @ DISPSTAT: VBlank interrupt
    add     r6, r5, #0x200
    mov     r0, #1
    strh    r0, [r6]                @ IE = VBlank
    strh    r0, [r6, #8]            @ IME
frames:
    swi     0x50000
    ldr     r0, [r4]
    add     r0, r0, #1
    str     r0, [r4]
    b       frames
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    mov     r1, #1
    strh    r1, [r3, #2]            @ acknowledge VBlank
    ldr     r2, =0x03007FF8
    ldrh    r0, [r2]
    orr     r0, r0, r1
    strh    r0, [r2]
    bx      lr
    .pool
