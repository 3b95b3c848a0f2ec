@ Mode switches with MSR for the interpreter tests: gives FIQ, IRQ and
@ System mode their own R8-R14 and SPSR values, then visits each mode again
@ and stores what it finds to IWRAM 0x03000000 (22 words), ending in user
@ mode where MSR can only change the flags.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    mov     r7, #0x03000000
    msr     cpsr_c, #0xD1           @ FIQ
    mov     r8, #0x81
    mov     r9, #0x91
    mov     r10, #0xA1
    mov     r11, #0xB1
    mov     r12, #0xC1
    mov     r13, #0xD1
    mov     r14, #0xE1
    msr     spsr_fc, #0x1F
    msr     cpsr_c, #0xD2           @ IRQ: r8-r12 are the shared ones again
    mov     r8, #0x82
    mov     r13, #0xD2
    mov     r14, #0xE2
    mov     r0, #0x10
    msr     spsr_fc, r0
    msr     cpsr_c, #0xDF           @ System
    mov     r9, #0x9F
    mov     r13, #0xDF
    mov     r14, #0xEF

    msr     cpsr_c, #0xD1           @ FIQ: its own r8-r14 and SPSR
    stmia   r7!, {r8-r14}
    mrs     r0, spsr
    str     r0, [r7], #4
    msr     cpsr_c, #0xD2           @ IRQ
    mrs     r0, spsr
    stmia   r7!, {r0, r8, r9, r13, r14}
    msr     cpsr_c, #0xD3           @ Supervisor: the stack it started with
    str     r13, [r7], #4
    msr     cpsr_c, #0x10           @ User: System's registers
    stmia   r7!, {r8-r14}
    msr     cpsr_c, #0x1F           @ no effect in user mode
    msr     cpsr_f, #0xF0000000     @ the flags do change
    mrs     r0, cpsr
    str     r0, [r7], #4
done:
    b       done
    .ltorg
