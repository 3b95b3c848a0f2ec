@ Runs at least one instance of every ARM and Thumb instruction form of the
@ ARM7TDMI and checks each result it can.
@
@ Results in IWRAM:
@   0x03000000  status: 0 while running, 0x0000600D when every check passed,
@               0xBAD00000 + check number at the first failed check
@   0x03000004  stage: number of the last block entered (1..13)
@ Scratch memory: 0x030000F0-0x030001FF (IWRAM) and 0x02000000-0x02000003
@ (EWRAM). Stacks: System 0x03007F00, IRQ 0x03007FA0, SVC 0x03007FE0; IRQs
@ and FIQs stay masked throughout. r11 and r12 (ARM) and r6 and r7 (Thumb)
@ belong to the check macros. The program ends in a `b .` loop either way
@ (label `passed` or `failed`).
@
@ The two software interrupts (stage 13, the last block) call BIOS function 6,
@ signed division (r0 / r1 -> r0 quotient, r1 remainder, r3 |quotient|), once
@ from ARM (comment 0x060000) and once from Thumb (comment 6). They expect the
@ BIOS or its high-level replacement to serve that call and return to the next
@ instruction in the caller's mode and state; everything else runs first.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .equ RESULT,    0x03000000
    .equ STAGE_ADDR, 0x03000004
    .equ BUF,       0x03000100
    .equ TBUF,      0x03000180
    .equ EBUF,      0x02000000
    .equ PASS,      0x600D

    .set check_no, 0

@ ARM check: \reg must equal \value. Uses r12 (and r0 on failure) and the flags.
.macro CHECK reg, value
    .set check_no, check_no + 1
    ldr     r12, =\value
    cmp     \reg, r12
    ldrne   r0, =check_no
    bne     fail
.endm

@ Thumb check: \reg must equal \value. Uses r7 (and r0 on failure) and the flags.
.macro TCHECK reg, value
    .set check_no, check_no + 1
    ldr     r7, =\value
    cmp     \reg, r7
    beq     .Lok\@
    ldr     r0, =check_no
    ldr     r7, =fail
    bx      r7
.Lok\@:
.endm

@ ARM check: \reg must equal register \other.
.macro CHECKR reg, other
    .set check_no, check_no + 1
    cmp     \reg, \other
    ldrne   r0, =check_no
    bne     fail
.endm

.macro STAGE n
    mov     r12, #\n
    ldr     r11, =STAGE_ADDR
    str     r12, [r11]
.endm

.macro TSTAGE n
    movs    r7, #\n
    ldr     r6, =STAGE_ADDR
    str     r7, [r6]
.endm

    .arm
    @ ---------------------------------------------------------- set-up
    msr     cpsr_c, #0xD3           @ SVC, IRQ and FIQ masked
    ldr     sp, =0x03007FE0
    msr     cpsr_c, #0xD2           @ IRQ
    ldr     sp, =0x03007FA0
    msr     cpsr_c, #0xDF           @ System
    ldr     sp, =0x03007F00
    ldr     r0, =RESULT
    mov     r1, #0
    str     r1, [r0]
    str     r1, [r0, #4]

    @ ------------------------------------- 1: data processing, immediates
    STAGE   1
    mov     r0, #0xFF               @ rotation 0
    CHECK   r0, 0xFF
    mov     r1, #0xFF000000         @ rotated immediate
    CHECK   r1, 0xFF000000
    mvn     r2, #0
    CHECK   r2, 0xFFFFFFFF
    adds    r4, r1, r1              @ carry out
    adc     r5, r0, #0              @ 0xFF + 0 + C
    CHECK   r4, 0xFE000000
    CHECK   r5, 0x100
    sub     r3, r0, #0x0F
    CHECK   r3, 0xF0
    rsb     r6, r0, #0x100
    CHECK   r6, 1
    subs    r7, r0, r0              @ Z and C set
    sbc     r8, r0, #0              @ C set: no extra borrow
    CHECK   r7, 0
    CHECK   r8, 0xFF
    cmp     r0, r1                  @ borrow: C clear
    sbc     r9, r0, #0
    rsc     r10, r0, #0x200
    CHECK   r9, 0xFE
    CHECK   r10, 0x100
    tst     r0, #0x80
    moveq   r3, #1
    movne   r3, #2
    CHECK   r3, 2
    teq     r0, #0xFF
    moveq   r3, #3
    CHECK   r3, 3
    cmn     r2, #1                  @ -1 + 1 = 0 with carry
    movcs   r3, #4
    movcc   r3, #5
    CHECK   r3, 4
    orr     r3, r0, #0x100
    CHECK   r3, 0x1FF
    and     r3, r2, #0xF0
    CHECK   r3, 0xF0
    eor     r3, r0, #0x0F
    CHECK   r3, 0xF0
    bic     r3, r0, #0x0F
    CHECK   r3, 0xF0
    b       1f
    .ltorg
1:
    @ ------------------------------ 2: data processing, shifted registers
    STAGE   2
    mov     r0, #0xFF
    mov     r1, #0xFF000000
    mvn     r2, #0
    and     r3, r2, r0, lsl #4
    CHECK   r3, 0xFF0
    eor     r3, r2, r0, lsr #4
    CHECK   r3, 0xFFFFFFF0
    orr     r3, r0, r1, asr #4
    CHECK   r3, 0xFFF000FF
    bic     r3, r2, r0, ror #4
    CHECK   r3, 0x0FFFFFF0
    movs    r3, r2, lsr #1          @ C = 1
    mov     r4, r0, rrx             @ C into bit 31
    CHECK   r3, 0x7FFFFFFF
    CHECK   r4, 0x8000007F
    movs    r3, r1, lsr #32         @ encoded as LSR #0
    adc     r4, r0, #0              @ C = old bit 31 = 1
    CHECK   r3, 0
    CHECK   r4, 0x100
    mov     r5, r1, asr #32         @ encoded as ASR #0
    CHECK   r5, 0xFFFFFFFF
    mov     r6, #4
    mov     r3, r0, lsl r6
    CHECK   r3, 0xFF0
    mov     r3, r1, lsr r6
    CHECK   r3, 0x0FF00000
    mov     r3, r1, asr r6
    CHECK   r3, 0xFFF00000
    mov     r3, r0, ror r6
    CHECK   r3, 0xF000000F
    add     r3, r0, r0, lsl r6      @ 0xFF + 0xFF0
    CHECK   r3, 0x10EF
    mov     r7, #32
    mov     r3, r0, lsr r7          @ by register, 32: zero
    CHECK   r3, 0
    mvn     r3, r0, lsl #8
    CHECK   r3, 0xFFFF00FF
    cmp     r1, r0, lsl #24         @ equal
    moveq   r3, #6
    CHECK   r3, 6
    sub     r3, r1, r0, lsl #24
    CHECK   r3, 0
    rsb     r3, r0, r0, lsl #1
    CHECK   r3, 0xFF
    @ Reading the PC gives the instruction's address plus 8.
pc_read:
    add     r3, pc, #0
    ldr     r4, =pc_read + 8
    CHECKR  r3, r4
    @ Writing the PC as data jumps.
    ldr     r0, =0x10000 + 1
    add     pc, pc, #0              @ skips the next instruction
    b       fail
    ldr     r3, =dp_jump_target
    mov     pc, r3
    b       fail
dp_jump_target:
    b       1f
    .ltorg
1:
    @ ------------------------------------------------------ 3: multiplies
    STAGE   3
    mov     r0, #3
    mov     r1, #5
    mul     r2, r0, r1
    CHECK   r2, 15
    mla     r3, r0, r1, r2
    CHECK   r3, 30
    muls    r2, r0, r1
    CHECK   r2, 15
    mvn     r6, #0
    mov     r7, #2
    umull   r4, r5, r6, r7
    CHECK   r4, 0xFFFFFFFE
    CHECK   r5, 1
    umlal   r4, r5, r6, r7
    CHECK   r4, 0xFFFFFFFC
    CHECK   r5, 3
    smull   r4, r5, r6, r7
    CHECK   r4, 0xFFFFFFFE
    CHECK   r5, 0xFFFFFFFF
    smlal   r4, r5, r6, r7
    CHECK   r4, 0xFFFFFFFC
    CHECK   r5, 0xFFFFFFFF
    umulls  r4, r5, r7, r7
    CHECK   r4, 4
    CHECK   r5, 0
    b       1f
    .ltorg
1:
    @ ------------------------------------ 4: word and byte loads, stores
    STAGE   4
    ldr     r8, =BUF
    ldr     r0, =0x44332211
    ldr     r1, =0x88776655
    str     r0, [r8]                @ immediate offset 0
    str     r1, [r8, #4]
    ldrb    r2, [r8]
    CHECK   r2, 0x11
    ldrb    r2, [r8, #5]
    CHECK   r2, 0x66
    mov     r3, #0
    str     r3, [r8, #8]
    strb    r0, [r8, #8]
    ldr     r3, [r8, #8]
    CHECK   r3, 0x11
    mov     r9, r8
    ldr     r3, [r9, #4]!           @ pre-indexed, write-back
    CHECK   r3, 0x88776655
    CHECK   r9, BUF + 4
    ldr     r3, [r9], #-4           @ post-indexed, down
    CHECK   r3, 0x88776655
    CHECK   r9, BUF
    add     r9, r8, #8
    ldr     r3, [r9, #-8]           @ negative offset
    CHECK   r3, 0x44332211
    mov     r10, #1
    ldr     r3, [r8, r10, lsl #2]   @ register offsets with each shift
    CHECK   r3, 0x88776655
    mov     r10, #16
    ldr     r3, [r8, r10, lsr #2]
    CHECK   r3, 0x88776655
    mvn     r10, #15                @ -16
    add     r9, r8, #8
    ldr     r3, [r9, r10, asr #2]
    CHECK   r3, 0x88776655
    mov     r10, #0x10
    ldr     r3, [r8, r10, ror #2]
    CHECK   r3, 0x88776655
    cmp     r0, r1                  @ C clear
    mov     r10, #8
    ldr     r3, [r8, r10, rrx]      @ 8 >> 1 with C = 0 in bit 31
    CHECK   r3, 0x88776655
    add     r9, r8, #8
    mov     r10, #4
    ldr     r3, [r9, -r10]!         @ subtracted register, write-back
    CHECK   r3, 0x88776655
    CHECK   r9, BUF + 4
    ldr     r3, [r9], r10           @ post-indexed register
    CHECK   r3, 0x88776655
    CHECK   r9, BUF + 8
    str     r1, [r9, #4]!           @ store, pre-indexed with write-back
    CHECK   r9, BUF + 12
    str     r0, [r9], #4            @ store, post-indexed
    CHECK   r9, BUF + 16
    ldr     r3, [r8, #12]
    CHECK   r3, 0x44332211
    mov     r10, #12
    str     r1, [r8, r10]           @ store, register offset
    ldr     r3, [r8, #12]
    CHECK   r3, 0x88776655
    str     r0, [r8, -r10, lsl #0]
    sub     r9, r8, #12
    ldr     r3, [r9]
    CHECK   r3, 0x44332211
    add     r9, r8, #16
    str     r0, [r9], -r10          @ store, post-indexed register
    CHECK   r9, BUF + 4
    mov     r10, #24
    strb    r1, [r8, r10]           @ byte store, register offset
    ldrb    r3, [r8, r10]           @ byte load, register offset
    CHECK   r3, 0x55
    add     r9, r8, #24
    ldrb    r3, [r9], #1            @ byte load, post-indexed
    CHECK   r9, BUF + 25
    strb    r0, [r9, #1]!           @ byte store, pre-indexed with write-back
    CHECK   r9, BUF + 26
    ldrb    r3, [r9, #-2]!
    CHECK   r3, 0x55
    strb    r1, [r9, #-1]           @ byte store, down
    ldrb    r3, [r8, #23]
    CHECK   r3, 0x55
    mov     r9, r8
    ldrt    r3, [r9], #4            @ user-mode forms
    CHECK   r3, 0x44332211
    strbt   r0, [r9], #1
    ldrbt   r3, [r9], #-1
    CHECK   r3, 0x66
    strt    r1, [r9], #4
    ldr     r9, =EBUF               @ one word through EWRAM
    str     r1, [r9]
    ldr     r3, [r9]
    CHECK   r3, 0x88776655
    ldr     r3, =load_jump_target   @ loading the PC jumps
    str     r3, [r8, #28]
    ldr     r0, =0x10000 + 2
    ldr     pc, [r8, #28]
    b       fail
load_jump_target:
    b       1f
    .ltorg
1:
    @ --------------------------------- 5: halfword and signed transfers
    STAGE   5
    ldr     r8, =BUF
    ldr     r0, =0x44332211
    ldr     r1, =0x88776655
    strh    r0, [r8, #16]
    ldrh    r3, [r8, #16]
    CHECK   r3, 0x2211
    mov     r9, r8
    ldrh    r3, [r9, #16]!          @ pre-indexed, write-back
    CHECK   r9, BUF + 16
    ldrh    r3, [r9], #-16          @ post-indexed
    CHECK   r3, 0x2211
    CHECK   r9, BUF
    mov     r10, #16
    strh    r1, [r8, r10]           @ register offset
    ldrh    r3, [r8, r10]
    CHECK   r3, 0x6655
    add     r9, r8, #32
    ldrh    r3, [r9, -r10]
    CHECK   r3, 0x6655
    strh    r0, [r9, #-14]!         @ store pre-indexed with write-back: BUF + 18
    CHECK   r9, BUF + 18
    strh    r1, [r9], r10           @ store post-indexed register
    CHECK   r9, BUF + 34
    ldr     r3, [r8, #16]
    CHECK   r3, 0x66556655
    mov     r3, #0x80
    strb    r3, [r8, #20]
    ldrsb   r4, [r8, #20]
    CHECK   r4, 0xFFFFFF80
    mov     r10, #20
    ldrsb   r4, [r8, r10]
    CHECK   r4, 0xFFFFFF80
    add     r9, r8, #21
    ldrsb   r4, [r9, #-1]!
    CHECK   r4, 0xFFFFFF80
    CHECK   r9, BUF + 20
    mov     r3, #0x8000
    strh    r3, [r8, #22]
    ldrsh   r4, [r8, #22]
    CHECK   r4, 0xFFFF8000
    add     r9, r8, #22
    mov     r10, #2
    ldrsh   r4, [r9], r10
    CHECK   r4, 0xFFFF8000
    CHECK   r9, BUF + 24
    ldrsh   r4, [r9, -r10]
    CHECK   r4, 0xFFFF8000
    ldrsh   r4, [r9, #-2]!
    CHECK   r4, 0xFFFF8000
    CHECK   r9, BUF + 22
    ldrsb   r4, [r9], #1
    CHECK   r4, 0
    b       1f
    .ltorg
1:
    @ ------------------------------------------------- 6: block transfers
    STAGE   6
    ldr     r8, =BUF + 0x40
    mov     r0, #1
    mov     r1, #2
    mov     r2, #3
    mov     r3, #4
    stmia   r8, {r0-r3}             @ IA, no write-back
    ldmia   r8, {r4-r7}
    CHECK   r4, 1
    CHECK   r7, 4
    mov     r9, r8
    stmib   r9!, {r0, r1}           @ IB with write-back: BUF+0x44, +0x48
    CHECK   r9, BUF + 0x48
    ldmda   r9, {r4, r5}            @ DA: BUF+0x44, +0x48
    CHECK   r4, 1
    CHECK   r5, 2
    stmdb   r9!, {r2, r3}           @ DB with write-back: BUF+0x40, +0x44
    CHECK   r9, BUF + 0x40
    ldmia   r9!, {r4, r5}
    CHECK   r4, 3
    CHECK   r5, 4
    CHECK   r9, BUF + 0x48
    stmda   r9, {r0, r1}            @ DA, no write-back: BUF+0x44, +0x48
    ldmib   r8, {r4, r5}            @ IB: BUF+0x44, +0x48
    CHECK   r4, 1
    CHECK   r5, 2
    ldmdb   r9!, {r4, r5}           @ DB with write-back: BUF+0x40, +0x44
    CHECK   r4, 3
    CHECK   r5, 1
    CHECK   r9, BUF + 0x40
    stmda   r9!, {r0}               @ DA with write-back: BUF+0x40
    CHECK   r9, BUF + 0x3C
    ldmib   r9!, {r6}               @ IB with write-back: BUF+0x40
    CHECK   r6, 1
    CHECK   r9, BUF + 0x40
    ldmda   r9!, {r6}               @ DA with write-back: BUF+0x40
    CHECK   r6, 1
    CHECK   r9, BUF + 0x3C
    stmib   r9, {r1}                @ IB, no write-back: BUF+0x40
    add     r10, r8, #4
    ldmdb   r10, {r6}               @ DB, no write-back: BUF+0x40
    CHECK   r6, 2
    stmia   r9!, {r2}               @ IA with write-back: BUF+0x3C
    CHECK   r9, BUF + 0x40
    stmdb   r9, {r3}                @ DB, no write-back: BUF+0x3C
    ldr     r6, [r9, #-4]
    CHECK   r6, 4
    mov     r4, #0x40
    bl      arm_leaf                @ returns with bx lr
    CHECK   r4, 0x41
    bl      arm_framed              @ returns with ldm of pc
    CHECK   r4, 0x43
    b       1f
    .ltorg
1:
    @ --------------------------------- 7: status registers and modes
    STAGE   7
    mrs     r0, cpsr
    and     r1, r0, #0x1F
    CHECK   r1, 0x1F
    mov     r10, sp                 @ the System (user-bank) stack pointer
    bic     r1, r0, #0x1F
    orr     r1, r1, #0x13
    msr     cpsr_c, r1              @ register form: to SVC
    mrs     r2, cpsr
    and     r2, r2, #0x1F
    CHECK   r2, 0x13
    msr     spsr_cxsf, r0           @ SPSR_svc = the System CPSR
    mrs     r3, spsr
    CHECKR  r3, r0
    msr     cpsr_f, #0xF0000000     @ flags only
    mrs     r4, cpsr
    and     r4, r4, #0xF0000000
    CHECK   r4, 0xF0000000
    msr     cpsr_f, #0
    ldr     r8, =BUF + 0x80
    stmia   r8, {r13, r14}^         @ store the user-bank registers
    ldr     r3, [r8]
    CHECKR  r3, r10
    ldmia   r8, {r13, r14}^         @ load them back (same values)
    mov     r0, r0                  @ no banked access right after
    mrs     r0, spsr
    ldr     lr, =after_movs
    movs    pc, lr                  @ return: CPSR from SPSR (System)
    b       fail
after_movs:
    mrs     r1, cpsr
    and     r1, r1, #0x1F
    CHECK   r1, 0x1F
    CHECKR  sp, r10
    msr     cpsr_c, #0xD3           @ SVC again
    ldr     r1, =after_ldm
    stmfd   sp!, {r1}
    msr     spsr_fsxc, #0xDF        @ System, ARM, IRQ/FIQ masked
    ldmfd   sp!, {pc}^              @ return: CPSR from SPSR (System)
    b       fail
after_ldm:
    mrs     r1, cpsr
    and     r1, r1, #0xFF
    CHECK   r1, 0xDF
    CHECKR  sp, r10
    b       1f
    .ltorg
1:
    @ ------------------------------------------------------------- 8: swap
    STAGE   8
    ldr     r8, =BUF + 0x20
    ldr     r0, =0x44332211
    str     r0, [r8]
    mov     r1, #0x55
    swp     r3, r1, [r8]
    CHECK   r3, 0x44332211
    ldr     r4, [r8]
    CHECK   r4, 0x55
    swpb    r3, r0, [r8]
    CHECK   r3, 0x55
    ldr     r4, [r8]
    CHECK   r4, 0x11
    @ ---------------------------------------------------------- 9: branches
    STAGE   9
    mov     r0, #1
    cmp     r0, #1
    bne     fail_branch
    beq     1f
    b       fail_branch
1:  cmp     r0, #2
    bge     fail_branch             @ 1 < 2: not taken
    blt     2f
    b       fail_branch
2:  ldr     r0, =thumb_part + 1     @ into Thumb
    bx      r0
fail_branch:
    ldr     r0, =0x10000 + 3
    b       fail
    .ltorg

arm_leaf:
    add     r4, r4, #1
    bx      lr

arm_framed:
    stmfd   sp!, {r5, lr}
    mov     r5, #2
    add     r4, r4, r5
    ldmfd   sp!, {r5, pc}

fail:
    ldr     r1, =0xBAD00000
    orr     r1, r1, r0
    ldr     r2, =RESULT
    str     r1, [r2]
failed:
    b       failed
    .ltorg

    @ ---------------------------------------------------- 10: Thumb forms
    .thumb
    .thumb_func
thumb_part:
    TSTAGE  10
    movs    r0, #200                @ move, compare, add, subtract immediate
    movs    r1, #5
    cmp     r1, #5
    beq     1f
    b       thumb_fail
1:  adds    r1, #10
    subs    r1, #3
    TCHECK  r1, 12
    lsls    r2, r1, #4              @ shifts by immediate
    TCHECK  r2, 0xC0
    lsrs    r3, r2, #2
    TCHECK  r3, 0x30
    movs    r4, #1
    negs    r4, r4
    TCHECK  r4, 0xFFFFFFFF
    asrs    r5, r4, #8
    TCHECK  r5, 0xFFFFFFFF
    lsrs    r5, r4, #32
    TCHECK  r5, 0
    asrs    r5, r4, #32
    TCHECK  r5, 0xFFFFFFFF
    adds    r6, r1, r3              @ add/subtract register and 3-bit immediate
    TCHECK  r6, 60
    subs    r6, r6, r1
    TCHECK  r6, 48
    adds    r6, r6, #7
    subs    r5, r6, #5
    TCHECK  r5, 50
    b       2f
    .ltorg
2:
    movs    r0, #0xF0               @ every ALU operation
    movs    r1, #0x3C
    ands    r0, r1
    TCHECK  r0, 0x30
    eors    r0, r1
    TCHECK  r0, 0x0C
    movs    r2, #2
    lsls    r0, r2
    TCHECK  r0, 0x30
    lsrs    r0, r2
    TCHECK  r0, 0x0C
    movs    r3, #0x80
    lsls    r3, r3, #24
    asrs    r3, r2
    TCHECK  r3, 0xE0000000
    movs    r4, #1
    rors    r4, r2
    TCHECK  r4, 0x40000000
    b       2f
    .ltorg
2:
    movs    r0, #0x0C
    movs    r1, #0x3C
    movs    r2, #2
    cmp     r1, r1                  @ C set
    adcs    r0, r1
    TCHECK  r0, 0x49
    cmp     r1, r1                  @ C set: no borrow
    sbcs    r0, r1
    TCHECK  r0, 0x0D
    tst     r0, r1
    bne     3f
    b       thumb_fail
3:  negs    r5, r0
    TCHECK  r5, 0xFFFFFFF3
    cmn     r5, r0
    beq     3f
    b       thumb_fail
3:  cmp     r0, r1
    blo     3f
    b       thumb_fail
3:  orrs    r0, r1
    TCHECK  r0, 0x3D
    muls    r0, r2
    TCHECK  r0, 0x7A
    bics    r0, r1
    TCHECK  r0, 0x42
    mvns    r6, r0
    TCHECK  r6, 0xFFFFFFBD
    b       2f
    .ltorg
2:
    mov     r8, r0                  @ high registers
    add     r8, r0
    mov     r1, r8
    TCHECK  r1, 0x84
    cmp     r8, r1
    beq     3f
    b       thumb_fail
3:  mov     r9, sp
    add     r9, r8
    mov     r2, r9
    mov     r3, sp
    adds    r3, #0x84
    cmp     r2, r3
    beq     3f
    b       thumb_fail
3:  ldr     r0, thumb_word          @ PC-relative load
    TCHECK  r0, 0x12345678
    adr     r1, thumb_word          @ load address from PC
    ldr     r2, [r1]
    TCHECK  r2, 0x12345678
    sub     sp, #16                 @ adjust SP
    str     r0, [sp, #4]            @ SP-relative
    ldr     r3, [sp, #4]
    TCHECK  r3, 0x12345678
    add     r4, sp, #4              @ load address from SP
    ldr     r5, [r4]
    TCHECK  r5, 0x12345678
    add     sp, #16
    b       2f
    .align  2
thumb_word:
    .word   0x12345678
    .ltorg
2:
    TSTAGE  11
    ldr     r4, =TBUF               @ register-offset transfers
    ldr     r0, =0x8899AABB
    movs    r1, #4
    str     r0, [r4, r1]
    ldr     r2, [r4, r1]
    TCHECK  r2, 0x8899AABB
    movs    r1, #8
    strb    r0, [r4, r1]
    ldrb    r2, [r4, r1]
    TCHECK  r2, 0xBB
    movs    r1, #12
    strh    r0, [r4, r1]            @ halfword and sign-extending forms
    ldrh    r2, [r4, r1]
    TCHECK  r2, 0xAABB
    ldrsh   r2, [r4, r1]
    TCHECK  r2, 0xFFFFAABB
    ldrsb   r2, [r4, r1]
    TCHECK  r2, 0xFFFFFFBB
    b       2f
    .ltorg
2:
    str     r0, [r4, #16]           @ immediate-offset transfers
    ldr     r2, [r4, #16]
    TCHECK  r2, 0x8899AABB
    strb    r0, [r4, #20]
    ldrb    r2, [r4, #20]
    TCHECK  r2, 0xBB
    strh    r0, [r4, #22]           @ halfword immediate
    ldrh    r2, [r4, #22]
    TCHECK  r2, 0xAABB
    movs    r0, #1                  @ multiple load and store
    movs    r1, #2
    adds    r5, r4, #0
    stmia   r5!, {r0, r1}
    ldmia   r4!, {r2, r3}
    TCHECK  r2, 1
    TCHECK  r3, 2
    cmp     r4, r5
    beq     3f
    b       thumb_fail
3:  movs    r0, #7                  @ push and pop
    movs    r1, #9
    push    {r0, r1}
    pop     {r2, r3}
    TCHECK  r2, 7
    TCHECK  r3, 9
    b       2f
    .ltorg
2:
    TSTAGE  12
    movs    r0, #1
    bl      thumb_framed            @ long branch with link; returns with pop {pc}
    TCHECK  r0, 3
    bl      thumb_leaf              @ returns with bx lr
    TCHECK  r0, 4
    bl      thumb_mov_return        @ returns with mov pc, lr
    TCHECK  r0, 5
    movs    r0, #0                  @ conditional branches
    cmp     r0, #1
    bhi     thumb_fail              @ 0 > 1 unsigned: not taken
    bls     3f
    b       thumb_fail
3:  bmi     3f                      @ 0 - 1 is negative
    b       thumb_fail
3:  bvs     thumb_fail
    bcs     thumb_fail
    bge     thumb_fail
    bgt     thumb_fail
    ble     3f
    b       thumb_fail
3:  cmp     r0, #0
    bpl     3f
    b       thumb_fail
3:  bvc     3f
    b       thumb_fail
3:  bcc     thumb_fail              @ 0 - 0: no borrow, C set
    bne     thumb_fail
    ldr     r0, =arm_swi_part       @ back to ARM
    bx      r0

thumb_fail:
    ldr     r0, =0x10000 + 4
    ldr     r7, =fail
    bx      r7
    .ltorg

    .thumb_func
thumb_framed:
    push    {r4, lr}
    movs    r4, #2
    adds    r0, r0, r4
    pop     {r4, pc}

    .thumb_func
thumb_leaf:
    adds    r0, #1
    bx      lr

    .thumb_func
thumb_mov_return:
    adds    r0, #1
    mov     pc, lr

    @ ------------------------------------------ 13: software interrupts
    .arm
    .align  2
arm_swi_part:
    STAGE   13
    mov     r0, #100
    mov     r1, #7
    swi     0x060000                @ BIOS division
    CHECK   r0, 14
    CHECK   r1, 2
    CHECK   r3, 14
    ldr     r0, =thumb_swi + 1
    bx      r0
    .ltorg

    .thumb
    .thumb_func
thumb_swi:
    ldr     r0, =-100
    movs    r1, #7
    swi     6                       @ BIOS division
    TCHECK  r0, 0xFFFFFFF2
    TCHECK  r1, 0xFFFFFFFE
    TCHECK  r3, 14
    ldr     r0, =all_passed
    bx      r0
    .ltorg

    .arm
    .align  2
all_passed:
    ldr     r0, =RESULT
    ldr     r1, =PASS
    str     r1, [r0]
passed:
    b       passed
    .ltorg
