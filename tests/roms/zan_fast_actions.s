@ Routines at the addresses faster actions watch. The cartridge entry goes
@ on to held_test when r0 is 1, else to quick_test; each parks at `done`: held_test calls "cell pass A" (0x0802411C), which
@ spins r0 times and calls "tile redraw" (0x08024CA0), another held
@ routine; quick_test enters the two watched routines with r0 = 0x0202A5B0
@ and then runs the enemy-decision and walking steps, whose call of `bump`
@ adds one to the words at 0x0203F000 and 0x0203F004.
    .include "header.inc"
    GBA_HEADER

.macro CALL target
    ldr     r12, =\target + 1
    mov     lr, pc
    bx      r12
.endm

    .arm
    .global main
main:
    cmp     r0, #1
    beq     held_test
    b       quick_test

    .global held_test
held_test:              @ r0: spins of cell pass A
    ldr     sp, =0x03007E00
    CALL    held_call
    b       done
    .global held_test_end
held_test_end:
    .ltorg

    .global quick_test
quick_test:
    ldr     sp, =0x03007E00
    ldr     r0, =0x0202A5B0
    CALL    watch_call
    ldr     r7, =0x0203F000
    CALL    quick_enemy_step
    ldr     r7, =0x0203F004
    CALL    walk_step
    .global done
done:
    b       done
    .ltorg

    .thumb
    .align  2
    .global held_call
    .thumb_func
held_call:
    push    {lr}
    bl      cell_pass_a
    bl      after_hold
    pop     {r1}
    bx      r1
    .global held_call_end
held_call_end:

    .global after_hold
    .thumb_func
after_hold:
    bx      lr
    .global after_hold_end
after_hold_end:

    .global watch_call
    .thumb_func
watch_call:
    push    {lr}
    mov     r4, r0
    bl      enemy_watch
    mov     r0, r4
    bl      walk_watch
    pop     {r1}
    bx      r1
    .global watch_call_end
watch_call_end:

    .global bump
    .thumb_func
bump:
    ldr     r1, [r7]
    add     r1, #1
    str     r1, [r7]
    bx      lr
    .global bump_end
bump_end:

    .org    0x2411C
    .global cell_pass_a
    .thumb_func
cell_pass_a:
    push    {lr}
1:  sub     r0, #1
    bne     1b
    mov     r0, #200
    bl      tile_redraw
    pop     {pc}
    .global cell_pass_a_end
cell_pass_a_end:

    .org    0x24CA0
    .global tile_redraw
    .thumb_func
tile_redraw:
1:  sub     r0, #1
    bne     1b
    bx      lr
    .global tile_redraw_end
tile_redraw_end:

    .org    0x65B20
    .global walk_watch
    .thumb_func
walk_watch:
    bx      lr
    .global walk_watch_end
walk_watch_end:

    .org    0x6AA44
    .global enemy_watch
    .thumb_func
enemy_watch:
    bx      lr
    .global enemy_watch_end
enemy_watch_end:

@ The repeated calls: the call before each hook PC is the one repeated.
    .org    0x6B79A
    .global quick_enemy_step
    .thumb_func
quick_enemy_step:
    mov     r6, lr
    bl      bump        @ 0x0806B79C
    nop
    .global quick_enemy_hooked
quick_enemy_hooked:     @ 0x0806B7A2
    bx      r6
    .global quick_enemy_end
quick_enemy_end:

    .org    0x6B7AA
    .global walk_step
    .thumb_func
walk_step:
    mov     r6, lr
    bl      bump        @ 0x0806B7AC
    nop
    .global walk_hooked
walk_hooked:            @ 0x0806B7B2
    bx      r6
    .global walk_end
walk_end:
