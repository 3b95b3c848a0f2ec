@ Calls every high-level BIOS service through SWI, once from ARM code and
@ once from Thumb code, from the same list of calls. Each call record gives
@ r0-r3, the SWI number and a flag (bit 0: r1 is an offset into the run's
@ output area). After each call r0-r3 are stored to the run's result area
@ (16 bytes per call). ARM run: output 0x02000000, results 0x02008000;
@ Thumb run: output 0x02001000, results 0x02009000. Then 0x600D is stored
@ at 0x02007FFC and the program parks.
    .syntax unified
    .include "header.inc"
    GBA_HEADER

    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =calls
    ldr     r5, =call_count
    ldr     r5, [r5]
    ldr     r6, =0x02000000
    ldr     r7, =0x02008000
    bl      arm_run
    ldr     r4, =calls
    ldr     r5, =call_count
    ldr     r5, [r5]
    ldr     r6, =0x02001000
    ldr     r7, =0x02009000
    ldr     r0, =thumb_run
    mov     lr, pc
    bx      r0
    ldr     r0, =0x02007FFC
    ldr     r1, =0x600D
    str     r1, [r0]
park:
    b       park
    .pool

@ r4 calls, r5 count, r6 output base, r7 results.
arm_run:
    push    {r4-r11, lr}
1:  ldmia   r4!, {r0-r3, r8, r9}
    tst     r9, #1
    addne   r1, r1, r6
    adr     r10, arm_stubs
    add     r10, r10, r8, lsl #3
    mov     lr, pc
    bx      r10
    stmia   r7!, {r0-r3}
    subs    r5, r5, #1
    bne     1b
    pop     {r4-r11, lr}
    bx      lr

@ Two words per SWI number: swi n; bx lr.
arm_stubs:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    swi     \n << 16
    bx      lr
    .endr

    .thumb
    .thumb_func
thumb_run:
    push    {r4-r7, lr}
1:  ldr     r3, [r4, #16]
    lsls    r3, r3, #2
    ldr     r2, =thumb_stubs + 1
    adds    r3, r3, r2
    mov     r12, r3
    ldr     r3, [r4, #20]
    ldr     r1, [r4, #4]
    lsls    r3, r3, #31
    beq     2f
    adds    r1, r1, r6
2:  ldr     r0, [r4, #0]
    ldr     r2, [r4, #8]
    ldr     r3, [r4, #12]
    bl      call_r12
    stmia   r7!, {r0-r3}
    adds    r4, r4, #24
    subs    r5, r5, #1
    bne     1b
    pop     {r4-r7}
    pop     {r0}
    bx      r0
call_r12:
    bx      r12
    .pool

@ Two halfwords per SWI number: swi n; bx lr.
    .align  2
thumb_stubs:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    swi     \n
    bx      lr
    .endr

    .arm
    .align  2
call_count:
    .word   (calls_end - calls) / 24

@ r0, r1, r2, r3, SWI number, flags
calls:
    .word   100, 7, 0x22, 0x33, 6, 0
    .word   7, -100, 0x22, 0x33, 7, 0
    .word   1000000, 0x11, 0x22, 0x33, 8, 0
    .word   0x4000, 0x11, 0x22, 0x33, 9, 0
    .word   1, 1, 0x22, 0, 10, 0
    .word   pattern, 0x100, 4, 0, 11, 1
    .word   pattern, 0x120, 8 | (1 << 24), 0, 12, 1
    .word   0, 0, 0x22, 0, 13, 0
    .word   bg_source, 0x140, 1, 0, 14, 1
    .word   obj_source, 0x160, 1, 2, 15, 1
    .word   unpack_source, 0x170, unpack_params, 0, 16, 1
    .word   lz_source, 0x180, 0, 0x33, 17, 1
    .word   lz_source, 0x190, 0, 0x33, 18, 1
    .word   huff_source, 0x1A0, 0, 0, 19, 1
    .word   rl_source, 0x1B0, 0, 0, 20, 1
    .word   rl_source, 0x1C0, 0, 0, 21, 1
    .word   diff_source, 0x1D0, 0, 0, 22, 1
    .word   diff_source, 0x1D8, 0, 0, 23, 1
    .word   diff16_source, 0x1E0, 0, 0, 24, 1
    .word   1, 0, 0, 0, 25, 0
    .word   midi_header, 168, 0, 0, 31, 0
calls_end:

pattern:
    .word   0x44332211, 0x88776655, 0xCCBBAA99, 0x00FFEEDD
bg_source:      @ bg point (100, 50), screen point (10, 20), scale 2, quarter turn
    .word   100 << 8, 50 << 8
    .hword  10, 20, 0x200, 0x200, 0x4000, 0
obj_source:     @ scale 1, quarter turn
    .hword  0x100, 0x100, 0x4000, 0
unpack_source:
    .byte   0x05, 0, 0, 0
unpack_params:  @ 1 byte, 1-bit to 4-bit units, offset 1 with the zero-data flag
    .hword  1
    .byte   1, 4
    .word   0x80000001
lz_source:      @ size 6: literal 0x41, then displacement 0 length 5
    .byte   0x10, 6, 0, 0, 0x40, 0x41, 0x20, 0x00
huff_source:    @ width 4, size 4, a two-leaf tree (0x3 and 0xA)
    .byte   0x24, 4, 0, 0, 1, 0xC0, 0x03, 0x0A
    .word   0xA5000000
rl_source:      @ size 5: a run of five 0x7A
    .byte   0x30, 5, 0, 0, 0x82, 0x7A, 0, 0
diff_source:    @ size 4: 1, +1, +1, -2
    .byte   0x81, 4, 0, 0, 1, 1, 1, 0xFE
diff16_source:  @ size 6: 1, +0x10, -1
    .byte   0x82, 6, 0, 0
    .hword  1, 0x10, 0xFFFF, 0
midi_header:
    .word   0, 0x01000000
