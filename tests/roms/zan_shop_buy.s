@ A shop list for the shop-buy automation at the USA release's addresses.
@ The list menu (pointer at 0x02029CAC) at 0x02030000 browses four items
@ (ids 40, 41, 12, 60) with the cursor on the third (id 12), none from the
@ party's stock, state 3 (browsed), return state 5; the unit record at
@ 0x02001000 holds items 40, 41, 60 and nothing. Each frame, after VBlank
@ begins, the program bumps the list's liveness byte and calls, in this
@ order, Thumb stand-ins at the game's routines: the shop task (0x08132444,
@ does nothing); when the list state is then 11 (the purchase
@ confirmation) it answers 12 (confirmed), as the player would; the
@ confirmation code (its call of the cancelled routine 0x080197C0 returns
@ to 0x08133A26), which keeps the routine's result in 0x02020010 and counts
@ the zero results in 0x02020014 (the stand-in itself returns 1); and the
@ shop tail (0x081300E0) with r1 = 0x77, which counts its own runs in
@ 0x02020000. The tail's two replacement routines count their runs in
@ 0x02020004 (0x0813A6B0) and 0x02020008 (0x08131EF4, keeping r1 in
@ 0x0202000C). The frame count is the word at 0x03000000; after 8
@ frames the program parks.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    adr     r0, main + 1
    bx      r0
    .pool

    .thumb
    .syntax unified
    .align  2
    .thumb_func
main:
    ldr     r0, =0x02029CAC
    ldr     r4, =0x02030000         @ the list menu
    str     r4, [r0]
    ldr     r5, =0x49A
    movs    r0, #4                  @ four entries
    strb    r0, [r4, r5]
    ldr     r5, =0x1F0
    movs    r0, #2                  @ cursor row 2, top row 0, list 0
    strb    r0, [r4, r5]
    ldr     r5, =0x208
    adds    r5, r4, r5
    movs    r0, #40
    strb    r0, [r5]
    movs    r0, #41
    strb    r0, [r5, #1]
    movs    r0, #12
    strb    r0, [r5, #2]
    movs    r0, #60
    strb    r0, [r5, #3]
    ldr     r5, =0x2AC
    adds    r5, r4, r5
    movs    r0, #0xFF               @ no stock entry
    strb    r0, [r5]
    strb    r0, [r5, #1]
    strb    r0, [r5, #2]
    strb    r0, [r5, #3]
    ldr     r5, =0x49C
    movs    r0, #3
    strb    r0, [r4, r5]
    adds    r5, #1
    movs    r0, #5
    strb    r0, [r4, r5]
    ldr     r5, =0x02001060         @ the unit's equipment
    movs    r0, #40
    strb    r0, [r5]
    movs    r0, #41
    strb    r0, [r5, #1]
    movs    r0, #60
    strb    r0, [r5, #2]

    ldr     r0, =0x04000000         @ mode 0, no layers
    movs    r1, #0
    strh    r1, [r0]
frame:
    ldr     r6, =0x04000006         @ VCOUNT
2:  ldrh    r0, [r6]
    cmp     r0, #160
    bne     2b
3:  ldrh    r0, [r6]
    cmp     r0, #160
    beq     3b
    ldr     r4, =0x02030000
    ldr     r5, =0x49B              @ liveness
    ldrb    r0, [r4, r5]
    adds    r0, #1
    strb    r0, [r4, r5]
    bl      shop_task
    ldr     r4, =0x02030000
    ldr     r5, =0x49C
    ldrb    r0, [r4, r5]
    cmp     r0, #11
    bne     4f
    movs    r0, #12
    strb    r0, [r4, r5]
4:  bl      confirm_code
    movs    r1, #0x77
    bl      shop_tail
    ldr     r0, =0x03000000
    ldr     r1, [r0]
    adds    r1, #1
    str     r1, [r0]
    cmp     r1, #8
    blt     frame
park:
    b       park
    .pool
main_end:

    .org    0x197C0
    .thumb_func
cancelled:
    movs    r0, #1
    bx      lr
cancelled_end:

    .org    0x1300E0
    .thumb_func
shop_tail:
    ldr     r2, =0x02020000
    ldr     r3, [r2]
    adds    r3, #1
    str     r3, [r2]
    bx      lr
    .pool
shop_tail_end:

    .org    0x131EF4
    .thumb_func
tail_second:
    ldr     r2, =0x02020000
    ldr     r3, [r2, #8]
    adds    r3, #1
    str     r3, [r2, #8]
    str     r1, [r2, #12]
    bx      lr
    .pool
tail_second_end:

    .org    0x132444
    .thumb_func
shop_task:
    bx      lr
shop_task_end:

    .org    0x133A20
    .thumb_func
confirm_code:
    push    {lr}
    bl      cancelled               @ returns to 0x08133A26
    ldr     r1, =0x02020010
    str     r0, [r1]
    cmp     r0, #0
    bne     5f
    ldr     r2, [r1, #4]
    adds    r2, #1
    str     r2, [r1, #4]
5:  pop     {r0}
    bx      r0
    .pool
confirm_code_end:

    .org    0x13A6B0
    .thumb_func
tail_first:
    ldr     r2, =0x02020000
    ldr     r3, [r2, #4]
    adds    r3, #1
    str     r3, [r2, #4]
    bx      lr
    .pool
tail_first_end:
