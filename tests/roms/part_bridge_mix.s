@ Code of the bridge_mix programs (the same image under two names, so that
@ the tests can generate native code for all of its functions or for only
@ some): ARM and Thumb functions that call each other and leave their
@ results in registers and IWRAM; the program ends in `b .` at `done`.
@
@   0x03000000..0x0300001C  fill: 0x11111111 * (1..8)
@   0x03000020              sum: the eight words added (0x11111111 * 36 cut to
@                           32 bits, 0x66666664)
@   0x03000024              tmix: the sum * 3 + 7 (0x33333333)
@   0x03000028              tleaf: 40 + 2
    .syntax unified
    .arm
    .global main
main:
    ldr     r5, =0x03000000
    mov     r4, #8
    bl      fill
    bl      sum
    str     r0, [r5, #0x20]
    adr     r1, thumb_part + 1
    bx      r1
main_end:

fill:
    ldr     r2, =0x11111111
    mov     r3, r2
    mov     r1, r5
1:  str     r3, [r1], #4
    add     r3, r3, r2
    subs    r4, r4, #1
    bne     1b
    bx      lr
fill_end:

sum:
    mov     r0, #0
    mov     r1, r5
    mov     r2, #8
1:  ldr     r3, [r1], #4
    add     r0, r0, r3
    subs    r2, r2, #1
    bne     1b
    bx      lr
sum_end:
    .ltorg

    .thumb
    .thumb_func
thumb_part:
    push    {r0, lr}
    bl      tmix
    str     r0, [r5, #0x24]
    pop     {r0, r1}
    ldr     r3, =done
    bx      r3
thumb_part_end:

    .thumb_func
tmix:
    push    {lr}
    movs    r1, #3
    muls    r0, r1
    adds    r0, #7
    movs    r1, #40
    movs    r2, #2
    bl      tleaf
    str     r1, [r5, #0x28]
    pop     {r1}
    bx      r1
tmix_end:

    .thumb_func
tleaf:
    adds    r1, r1, r2
    bx      lr
tleaf_end:
    .ltorg

    .arm
    .global done
done:
    b       done
