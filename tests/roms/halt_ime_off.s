@ sources: part_result_text.s
@ HALTCNT ends on an enabled, flagged request (IE AND IF non-zero) whatever
@ IME and CPSR.I say; the interrupt is then entered only if both allow it,
@ else the program simply goes on after its halting store. Timer 0
@ overflows 0x100 cycles after it starts with its interrupt enabled in IE;
@ the IRQ handler (through 0x03007FFC) counts its calls and acknowledges IF.
@ The outcome is shown with part_result_text.s.
@ Checks: 1 after a halt with IME 0 the timer's IF bit is set; 2 no handler
@ call; 3 after a halt with IME 1 and CPSR.I set the IF bit is set; 4 still
@ no handler call; 5 clearing CPSR.I then enters the handler once and it
@ acknowledges the flag.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x03000100         @ handler calls
    mov     r0, #0
    str     r0, [r4]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r5, #0x04000000
    add     r6, r5, #0x200
    mov     r0, #0x0008
    strh    r0, [r6]                @ IE = timer 0
    mov     r0, #0
    strh    r0, [r6, #8]            @ IME = 0

    bl      halt_for_timer
    mov     r1, #1
    ldrh    r0, [r6, #2]
    tst     r0, #0x0008
    beq     failed
    mov     r1, #2
    ldr     r0, [r4]
    cmp     r0, #0
    bne     failed

    mov     r0, #0x0008
    strh    r0, [r6, #2]            @ acknowledge
    msr     cpsr_c, #0x9F           @ system mode, IRQs masked
    mov     r0, #1
    strh    r0, [r6, #8]            @ IME = 1
    bl      halt_for_timer
    mov     r1, #3
    ldrh    r0, [r6, #2]
    tst     r0, #0x0008
    beq     failed
    mov     r1, #4
    ldr     r0, [r4]
    cmp     r0, #0
    bne     failed

    mov     r1, #5
    msr     cpsr_c, #0x1F           @ IRQs on: the pending one is taken
    nop
    nop
    ldr     r0, [r4]
    cmp     r0, #1
    bne     failed
    ldrh    r0, [r6, #2]
    tst     r0, #0x0008
    bne     failed

    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    mov     r2, #0
    strh    r2, [r6, #8]            @ IME = 0
    bl      show_result
done:
    b       done

@ Starts timer 0 (0x100 cycles to its overflow, interrupt enabled) and
@ halts; stops the timer once the halt is over.
halt_for_timer:
    add     r1, r5, #0x100
    mov     r0, #0
    strh    r0, [r1, #2]
    ldr     r0, =0xFF00
    strh    r0, [r1]                @ reload
    mov     r0, #0xC0
    strh    r0, [r1, #2]            @ start, interrupt, prescaler 1
    add     r2, r5, #0x300
    mov     r0, #0
    strb    r0, [r2, #1]            @ halt
    mov     r0, #0
    strh    r0, [r1, #2]            @ stop the timer
    bx      lr
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    strh    r1, [r3, #2]            @ acknowledge everything pending
    ldr     r2, =0x03000100
    ldr     r1, [r2]
    add     r1, r1, #1
    str     r1, [r2]
    bx      lr
    .pool
