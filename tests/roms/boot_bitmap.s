@ sources: part_result_text.s
@ Started without the BIOS start-up sequence: checks the register state the
@ runtime's direct boot must leave (system mode with IRQ and FIQ enabled,
@ the three stack pointers, a cleared IRQ handler word at 0x03007FFC) and
@ shows the outcome as text in bitmap mode 4 (part_result_text.s). It never
@ sets BG2's affine transform: the text is legible only if the start left
@ BG2PA = BG2PD = 1.0 as the BIOS does.
@ Checks: 1 CPSR is 0x1F; 2 SP_sys 0x03007F00; 3 SP_irq 0x03007FA0;
@ 4 SP_svc 0x03007FE0; 5 the word at 0x03007FFC is 0.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    mov     r4, sp
    mrs     r5, cpsr
    msr     cpsr_c, #0xD2           @ IRQ mode, to read its stack pointer
    mov     r6, sp
    msr     cpsr_c, #0xD3           @ supervisor mode
    mov     r7, sp
    msr     cpsr_c, #0x1F           @ back to system mode
    ldr     r0, =0x03007FFC
    ldr     r8, [r0]

    mov     r1, #1
    and     r0, r5, #0xFF
    cmp     r0, #0x1F
    bne     failed
    mov     r1, #2
    ldr     r0, =0x03007F00
    cmp     r4, r0
    bne     failed
    mov     r1, #3
    ldr     r0, =0x03007FA0
    cmp     r6, r0
    bne     failed
    mov     r1, #4
    ldr     r0, =0x03007FE0
    cmp     r7, r0
    bne     failed
    mov     r1, #5
    cmp     r8, #0
    bne     failed
    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    mov     sp, r4
    bl      show_result
done:
    b       done
    .pool
