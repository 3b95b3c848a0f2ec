@ ARM multiply-accumulate kernel for the interpreter tests: a four-term dot
@ product with MLA, then one each of MUL, UMULL, SMULL, UMLAL, SMLAL and a
@ flag-setting MLAS; the results go to IWRAM 0x03000000:
@   r0 dot product, r1/r2 SMULL then SMLAL, r3 MLAS, r10 MUL, r11/r12 UMULL
@   then UMLAL.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    ldr     r8, =vec_a
    ldr     r9, =vec_b
    mov     r0, #0
    mov     r7, #4
mac:
    ldr     r1, [r8], #4
    ldr     r2, [r9], #4
    mla     r0, r1, r2, r0
    subs    r7, r7, #1
    bne     mac

    ldr     r4, =0x89ABCDEF
    ldr     r5, =0x00012345
    ldr     r6, =0xFFFF8000
    mul     r10, r4, r5             @ multiplier 0x00012345: 3 bytes
    umull   r11, r12, r4, r5        @ unsigned, 3 bytes
    smull   r1, r2, r4, r6          @ signed 0xFFFF8000: 2 bytes
    umlal   r11, r12, r4, r6        @ unsigned 0xFFFF8000: 4 bytes
    smlal   r1, r2, r5, r4          @ signed 0x89ABCDEF: 4 bytes
    mlas    r3, r5, r5, r4          @ 3 bytes
    mov     r7, #0x03000000
    stmia   r7, {r0-r3, r10-r12}
done:
    b       done

    .ltorg
vec_a:
    .word   3, -2, 1000, 7
vec_b:
    .word   5, 0x100, 0x12345, -1
