@ SWIs and an interrupt through the stand-in BIOS: SWI 1 (add) with all four
@ flags set, SWI 5 (double, a Thumb routine) and SWI 2 (a count-down loop
@ the test interrupts) from ARM code, then SWIs 1, 5 and 7 from Thumb code.
@ Results go to IWRAM 0x03000000 (seven words); the interrupt handler (its
@ pointer stored with bit 0 set) counts its calls at 0x03000200 and
@ acknowledges VBlank. 0x600D at 0x03000100 marks the end.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    ldr     r7, =0x03000000
    ldr     r0, =irq_handler + 1
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    ldr     r1, =0x04000200
    mov     r0, #1
    strh    r0, [r1]                @ IE: VBlank
    ldr     r1, =0x04000208
    str     r0, [r1]                @ IME
    msr     cpsr_f, #0xF0000000
    mov     r0, #5
    mov     r1, #7
    swi     0x010000
    mrs     r2, cpsr
    stmia   r7!, {r0, r2}
    mov     r0, #21
    swi     0x050000
    str     r0, [r7], #4
    ldr     r0, =2000
    swi     0x020000
    str     r0, [r7], #4
    adr     r0, thumb_part + 1
    bx      r0
    .pool

    .thumb
thumb_part:
    movs    r0, #9
    movs    r1, #4
    swi     1
    movs    r2, r0
    movs    r0, #50
    swi     5
    str     r2, [r7]
    str     r0, [r7, #4]
    movs    r0, #3
    swi     7
    str     r0, [r7, #8]
    ldr     r0, =done
    bx      r0
    .pool

    .arm
    .align  2
done:
    ldr     r0, =0x03000100
    ldr     r1, =0x600D
    str     r1, [r0]
park:
    b       park

irq_handler:
    ldr     r1, =0x03000200
    ldr     r2, [r1]
    add     r2, r2, #1
    str     r2, [r1]
    ldr     r1, =0x04000202
    mov     r2, #1
    strh    r2, [r1]
    bx      lr
    .pool
