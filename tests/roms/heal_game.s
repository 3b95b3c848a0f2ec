@ A game loop whose generated code covers only `main`: the three workers it
@ calls once a frame (ARM and Thumb) are missed by the generated table, so
@ they run through the interpreter bridge until self-heal installs them.
@ After 8192 frames (enough for the compiles of several rounds of misses,
@ even on a busy machine while the bridge runs fast) it stores into SRAM:
@ bytes 0-3 the checksum, 4-7 the frame count, then parks. For frame f
@ (0..8191):
@   c += sum of the 8 words at `data`
@   c ^= mix(f, 3)   mix(a, b) = ((a * b) ^ (a << 3)) + (1 if negative else 2)
@   c += fill(0x02000000, 16, f)   = 7 + 16 * f (stores 16 halfwords f)
    .include "header.inc"
    GBA_HEADER
    .arm
    .global main
main:
    ldr     sp, =0x03007F00
    mov     r9, #0
    mov     r10, #0
    ldr     r8, =0x04000006
frame:
1:  ldrh    r0, [r8]
    cmp     r0, #160
    bne     1b
    ldr     r0, =data
    mov     r1, #8
    bl      work_sum
    add     r9, r9, r0
    mov     r0, r10
    mov     r1, #3
    bl      work_mix
    eor     r9, r9, r0
    ldr     r0, =0x02000000
    mov     r1, #16
    mov     r2, r10
    ldr     r3, =work_fill + 1
    mov     lr, pc
    bx      r3
    add     r9, r9, r0
2:  ldrh    r0, [r8]
    cmp     r0, #160
    beq     2b
    add     r10, r10, #1
    cmp     r10, #8192
    bne     frame
    ldr     r4, =0x0E000000
    mov     r0, r9
    mov     r5, #4
3:  strb    r0, [r4], #1
    mov     r0, r0, lsr #8
    subs    r5, r5, #1
    bne     3b
    mov     r0, r10
    mov     r5, #4
4:  strb    r0, [r4], #1
    mov     r0, r0, lsr #8
    subs    r5, r5, #1
    bne     4b
5:  ldrh    r0, [r8]
    b       5b
    .pool
    .global main_end
main_end:

    .global work_sum
work_sum:
    mov     r2, #0
6:  ldr     r3, [r0], #4
    add     r2, r2, r3
    subs    r1, r1, #1
    bne     6b
    mov     r0, r2
    bx      lr

    .global work_mix
work_mix:
    mul     r2, r0, r1
    eors    r3, r2, r0, lsl #3
    movmi   r0, #1
    movpl   r0, #2
    add     r0, r0, r3
    bx      lr

    .thumb
    .global work_fill
    .thumb_func
work_fill:
    mov     r3, #7
7:  strh    r2, [r0]
    add     r0, #2
    add     r3, r3, r2
    sub     r1, #1
    bne     7b
    mov     r0, r3
    bx      lr

    .align  2
data:
    .word   1, 2, 3, 5, 8, 13, 21, 0x80000000
    .balign 4
    .ascii  "SRAM_V113"
    .balign 4
    .space  16
