@ Exception returns for the interpreter tests. User-mode code calls two
@ software interrupts; the test bus's BIOS vector at 0x08 jumps to
@ swi_handler (the test writes `ldr pc, [pc, #0x18]` there and this
@ handler's address at 0x28). Comment 0x010000 multiplies r0 by 5, stores
@ the user r13/r14 with STM ^ and returns with MOVS pc, lr; comment
@ 0x020000 sets r0 = 0x77, stores its SPSR and returns with LDMFD ^.
@ Results: 0x03000000 {r0, r1, r2, r13, r14} at the end, 0x03000020 r0
@ after the first call, 0x03000100 {user r13, user r14}, 0x03000108 SPSR.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    mov     r7, #0x03000000
    msr     cpsr_c, #0x10           @ User, interrupts enabled
    mov     r0, #5
    mov     r1, #0x11
    mov     r2, #0x22
    mov     lr, #0xEE
    swi     0x010000
    str     r0, [r7, #0x20]
    swi     0x020000
    mov     r7, #0x03000000
    stmia   r7, {r0, r1, r2, r13, r14}
done:
    b       done

    .global swi_handler
swi_handler:
    stmfd   sp!, {r1, r2, lr}
    ldr     r1, [lr, #-4]
    bic     r1, r1, #0xFF000000
    cmp     r1, #0x010000
    bne     second
    add     r0, r0, r0, lsl #2
    ldr     r2, =0x03000100
    stmia   r2, {r13, r14}^
    ldmfd   sp!, {r1, r2, lr}
    movs    pc, lr
second:
    mov     r0, #0x77
    mrs     r1, spsr
    ldr     r2, =0x03000108
    str     r1, [r2]
    ldmfd   sp!, {r1, r2, pc}^
    .ltorg
