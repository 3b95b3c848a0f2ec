@ Function-finder fixture: every way the finder reaches code. An ARM switch
@ through LDRLS pc (its table right after the branch to its default), a
@ Thumb switch ending in MOV pc, an unbounded table ending in BX, a bounded
@ table whose jump is a BX veneer reached by BL, BL pairs and their return
@ addresses, a mode switch through BX with LR set, a return through
@ PUSH/POP of a known LR, a code pointer that only a literal pool holds, an
@ idle polling loop on VCOUNT, and a decoy that only a literal names and
@ that branches into a jump table (a guess the finder must abandon).
@ Results: 0x03000000 = 12 (ARM switch case 2), 0x03000004 = the Thumb
@ sum 33 + 1 + 22 + 5 + 9 = 70, 0x03000008 = 0x600D when the run is done.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x03000000
    mov     r0, #2
    bl      arm_switch
    str     r0, [r4, #0]
    ldr     r0, =thumb_main + 1
    mov     lr, pc
    bx      r0
    .type   back_in_arm, %function
back_in_arm:
    str     r0, [r4, #4]
    ldr     r1, =0x600D
    str     r1, [r4, #8]
spin:
    b       spin
    .pool

    .type   arm_switch, %function
arm_switch:
    cmp     r0, #3
    ldrls   pc, [pc, r0, lsl #2]
    .type   arm_default, %function
arm_default:
    b       arm_default_body
    .word   arm_case0, arm_case1, arm_case2, arm_case3
arm_case0:
    mov     r0, #10
    bx      lr
arm_case1:
    mov     r0, #11
    bx      lr
arm_case2:
    mov     r0, #12
    bx      lr
arm_case3:
    mov     r0, #13
    bx      lr
    .type   arm_default_body, %function
arm_default_body:
    mov     r0, #0
    bx      lr

    .thumb
    .thumb_func
    .type   thumb_main, %function
thumb_main:
    push    {r4, r5, lr}
    movs    r0, #3
    bl      thumb_switch
    adds    r4, r0, #0
    movs    r0, #1
    bl      bx_switch
    adds    r4, r4, r0
    movs    r0, #2
    bl      veneer_switch
    adds    r4, r4, r0
    bl      push_pop_return
    adds    r4, r4, r0
    bl      poll_vcount
    ldr     r1, =lit_target + 1
    ldr     r2, =probe_decoy + 1
    bl      call_r1
    adds    r4, r4, r0
    adds    r0, r4, #0
    pop     {r4, r5}
    pop     {r1}
    bx      r1
    .pool

@ Thumb switch: CMP, BHI, LSL, LDR =table, ADD, LDR, MOV pc.
    .thumb_func
    .type   thumb_switch, %function
thumb_switch:
    cmp     r0, #4
    bhi     ts_default
    lsls    r0, r0, #2
    ldr     r1, =ts_table
    adds    r1, r1, r0
    ldr     r1, [r1]
    mov     pc, r1
    .thumb_func
    .type   ts_default, %function
ts_default:
    movs    r0, #0
    bx      lr
    .pool
    .align  2
ts_table:
    .word   ts_case0 + 1, ts_case1 + 1, ts_case2 + 1, ts_case3 + 1, ts_case4 + 1
    .thumb_func
    .type   ts_case0, %function
ts_case0:
    movs    r0, #30
    bx      lr
    .thumb_func
    .type   ts_case1, %function
ts_case1:
    movs    r0, #31
    bx      lr
    .thumb_func
    .type   ts_case2, %function
ts_case2:
    movs    r0, #32
    bx      lr
    .thumb_func
    .type   ts_case3, %function
ts_case3:
    movs    r0, #33
    bx      lr
    .thumb_func
    .type   ts_case4, %function
ts_case4:
    movs    r0, #34
    bx      lr

@ Unbounded table of Thumb pointers, jumped through with BX; a zero word ends it.
    .thumb_func
    .type   bx_switch, %function
bx_switch:
    lsls    r0, r0, #2
    ldr     r1, =bx_table
    adds    r1, r1, r0
    ldr     r1, [r1]
    bx      r1
    .pool
    .align  2
bx_table:
    .word   bx_case0 + 1, bx_case1 + 1, bx_case2 + 1, 0
    .thumb_func
    .type   bx_case0, %function
bx_case0:
    movs    r0, #0
    bx      lr
    .thumb_func
    .type   bx_case1, %function
bx_case1:
    movs    r0, #1
    bx      lr
    .thumb_func
    .type   bx_case2, %function
bx_case2:
    movs    r0, #2
    bx      lr

@ Named only by a literal, never run: a guess that branches into a jump
@ table, so the finder drops it. (A plain label, not a function symbol.)
probe_decoy:
    movs    r0, #1
    beq     bx_table
    movs    r0, #2
    movs    r0, #3
    movs    r0, #4
    bx      lr

@ Bounded table whose jump is the BX of a veneer that a BL calls.
    .thumb_func
    .type   veneer_switch, %function
veneer_switch:
    push    {lr}
    cmp     r0, #2
    bhi     vs_default
    lsls    r0, r0, #2
    ldr     r2, =vs_table
    adds    r2, r2, r0
    ldr     r2, [r2]
    bl      bx_r2_veneer
    pop     {r1}
    bx      r1
    .thumb_func
    .type   vs_default, %function
vs_default:
    movs    r0, #0
    pop     {r1}
    bx      r1
    .thumb_func
    .type   bx_r2_veneer, %function
bx_r2_veneer:
    bx      r2
    .pool
    .align  2
vs_table:
    .word   vs_case0 + 1, vs_case1 + 1, vs_case2 + 1
    .thumb_func
    .type   vs_case0, %function
vs_case0:
    movs    r0, #20
    bx      lr
    .thumb_func
    .type   vs_case1, %function
vs_case1:
    movs    r0, #21
    bx      lr
    .thumb_func
    .type   vs_case2, %function
vs_case2:
    movs    r0, #22
    bx      lr

@ POP {r0, pc} returns through the LR value pushed with r0.
    .thumb_func
    .type   push_pop_return, %function
push_pop_return:
    mov     r3, lr
    ldr     r1, =ppr_resume + 1
    mov     lr, r1
    push    {r0, lr}
    movs    r0, #7
    pop     {r0, pc}
    .thumb_func
    .type   ppr_resume, %function
ppr_resume:
    movs    r0, #5
    bx      r3
    .pool

@ Idle polling loop: waits for the first line of VBlank.
    .thumb_func
    .type   poll_vcount, %function
poll_vcount:
    ldr     r1, =0x04000006
1:  ldrh    r0, [r1]
    cmp     r0, #160
    bne     1b
    bx      lr
    .pool

    .thumb_func
    .type   call_r1, %function
call_r1:
    bx      r1

@ Reached only through the code pointer in thumb_main's literal pool.
    .thumb_func
    .type   lit_target, %function
lit_target:
    movs    r0, #9
    bx      lr
