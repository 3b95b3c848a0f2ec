@ Timer 0 overflow interrupts through the handler address at 0x03007FFC.
@ Timer 0 overflows every 256 cycles with its interrupt enabled; the handler
@ counts the overflows it sees and acknowledges IF. After the third one the
@ program masks interrupts and leaves its signature in IWRAM:
@   0x03000000 0x600D7100   done
@   0x03000004 3            interrupts taken
@   0x03000008 0x0008       IE AND IF seen by the first interrupt
@   0x0300000C 0            IF after the handler's acknowledge
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r4, =0x03000000
    mov     r0, #0
    str     r0, [r4, #4]
    str     r0, [r4, #8]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r5, #0x04000000
    mov     r0, #0x0008
    add     r1, r5, #0x200
    strh    r0, [r1]            @ IE = timer 0
    mov     r0, #1
    add     r1, r5, #0x208
    strh    r0, [r1]            @ IME = 1
    add     r1, r5, #0x100
    ldr     r0, =0xFF00
    strh    r0, [r1]            @ TM0CNT_L reload
    mov     r0, #0xC0
    strh    r0, [r1, #2]        @ TM0CNT_H: start, interrupt, prescaler 1
    msr     cpsr_c, #0x1F       @ system mode, interrupts on
wait:
    ldr     r0, [r4, #4]
    cmp     r0, #3
    blt     wait
    add     r1, r5, #0x208
    mov     r0, #0
    strh    r0, [r1]            @ IME = 0
    add     r1, r5, #0x100
    strh    r0, [r1, #2]        @ stop timer 0
    add     r1, r5, #0x200
    ldrh    r0, [r1, #2]
    str     r0, [r4, #12]
    ldr     r0, =0x600D7100
    str     r0, [r4]
done:
    b       done
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r0, [r3]            @ IE
    ldrh    r1, [r3, #2]        @ IF
    and     r0, r0, r1
    ldr     r2, =0x03000000
    ldr     r1, [r2, #4]
    cmp     r1, #0
    streq   r0, [r2, #8]
    add     r1, r1, #1
    str     r1, [r2, #4]
    strh    r0, [r3, #2]        @ acknowledge
    bx      lr
    .pool
