@ Self-checking program: runs every ARM and Thumb instruction form against
@ results worked out by hand in the comments, and stores the outcome in IWRAM.
@
@   0x03000000  0xFFFFFFFF while running; 0 when every check passed; else the
@               number of the first failed check (checks are numbered from 1
@               in the order they appear in this file)
@   0x03000004  number of checks that passed
@
@ Scratch memory 0x03000100-0x030001FF. Main checks run in System mode with
@ IRQ and FIQ masked. The two software interrupts expect the vector at 0x08
@ to reach swi_handler, which sets r0 = 0x5A and returns with MOVS pc, lr.
@ The program ends in `b .` at `done` either way.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .equ RESULT, 0x03000000
    .equ COUNT,  0x03000004
    .equ BUF,    0x03000100

    .set check_no, 0

@ ARM: \reg must equal \value. Uses r11, r12 and the flags; r10 counts passes.
.macro CHECK reg, value, name
    .set check_no, check_no + 1
    ldr     r12, =\value
    cmp     \reg, r12
    movne   r11, #(check_no & 0xFF)
    orrne   r11, r11, #(check_no & 0xFF00)
    bne     fail
    add     r10, r10, #1
.endm

@ ARM: \reg must equal register \other.
.macro CHECKR reg, other, name
    .set check_no, check_no + 1
    cmp     \reg, \other
    movne   r11, #(check_no & 0xFF)
    orrne   r11, r11, #(check_no & 0xFF00)
    bne     fail
    add     r10, r10, #1
.endm

@ ARM: the flags must be \nzcv (N bit 3 .. V bit 0). Uses r11, r12.
.macro CHECKF nzcv, name
    .set check_no, check_no + 1
    mrs     r12, cpsr
    and     r12, r12, #0xF0000000
    cmp     r12, #(\nzcv << 28)
    movne   r11, #(check_no & 0xFF)
    orrne   r11, r11, #(check_no & 0xFF00)
    bne     fail
    add     r10, r10, #1
.endm

.macro SETF nzcv
    msr     cpsr_f, #(\nzcv << 28)
.endm

.macro POOL
    b       .Lpool\@
    .ltorg
.Lpool\@:
.endm

@ Thumb: \reg must equal \value. Uses r7 and the flags; r6 counts passes.
.macro TCHECK reg, value, name
    .set check_no, check_no + 1
    ldr     r7, =\value
    cmp     \reg, r7
    beq     .Ltok\@
    movs    r7, #(check_no >> 8)
    lsls    r7, r7, #8
    adds    r7, #(check_no & 0xFF)
    bl      tfail
.Ltok\@:
    adds    r6, #1
.endm

@ Thumb: \reg must equal register \other.
.macro TCHECKR reg, other, name
    .set check_no, check_no + 1
    cmp     \reg, \other
    beq     .Ltok\@
    movs    r7, #(check_no >> 8)
    lsls    r7, r7, #8
    adds    r7, #(check_no & 0xFF)
    bl      tfail
.Ltok\@:
    adds    r6, #1
.endm

@ Thumb: the flags must be \nzcv, tested with conditional branches.
.macro TCHECKF nzcv, name
    .set check_no, check_no + 1
    .if (\nzcv) & 8
    bpl     .Ltbad\@
    .else
    bmi     .Ltbad\@
    .endif
    .if (\nzcv) & 4
    bne     .Ltbad\@
    .else
    beq     .Ltbad\@
    .endif
    .if (\nzcv) & 2
    bcc     .Ltbad\@
    .else
    bcs     .Ltbad\@
    .endif
    .if (\nzcv) & 1
    bvc     .Ltbad\@
    .else
    bvs     .Ltbad\@
    .endif
    b       .Ltok\@
.Ltbad\@:
    movs    r7, #(check_no >> 8)
    lsls    r7, r7, #8
    adds    r7, #(check_no & 0xFF)
    bl      tfail
.Ltok\@:
    adds    r6, #1
.endm

@ Thumb carry set / clear (also writes N, Z, V).
.macro TSETC
    movs    r7, #1
    cmp     r7, #0
.endm
.macro TCLRC
    movs    r7, #0
    cmp     r7, #1
.endm

.macro TPOOL
    b       .Ltpool\@
    .ltorg
.Ltpool\@:
.endm

@ ORRs bit n into r0 for every condition n that passes (15 never does).
.macro CONDMASK nzcv
    msr     cpsr_f, #(\nzcv << 28)
    mov     r0, #0
    orreq   r0, r0, #0x0001
    orrne   r0, r0, #0x0002
    orrcs   r0, r0, #0x0004
    orrcc   r0, r0, #0x0008
    orrmi   r0, r0, #0x0010
    orrpl   r0, r0, #0x0020
    orrvs   r0, r0, #0x0040
    orrvc   r0, r0, #0x0080
    orrhi   r0, r0, #0x0100
    orrls   r0, r0, #0x0200
    orrge   r0, r0, #0x0400
    orrlt   r0, r0, #0x0800
    orrgt   r0, r0, #0x1000
    orrle   r0, r0, #0x2000
    orr     r0, r0, #0x4000
    .word   0xF3800902              @ orrnv r0, r0, #0x8000
.endm

    .arm
    ldr     r0, =RESULT
    mvn     r1, #0
    str     r1, [r0]
    mov     r10, #0
    msr     cpsr_c, #0xDF           @ System, IRQ and FIQ masked

@ ------------------------------------------------ ARM data processing
    SETF    0
    mov     r0, #0x12
    CHECK   r0, 0x12, "mov immediate"
    mvn     r0, #0
    CHECK   r0, 0xFFFFFFFF, "mvn immediate"
    SETF    2
    movs    r0, #0                  @ unrotated immediate keeps C
    CHECKF  6, "movs immediate keeps carry"
    SETF    0
    movs    r0, #0x80000000         @ rotated: C = bit 31
    CHECKF  10, "movs rotated immediate sets carry"
    CHECK   r0, 0x80000000, "movs rotated immediate value"

    ldr     r1, =0x7FFFFFFF
    adds    r0, r1, #1              @ 0x80000000: N, V
    CHECKF  9, "adds signed overflow flags"
    CHECK   r0, 0x80000000, "adds signed overflow value"
    mvn     r1, #0
    adds    r0, r1, #1              @ 0: Z, C
    CHECKF  6, "adds unsigned carry flags"
    SETF    2
    mov     r1, #0x10
    adc     r0, r1, #5              @ 0x16, flags untouched
    CHECKF  2, "adc without S keeps flags"
    CHECK   r0, 0x16, "adc with carry in"
    SETF    2
    mvn     r1, #0
    adcs    r0, r1, #0              @ 0xFFFFFFFF + 0 + 1 = 0: Z, C
    CHECKF  6, "adcs carry out of carry in"
    mov     r1, #5
    subs    r0, r1, #5              @ 0: Z, C
    CHECKF  6, "subs equal operands"
    subs    r0, r1, #6              @ -1: N, borrow
    CHECKF  8, "subs borrow flags"
    CHECK   r0, 0xFFFFFFFF, "subs borrow value"
    mov     r1, #0x80000000
    subs    r0, r1, #1              @ 0x7FFFFFFF: C, V
    CHECKF  3, "subs signed overflow"
    SETF    0
    mov     r1, #10
    sbcs    r0, r1, #3              @ 10 - 3 - 1 = 6, C
    CHECKF  2, "sbcs with borrow in flags"
    CHECK   r0, 6, "sbcs with borrow in"
    SETF    2
    sbcs    r0, r1, #3              @ 7
    CHECK   r0, 7, "sbcs without borrow in"
    SETF    0
    sbcs    r0, r1, #10             @ -1: N
    CHECKF  8, "sbcs borrow out"
    mov     r1, #3
    rsbs    r0, r1, #10             @ 7, C
    CHECKF  2, "rsbs flags"
    CHECK   r0, 7, "rsbs value"
    rsb     r0, r1, #0
    CHECK   r0, 0xFFFFFFFD, "rsb negate"
    SETF    0
    rscs    r0, r1, #10             @ 10 - 3 - 1 = 6
    CHECK   r0, 6, "rscs with borrow in"
    SETF    2
    rsc     r0, r1, #10
    CHECK   r0, 7, "rsc without borrow in"

    ldr     r1, =0xF0F0F0F0
    ldr     r2, =0xFF00FF00
    and     r0, r1, r2
    CHECK   r0, 0xF000F000, "and register"
    orr     r0, r1, r2
    CHECK   r0, 0xFFF0FFF0, "orr register"
    eor     r0, r1, r2
    CHECK   r0, 0x0FF00FF0, "eor register"
    bic     r0, r1, r2
    CHECK   r0, 0x00F000F0, "bic register"
    mvn     r0, r2
    CHECK   r0, 0x00FF00FF, "mvn register"
    SETF    0
    ands    r0, r1, r2, lsl #1      @ r2 << 1 = 0xFE01FE00, carry out 1
    CHECKF  10, "ands shifter carry"
    CHECK   r0, 0xF000F000, "ands shifted register value"
    SETF    1
    tst     r1, #0x0F               @ zero; C and V kept
    CHECKF  5, "tst immediate"
    SETF    0
    teq     r1, r1
    CHECKF  4, "teq register"
    mov     r1, #1
    cmp     r1, #2
    CHECKF  8, "cmp less"
    cmp     r1, #1
    CHECKF  6, "cmp equal"
    mvn     r1, #0
    cmn     r1, #1
    CHECKF  6, "cmn carry"
    POOL

@ ------------------------------------------------ ARM shifter operands
    mov     r1, #1
    mov     r0, r1, lsl #31
    CHECK   r0, 0x80000000, "lsl immediate"
    SETF    0
    movs    r0, r1, lsr #1
    CHECKF  6, "lsr immediate carry"
    ldr     r1, =0x80000000
    movs    r0, r1, asr #31         @ all ones, C = bit 30 = 0
    CHECKF  8, "asr immediate flags"
    CHECK   r0, 0xFFFFFFFF, "asr immediate value"
    SETF    0
    movs    r0, r1, lsr #32
    CHECKF  6, "lsr #32"
    SETF    0
    movs    r0, r1, asr #32
    CHECKF  10, "asr #32 flags"
    CHECK   r0, 0xFFFFFFFF, "asr #32 value"
    mov     r1, #3
    SETF    2
    movs    r0, r1, rrx
    CHECKF  10, "rrx flags"
    CHECK   r0, 0x80000001, "rrx value"
    SETF    0
    movs    r0, r1, ror #1
    CHECKF  10, "ror immediate carry"
    CHECK   r0, 0x80000001, "ror immediate"
    SETF    2
    movs    r0, r1                  @ lsl #0 keeps C
    CHECKF  2, "lsl #0 keeps carry"

    mov     r1, #1
    mov     r2, #32
    SETF    0
    movs    r0, r1, lsl r2
    CHECKF  6, "lsl by register 32"
    mov     r2, #33
    movs    r0, r1, lsl r2
    CHECKF  4, "lsl by register 33"
    mov     r2, #0
    SETF    2
    movs    r0, r1, lsl r2
    CHECKF  2, "lsl by register 0 keeps carry"
    CHECK   r0, 1, "lsl by register 0 value"
    mov     r2, #4
    mov     r0, r1, lsl r2
    CHECK   r0, 16, "lsl by register 4"
    ldr     r1, =0x80000000
    mov     r2, #32
    SETF    0
    movs    r0, r1, lsr r2
    CHECKF  6, "lsr by register 32"
    mov     r2, #40
    movs    r0, r1, asr r2
    CHECKF  10, "asr by register 40 flags"
    CHECK   r0, 0xFFFFFFFF, "asr by register 40"
    ldr     r1, =0x80000001
    mov     r2, #32
    SETF    0
    movs    r0, r1, ror r2
    CHECKF  10, "ror by register 32 carry"
    CHECK   r0, 0x80000001, "ror by register 32"
    ldr     r1, =0x12345678
    mov     r2, #0x104              @ only the low byte counts: 4
    mov     r0, r1, ror r2
    CHECK   r0, 0x81234567, "ror by register low byte"
    mov     r2, #8
    add     r0, r1, r1, lsr r2      @ 0x12345678 + 0x00123456
    CHECK   r0, 0x12468ACE, "add register shifted by register"

.Lpc_read:
    mov     r0, pc
    CHECK   r0, .Lpc_read + 8, "pc operand reads plus 8"
    mov     r2, #0
.Lpc_read12:
    .word   0xE08F0212              @ add r0, pc, r2, lsl r2
    CHECK   r0, .Lpc_read12 + 12, "pc operand with register shift reads plus 12"
    mov     r0, #1
    add     pc, pc, #0              @ to the instruction after the next
    mov     r0, #2
    CHECK   r0, 1, "add to pc"
    POOL

@ ------------------------------------------------ ARM multiplies
    mov     r1, #7
    mov     r2, #6
    mul     r0, r1, r2
    CHECK   r0, 42, "mul"
    mla     r0, r1, r2, r1
    CHECK   r0, 49, "mla"
    mov     r3, #0
    SETF    0
    muls    r0, r3, r2
    CHECKF  4, "muls zero flag"
    mvn     r1, #0
    mov     r2, #2
    umull   r3, r4, r1, r2          @ 0x1_FFFFFFFE
    CHECK   r3, 0xFFFFFFFE, "umull low"
    CHECK   r4, 1, "umull high"
    smull   r3, r4, r1, r2          @ -2
    CHECK   r3, 0xFFFFFFFE, "smull low"
    CHECK   r4, 0xFFFFFFFF, "smull high"
    mov     r3, #1
    mov     r4, #0
    umlal   r3, r4, r1, r2          @ 0x1_FFFFFFFE + 1
    CHECK   r3, 0xFFFFFFFF, "umlal low"
    CHECK   r4, 1, "umlal high"
    mov     r3, #2
    mov     r4, #0
    SETF    0
    smlals  r3, r4, r1, r2          @ -2 + 2 = 0
    CHECKF  4, "smlals zero"
    CHECK   r3, 0, "smlals low"
    CHECK   r4, 0, "smlals high"
    SETF    0
    umulls  r3, r4, r1, r1          @ 0xFFFFFFFE_00000001
    CHECKF  8, "umulls negative"
    CHECK   r3, 1, "umulls low"
    CHECK   r4, 0xFFFFFFFE, "umulls high"
    POOL

@ ------------------------------------------------ ARM single transfers
    ldr     r1, =BUF
    ldr     r2, =0x44332211
    str     r2, [r1]
    ldr     r0, [r1]
    CHECK   r0, 0x44332211, "str and ldr word"
    ldrb    r0, [r1, #1]
    CHECK   r0, 0x22, "ldrb"
    ldrb    r0, [r1, #3]
    CHECK   r0, 0x44, "ldrb top byte"
    ldr     r0, [r1, #1]
    CHECK   r0, 0x11443322, "ldr misaligned rotates"
    ldrh    r0, [r1, #2]
    CHECK   r0, 0x4433, "ldrh"
    ldr     r2, =0x8011
    strh    r2, [r1]                @ word 0x44338011
    ldrsh   r0, [r1]
    CHECK   r0, 0xFFFF8011, "strh and ldrsh"
    ldrsb   r0, [r1, #1]
    CHECK   r0, 0xFFFFFF80, "ldrsb negative"
    ldrsb   r0, [r1]
    CHECK   r0, 0x11, "ldrsb positive"
    ldrh    r0, [r1, #1]            @ halfword below, rotated
    CHECK   r0, 0x11000080, "ldrh misaligned"
    ldrsh   r0, [r1, #1]            @ the byte, sign-extended
    CHECK   r0, 0xFFFFFF80, "ldrsh misaligned"
    mov     r2, #0xAB
    strb    r2, [r1, #2]            @ word 0x44AB8011
    ldr     r0, [r1]
    CHECK   r0, 0x44AB8011, "strb"
    ldr     r2, =0x55667788
    str     r2, [r1, #4]
    mov     r3, r1
    ldr     r0, [r3, #4]!
    CHECK   r0, 0x55667788, "ldr pre-indexed write-back value"
    CHECK   r3, BUF + 4, "ldr pre-indexed write-back base"
    mov     r3, r1
    ldr     r0, [r3], #4
    CHECK   r0, 0x44AB8011, "ldr post-indexed value"
    CHECK   r3, BUF + 4, "ldr post-indexed base"
    add     r3, r1, #8
    ldr     r0, [r3, #-4]
    CHECK   r0, 0x55667788, "ldr negative offset"
    mov     r2, #1
    ldr     r0, [r1, r2, lsl #2]
    CHECK   r0, 0x55667788, "ldr scaled register offset"
    add     r3, r1, #8
    mov     r2, #8
    ldr     r0, [r3, -r2]
    CHECK   r0, 0x44AB8011, "ldr negative register offset"
    mov     r3, r1
    mov     r2, #2
    ldrh    r0, [r3, r2]!
    CHECK   r0, 0x44AB, "ldrh register offset write-back value"
    CHECK   r3, BUF + 2, "ldrh register offset write-back base"
    mov     r3, r1
    ldr     r2, =0xBEEF
    strh    r2, [r3], #2
    CHECK   r3, BUF + 2, "strh post-indexed base"
    ldr     r0, [r1]
    CHECK   r0, 0x44ABBEEF, "strh post-indexed value"
    mov     r3, r1
    .word   0xE5B33004              @ ldr r3, [r3, #4]!: the loaded value wins
    CHECK   r3, 0x55667788, "ldr into its own base"
    mov     r3, r1
    .word   0xE5A33008              @ str r3, [r3, #8]!: stores the old base
    CHECK   r3, BUF + 8, "str own base write-back"
    ldr     r0, [r1, #8]
    CHECK   r0, BUF, "str own base stores old value"
.Lstr_pc:
    str     pc, [r1, #12]
    ldr     r0, [r1, #12]
    CHECK   r0, .Lstr_pc + 12, "str pc stores plus 12"
    mov     r0, #0
    adr     r2, .Lldr_pc_target
    str     r2, [r1, #16]
    ldr     pc, [r1, #16]
    mov     r0, #1
.Lldr_pc_target:
    CHECK   r0, 0, "ldr pc"
    ldr     r0, .Lliteral
    CHECK   r0, 0xCAFEBABE, "ldr pc-relative"
    b       .Lafter_literal
.Lliteral:
    .word   0xCAFEBABE
.Lafter_literal:
    POOL

@ ------------------------------------------------ ARM block transfers
    ldr     r1, =BUF + 0x40
    mov     r2, #1
    mov     r3, #2
    mov     r4, #3
    mov     r5, #4
    stmia   r1, {r2-r5}
    ldmia   r1, {r6-r9}
    CHECK   r6, 1, "stmia ldmia first"
    CHECK   r9, 4, "stmia ldmia last"
    stmib   r1!, {r2, r3}           @ BUF+0x44, BUF+0x48
    CHECK   r1, BUF + 0x48, "stmib write-back"
    ldr     r0, [r1, #-4]
    CHECK   r0, 1, "stmib first address"
    ldmda   r1, {r6, r7}            @ BUF+0x44, BUF+0x48
    CHECK   r6, 1, "ldmda lower"
    CHECK   r7, 2, "ldmda upper"
    ldmdb   r1!, {r6, r7}           @ BUF+0x40, BUF+0x44
    CHECK   r6, 1, "ldmdb lower"
    CHECK   r7, 1, "ldmdb upper"
    CHECK   r1, BUF + 0x40, "ldmdb write-back"
    stmda   r1!, {r4, r5}           @ BUF+0x3C, BUF+0x40
    CHECK   r1, BUF + 0x38, "stmda write-back"
    ldr     r0, [r1, #8]
    CHECK   r0, 4, "stmda top word"
    mov     r0, sp
    stmfd   sp!, {r2-r5}
    mov     r2, #0
    mov     r5, #0
    ldmfd   sp!, {r6-r9}
    CHECK   r6, 1, "push pop first"
    CHECK   r9, 4, "push pop last"
    CHECKR  sp, r0, "push pop balanced"
    ldr     r2, =BUF + 0x60
    stmia   r2!, {r2, r3}           @ lowest: the old base is stored
    ldr     r0, =BUF + 0x60
    ldr     r0, [r0]
    CHECK   r0, BUF + 0x60, "stm base first in list"
    ldr     r3, =BUF + 0x70
    .word   0xE8A3000C              @ stmia r3!, {r2, r3}: not lowest, stores the final base
    ldr     r0, =BUF + 0x74
    ldr     r0, [r0]
    CHECK   r0, BUF + 0x78, "stm base later in list"
    ldr     r2, =BUF + 0x60
    mov     r4, #0x99
    str     r4, [r2]
    .word   0xE8B2000C              @ ldmia r2!, {r2, r3}: no write-back over a loaded base
    CHECK   r2, 0x99, "ldm base in list"
    ldr     r1, =BUF + 0x80
.Lstm_empty:
    .word   0xE8A10000              @ stmia r1!, {}: stores pc + 12, base + 64
    CHECK   r1, BUF + 0xC0, "stm empty list base"
    ldr     r0, =BUF + 0x80
    ldr     r0, [r0]
    CHECK   r0, .Lstm_empty + 12, "stm empty list stores pc"
    adr     r2, .Lldm_pc_target
    ldr     r1, =BUF + 0x80
    str     r2, [r1, #4]
    mov     r0, #0
    ldmib   r1, {pc}
    mov     r0, #1
.Lldm_pc_target:
    CHECK   r0, 0, "ldm pc"
    POOL

@ ------------------------------------------------ ARM swap
    ldr     r1, =BUF + 0x90
    ldr     r2, =0x12345678
    str     r2, [r1]
    mov     r3, #0x55
    swp     r0, r3, [r1]
    CHECK   r0, 0x12345678, "swp loads"
    ldr     r0, [r1]
    CHECK   r0, 0x55, "swp stores"
    mov     r3, #0xAA
    swpb    r0, r3, [r1]
    CHECK   r0, 0x55, "swpb loads"
    ldr     r0, [r1]
    CHECK   r0, 0xAA, "swpb stores"
    mov     r0, #0x77
    swp     r0, r0, [r1]
    CHECK   r0, 0xAA, "swp same register"
    ldr     r0, [r1]
    CHECK   r0, 0x77, "swp same register stores"

@ ------------------------------------------------ ARM branches and conditions
    mov     r0, #0
    b       .Lb_target
    mov     r0, #1
.Lb_target:
    CHECK   r0, 0, "b"
    bl      .Lsub_lr
.Lbl_return:
    CHECK   r0, .Lbl_return, "bl link register"
    CONDMASK 0
    CHECK   r0, 0x56AA, "conditions with no flags"
    CONDMASK 15
    CHECK   r0, 0x6655, "conditions with all flags"
    CONDMASK 2
    CHECK   r0, 0x55A6, "conditions with carry"
    CONDMASK 8
    CHECK   r0, 0x6A9A, "conditions with negative"
    CONDMASK 9
    CHECK   r0, 0x565A, "conditions with negative and overflow"
    CONDMASK 4
    CHECK   r0, 0x66A9, "conditions with zero"
    b       .Lpsr

.Lsub_lr:
    mov     r0, lr
    bx      lr
    POOL

@ ------------------------------------------------ ARM PSR transfers and banks
.Lpsr:
    SETF    5
    mrs     r0, cpsr
    CHECK   r0, 0x500000DF, "mrs cpsr"
    mov     r8, #0x11
    mov     r0, sp
    msr     cpsr_c, #0xD2           @ IRQ
    mov     r1, sp
    ldr     r2, =0xA000001F
    msr     spsr_fc, r2
    mrs     r3, spsr
    msr     spsr_f, #0x50000000
    mrs     r4, spsr
    msr     cpsr_c, #0xD1           @ FIQ
    mov     r8, #0x88
    msr     cpsr_c, #0xDF           @ System
    CHECK   r1, 0x03007FA0, "msr to irq banks sp"
    CHECKR  sp, r0, "system sp kept"
    CHECK   r3, 0xA000001F, "msr spsr register"
    CHECK   r4, 0x5000001F, "msr spsr flags only"
    CHECK   r8, 0x11, "fiq r8 banked"
    msr     cpsr_c, #0xD1
    mov     r0, r8
    msr     cpsr_c, #0xDF
    CHECK   r0, 0x88, "fiq r8 kept"
    msr     cpsr_fc, #0x000000DF    @ flags cleared, mode kept
    CHECKF  0, "msr cpsr immediate flags and control"

    mov     r0, #0
    swi     0x123456
    CHECK   r0, 0x5A, "swi arm"
    POOL

@ ------------------------------------------------ Thumb
    mov     r6, r10
    adr     r0, .Lthumb + 1
    bx      r0

    .thumb
    .thumb_func
.Lthumb:
@ shifts by immediate
    movs    r1, #1
    lsls    r0, r1, #31
    TCHECKF 8, "thumb lsl immediate flags"
    TCHECK  r0, 0x80000000, "thumb lsl immediate"
    lsrs    r0, r0, #31
    TCHECK  r0, 1, "thumb lsr immediate"
    ldr     r1, =0x80000000
    asrs    r0, r1, #31
    TCHECK  r0, 0xFFFFFFFF, "thumb asr immediate"
    lsrs    r0, r1, #32
    TCHECKF 6, "thumb lsr #32"
    asrs    r0, r1, #32
    TCHECKF 10, "thumb asr #32 flags"
    TCHECK  r0, 0xFFFFFFFF, "thumb asr #32"
@ add and subtract
    movs    r1, #5
    movs    r2, #7
    adds    r0, r1, r2
    TCHECK  r0, 12, "thumb add register"
    subs    r0, r1, r2
    TCHECKF 8, "thumb sub register flags"
    TCHECK  r0, 0xFFFFFFFE, "thumb sub register"
    adds    r0, r1, #7
    TCHECK  r0, 12, "thumb add immediate3"
    subs    r0, r1, #5
    TCHECKF 6, "thumb sub immediate3 flags"
@ move, compare, add, subtract immediate
    movs    r0, #0xFF
    cmp     r0, #0xFF
    TCHECKF 6, "thumb cmp immediate"
    adds    r0, #1
    TCHECK  r0, 0x100, "thumb add immediate8"
    subs    r0, #0x10
    TCHECK  r0, 0xF0, "thumb sub immediate8"
    movs    r0, #0
    TCHECKF 4, "thumb mov immediate zero"
    TPOOL
@ ALU operations
    ldr     r0, =0xF0F0F0F0
    ldr     r1, =0xFF00FF00
    ands    r0, r1
    TCHECK  r0, 0xF000F000, "thumb and"
    ldr     r0, =0xF0F0F0F0
    eors    r0, r1
    TCHECK  r0, 0x0FF00FF0, "thumb eor"
    ldr     r0, =0xF0F0F0F0
    orrs    r0, r1
    TCHECK  r0, 0xFFF0FFF0, "thumb orr"
    ldr     r0, =0xF0F0F0F0
    bics    r0, r1
    TCHECK  r0, 0x00F000F0, "thumb bic"
    mvns    r0, r1
    TCHECK  r0, 0x00FF00FF, "thumb mvn"
    tst     r0, r1
    TCHECKF 4, "thumb tst"
    movs    r0, #1
    movs    r2, #4
    lsls    r0, r2
    TCHECK  r0, 16, "thumb lsl register"
    movs    r2, #3
    lsrs    r0, r2
    TCHECK  r0, 2, "thumb lsr register"
    ldr     r0, =0x80000000
    movs    r2, #4
    asrs    r0, r2
    TCHECK  r0, 0xF8000000, "thumb asr register"
    movs    r0, #3
    movs    r2, #1
    rors    r0, r2
    TCHECKF 10, "thumb ror register flags"
    TCHECK  r0, 0x80000001, "thumb ror register"
    movs    r0, #1
    movs    r2, #33
    lsls    r0, r2
    TCHECKF 4, "thumb lsl register 33"
    TSETC
    movs    r0, #1
    movs    r2, #0
    lsls    r0, r2                  @ by 0: value and C kept
    TCHECKF 2, "thumb lsl register 0 keeps carry"
    TSETC
    movs    r0, #10
    movs    r2, #5
    adcs    r0, r2
    TCHECK  r0, 16, "thumb adc"
    TCLRC
    movs    r0, #10
    movs    r2, #5
    sbcs    r0, r2
    TCHECK  r0, 4, "thumb sbc"
    movs    r2, #5
    negs    r0, r2
    TCHECK  r0, 0xFFFFFFFB, "thumb neg"
    movs    r0, #5
    cmp     r0, r2
    TCHECKF 6, "thumb cmp register"
    ldr     r2, =0xFFFFFFFF
    movs    r0, #1
    cmn     r0, r2
    TCHECKF 6, "thumb cmn"
    movs    r0, #7
    movs    r2, #6
    muls    r0, r2, r0
    TCHECK  r0, 42, "thumb mul"
    TPOOL
@ high registers
    movs    r1, #0x21
    mov     r8, r1
    add     r8, r1
    mov     r0, r8
    TCHECK  r0, 0x42, "thumb high add and mov"
    movs    r0, #0x42
    cmp     r8, r0
    TCHECKF 6, "thumb high cmp"
    movs    r0, #0x10
.Ltpc_add:
    add     r0, pc                  @ pc + 4
    TCHECK  r0, .Ltpc_add + 4 + 0x10, "thumb add pc register"
    .align  2
.Ltpc_adr:
    add     r0, pc, #8              @ word-aligned pc + 4, plus 8
    TCHECK  r0, .Ltpc_adr + 12, "thumb add pc immediate"
    mov     r0, sp
    add     r1, sp, #16
    subs    r1, r1, r0
    TCHECK  r1, 16, "thumb add sp immediate"
    add     sp, #-8
    mov     r1, sp
    subs    r0, r0, r1
    TCHECK  r0, 8, "thumb sub sp"
    add     sp, #8
@ loads and stores
    ldr     r0, .Lt_literal
    TCHECK  r0, 0x13579BDF, "thumb ldr pc-relative"
    ldr     r1, =BUF
    ldr     r2, =0x44332211
    movs    r3, #4
    str     r2, [r1, r3]
    ldr     r0, [r1, r3]
    TCHECK  r0, 0x44332211, "thumb str ldr register offset"
    movs    r3, #5
    ldrb    r0, [r1, r3]
    TCHECK  r0, 0x22, "thumb ldrb register offset"
    movs    r2, #0x99
    strb    r2, [r1, r3]
    ldr     r0, [r1, #4]
    TCHECK  r0, 0x44339911, "thumb strb register offset"
    ldrsb   r0, [r1, r3]
    TCHECK  r0, 0xFFFFFF99, "thumb ldrsb"
    movs    r3, #4
    ldrh    r0, [r1, r3]
    TCHECK  r0, 0x9911, "thumb ldrh register offset"
    ldrsh   r0, [r1, r3]
    TCHECK  r0, 0xFFFF9911, "thumb ldrsh"
    ldr     r2, =0x7654
    strh    r2, [r1, r3]
    ldr     r0, [r1, #4]
    TCHECK  r0, 0x44337654, "thumb strh register offset"
    b       .Lt_after_literal
    .align  2
.Lt_literal:
    .word   0x13579BDF
.Lt_after_literal:
    ldr     r2, =0xA1B2C3D4
    str     r2, [r1, #8]
    ldr     r0, [r1, #8]
    TCHECK  r0, 0xA1B2C3D4, "thumb str ldr immediate offset"
    ldrb    r0, [r1, #9]
    TCHECK  r0, 0xC3, "thumb ldrb immediate offset"
    movs    r2, #0x5E
    strb    r2, [r1, #11]
    ldr     r0, [r1, #8]
    TCHECK  r0, 0x5EB2C3D4, "thumb strb immediate offset"
    ldrh    r0, [r1, #10]
    TCHECK  r0, 0x5EB2, "thumb ldrh immediate offset"
    ldr     r2, =0x1234
    strh    r2, [r1, #8]
    ldr     r0, [r1, #8]
    TCHECK  r0, 0x5EB21234, "thumb strh immediate offset"
    TPOOL
    sub     sp, #8
    ldr     r2, =0x600DF00D
    str     r2, [sp, #4]
    movs    r0, #0
    ldr     r0, [sp, #4]
    add     sp, #8
    TCHECK  r0, 0x600DF00D, "thumb sp-relative"
@ push, pop and multiple transfers
    mov     r3, sp
    movs    r0, #1
    movs    r1, #2
    push    {r0, r1, lr}
    movs    r0, #0
    movs    r1, #0
    pop     {r0, r1}
    pop     {r2}
    TCHECK  r0, 1, "thumb push pop first"
    TCHECK  r1, 2, "thumb push pop second"
    mov     r0, sp
    TCHECKR r0, r3, "thumb push pop balanced"
    bl      .Lt_pop_pc
    TCHECK  r0, 0x77, "thumb pop pc"
    ldr     r1, =BUF + 0x20
    movs    r2, #0xA
    movs    r3, #0xB
    stmia   r1!, {r2, r3}
    ldr     r0, =BUF + 0x28
    TCHECKR r1, r0, "thumb stmia write-back"
    subs    r1, #8
    movs    r2, #0
    movs    r3, #0
    ldmia   r1!, {r2, r3}
    TCHECK  r3, 0xB, "thumb ldmia"
    TCHECKR r1, r0, "thumb ldmia write-back"
@ branches
    movs    r0, #0
    b       .Lt_b_target
    movs    r0, #1
.Lt_b_target:
    TCHECK  r0, 0, "thumb b"
    movs    r0, #1
    cmp     r0, #1
    beq     .Lt_beq
    movs    r0, #2
.Lt_beq:
    TCHECK  r0, 1, "thumb beq taken"
    cmp     r0, #2
    beq     .Lt_beq2
    movs    r0, #3
.Lt_beq2:
    TCHECK  r0, 3, "thumb beq not taken"
    movs    r0, #0
    cmp     r0, #1
    blt     .Lt_blt
    movs    r0, #9
.Lt_blt:
    TCHECK  r0, 0, "thumb blt"
    bl      .Lt_lr
.Lt_bl_return:
    TCHECK  r0, .Lt_bl_return + 1, "thumb bl link register"
    movs    r0, #0
    swi     0x12
    TCHECK  r0, 0x5A, "swi thumb"
    TPOOL
@ back to ARM
    ldr     r0, =.Larm_again
    bx      r0

    .thumb_func
.Lt_lr:
    mov     r0, lr
    bx      lr
    .thumb_func
.Lt_pop_pc:
    push    {lr}
    movs    r0, #0x77
    pop     {pc}

    .thumb_func
tfail:
    mov     r11, r7
    mov     r10, r6
    ldr     r7, =fail
    bx      r7
    TPOOL

    .arm
    .align  2
.Larm_again:
    mov     r10, r6
    .set    checks_before_last, check_no
    CHECK   r10, checks_before_last, "all checks ran"
    ldr     r0, =RESULT
    mov     r1, #0
    str     r1, [r0]
    b       finish

    .global fail
fail:
    ldr     r0, =RESULT
    str     r11, [r0]
finish:
    ldr     r0, =COUNT
    str     r10, [r0]
done:
    b       done

    .global swi_handler
swi_handler:
    mov     r0, #0x5A
    movs    pc, lr
    .ltorg
