@ A stand-in for the game's OBJ cull routine: its accepted x and y range
@ come from four Thumb ALU immediates at the addresses the USA release uses
@ (x + 32 >= 0, (x + 32) / 2 <= 152, y + 16 >= 0, y <= 192). main runs it
@ over the (x, y) pairs of `cases` and stores each answer (1 accepted,
@ 0 culled) as a byte from 0x02000000 on, then parks at `done`. The
@ functions are listed for the generator in obj_cull.functions.
    .include "header.inc"
    GBA_HEADER
    .syntax unified
    .arm
    .global main
main:
    ldr     r4, =cases
    ldr     r5, =0x02000000
    mov     r6, #(cases_end - cases) / 4
1:  ldrsh   r0, [r4], #2
    ldrsh   r1, [r4], #2
    ldr     r3, =cull + 1
    mov     lr, pc
    bx      r3
    strb    r0, [r5], #1
    subs    r6, r6, #1
    bne     1b
    b       done
    .ltorg
main_end:

    .global done
done:
    b       done

    .align 2
    .global cases
cases:
    @ the console's own range
    .hword  -32, 0, -33, 0, 273, 0, 274, 0, 0, -16, 0, -17, 0, 192, 0, 193
    @ widened by margins of 120, 120, 60, 60
    .hword  -152, 0, -153, 0, 393, 0, 394, 0, 0, -76, 0, -77, 0, 252, 0, 253
cases_end:

    .thumb
    .org    0x76870
    .global cull
    .thumb_func
cull:
    movs    r2, r0
    nop
    adds    r2, #32         @ 0x08076874: X0
    lsrs    r2, r2, #1
    cmp     r2, #152        @ 0x08076878: X1
    bhi     reject
    movs    r3, r1
    nop
    nop
    nop
    adds    r3, #16         @ 0x08076884: Y0
    bmi     reject
    nop
    nop
    cmp     r1, #192        @ 0x0807688C: Y1
    bgt     reject
    movs    r0, #1
    bx      lr
reject:
    movs    r0, #0
    bx      lr
cull_end:
