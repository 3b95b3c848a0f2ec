@ Branch-only guest code for the generated-code tests: a forward jump inside
@ a function, calls that return to the next instruction, a callee that the
@ tests make yield inside, a call of the next instruction, a polling loop
@ back to its own entry, and a Thumb BL pair, a conditional branch back to
@ the entry and a branch to itself; a counted loop, and a return through a
@ copy of the return address kept in r12 across a call. Words with condition NV stand in for
@ instructions that do nothing. The functions are listed for the generator
@ in codegen_branches.functions.
    .include "header.inc"
    GBA_HEADER
    .arm
    .global arm_main
arm_main:
    b       1f              @ forward inside the function: leaves by dispatch
1:  bl      arm_leaf        @ returns natively to the next instruction
    bl      arm_yielder     @ the tests yield inside this one
    bl      2f              @ call of the next instruction: only sets r14
2:  b       arm_loop        @ jump to a known entry, by name
arm_main_end:

arm_leaf:
    .word   0xF1A00000      @ movnv r0, r0
    bx      lr
arm_leaf_end:

arm_yielder:
    .word   0xF1A00000
    .word   0xF1A00000
    bx      lr
arm_yielder_end:

arm_loop:
    .word   0xF1A00000      @ the loop stores nothing and calls nothing
    b       arm_loop
arm_loop_end:

arm_outer:
    bl      arm_saver
    b       arm_outer       @ backward to the entry after a call: no idle call
arm_outer_end:

arm_saver:
    mov     r12, lr         @ keeps the return address across a call
    bl      arm_counter
    bx      r12             @ a return through the copy: native when pending
arm_saver_end:

arm_counter:
    mov     r0, #5
1:  subs    r0, r0, #1      @ the loop stores nothing and calls nothing
    bne     1b
    bx      lr
arm_counter_end:

    .thumb
    .global thumb_main
thumb_main:
    bl      thumb_leaf
    beq     thumb_main      @ loops while Z is set
    b       thumb_spin
thumb_main_end:
thumb_leaf:
    bx      lr
thumb_leaf_end:
thumb_spin:
    b       thumb_spin
thumb_spin_end:
