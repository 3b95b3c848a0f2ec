@ A cutscene script and a stand-in for the game's script-step routine at the
@ USA release's address, for the staging hooks. `begin` sets the map number
@ to 16 and points the thread context at the script (placed where the USA
@ release keeps map 16's); `walk` calls the step routine r0 times, or until
@ the script ends, and returns. The step routine logs each (script base,
@ step) it is given, then advances the step by the length of the command
@ there; command 0x02 in the game's script ends it. main parks at once:
@ the tests call begin and walk (listed in zan_cutscene_script.seeds.toml).
    .include "header.inc"
    GBA_HEADER
    .syntax unified
    .arm
    .global main
main:
    b       done
    .global done
done:
    b       done

    .equ    CONTEXT, 0x02030000     @ +0 u16 step, +4 u8 ended, +16 u32 base
    .equ    TRACE_COUNT, 0x02030100
    .equ    TRACE, 0x02031000       @ 8 bytes an entry: base, step
    .equ    MAP_NUMBER, 0x02029D40
    .equ    SCRIPT, 0x08774B75

    .global begin
    .type   begin, %function
begin:
    ldr     r0, =MAP_NUMBER
    mov     r1, #16
    strh    r1, [r0]
    ldr     r0, =CONTEXT
    mov     r1, #0
    strh    r1, [r0]
    strb    r1, [r0, #4]
    ldr     r2, =SCRIPT
    str     r2, [r0, #16]
    ldr     r0, =TRACE_COUNT
    str     r1, [r0]
    bx      lr
    .ltorg
    .global begin_end
begin_end:

    .global walk
    .type   walk, %function
walk:
    push    {r4, r5, lr}
    mov     r4, r0
1:  ldr     r5, =CONTEXT
    ldrb    r0, [r5, #4]
    cmp     r0, #0
    bne     2f
    cmp     r4, #0
    beq     2f
    mov     r0, r5
    ldr     r3, =step + 1
    mov     lr, pc
    bx      r3
    sub     r4, r4, #1
    b       1b
2:  pop     {r4, r5, lr}
    bx      lr
    .ltorg
    .global walk_end
walk_end:

    .thumb
    .org    0x11A248
    .global step
    .thumb_func
step:
    push    {r4, r5, r6}
    ldrh    r1, [r0]
    ldr     r2, [r0, #16]
    ldr     r5, =TRACE_COUNT
    ldr     r6, [r5]
    adds    r3, r6, #1
    str     r3, [r5]
    lsls    r6, r6, #3
    ldr     r5, =TRACE
    adds    r5, r5, r6
    str     r2, [r5]
    str     r1, [r5, #4]
    adds    r3, r2, r1
    ldrb    r4, [r3]
    cmp     r4, #2
    bne     3f
    movs    r4, #1
    strb    r4, [r0, #4]
    b       4f
3:  ldr     r5, =lengths
    ldrb    r5, [r5, r4]
    adds    r1, r1, r5
    strh    r1, [r0]
4:  pop     {r4, r5, r6}
    bx      lr
    .ltorg
    .global step_end
step_end:

@ Command lengths, by command byte: 1 unless listed.
lengths:
    .fill   6, 1, 1
    .byte   5                       @ 0x06 make actor
    .fill   9, 1, 1
    .byte   5                       @ 0x10 move
    .fill   4, 1, 1
    .byte   4, 1, 4                 @ 0x15, 0x16, 0x17
    .fill   2, 1, 1
    .byte   3                       @ 0x1A
    .fill   7, 1, 1
    .byte   4                       @ 0x22
    .fill   45, 1, 1
    .byte   2                       @ 0x50 wait
    .fill   28, 1, 1
    .byte   3                       @ 0x6D
    .fill   146, 1, 1

@ Map 16's script: fillers (0x01) around the commands the staging checks.
    .org    0x774B75
script:
    .fill   73, 1, 0x01
    .byte   0x6D, 0x1B, 0x00                @ step 73
    .fill   27, 1, 0x01
    .byte   0x06, 0x07, 0x0C, 0x02, 0x0A    @ step 103
    .byte   0x1A, 0x02, 0x00                @ step 108
    .byte   0x22, 0x00, 0x00, 0x00          @ step 111
    .byte   0x15, 0x4C, 0x1C, 0x82          @ step 115
    .fill   14, 1, 0x01
    .byte   0x17, 0x07, 0x04, 0x05          @ step 133
    .fill   20, 1, 0x01
    .byte   0x50, 0x20, 0x1A, 0x02, 0x03    @ step 157
    .byte   0x02                            @ step 162: the end
    .align  2
