@ HALTCNT halt and wake by the VBlank interrupt. The program enables the
@ VBlank interrupt, halts with a byte write to 0x04000301 twice, and records
@ the line it wakes on each time:
@   0x03000000 0x600D4A17   done
@   0x03000004 2            VBlank interrupts taken
@   0x03000008 160          VCOUNT right after the first wake
@   0x0300000C 160          VCOUNT right after the second wake
@   0x03000010 1            frames between the wakes (handler count delta)
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r4, =0x03000000
    mov     r0, #0
    str     r0, [r4, #4]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r5, #0x04000000
    mov     r0, #0x08
    strh    r0, [r5, #4]        @ DISPSTAT: VBlank interrupt enable
    add     r1, r5, #0x200
    mov     r0, #1
    strh    r0, [r1]            @ IE = VBlank
    strh    r0, [r1, #8]        @ IME = 1
    msr     cpsr_c, #0x1F
    add     r6, r5, #0x300
    mov     r0, #0
    strb    r0, [r6, #1]        @ halt
    ldrh    r0, [r5, #6]
    str     r0, [r4, #8]
    ldr     r7, [r4, #4]
    strb    r0, [r6, #1]        @ halt again
    ldrh    r0, [r5, #6]
    str     r0, [r4, #12]
    ldr     r0, [r4, #4]
    sub     r0, r0, r7
    str     r0, [r4, #16]
    mov     r0, #0
    strh    r0, [r1, #8]        @ IME = 0
    ldr     r0, =0x600D4A17
    str     r0, [r4]
done:
    b       done
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]        @ acknowledge everything pending
    ldr     r2, =0x03000000
    ldr     r1, [r2, #4]
    add     r1, r1, #1
    str     r1, [r2, #4]
    bx      lr
    .pool
