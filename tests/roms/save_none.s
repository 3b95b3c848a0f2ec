@ sources: part_result_text.s
@ A cartridge with no save memory (it carries no save library id): nothing
@ drives the 8-bit save bus at 0x0E000000-0x0FFFFFFF and it reads all ones,
@ the byte 0xFF repeated in a halfword or a word; stores change nothing. The
@ outcome is shown with part_result_text.s.
@ Checks: 1 a byte at 0x0E000000; 2 a halfword at 0x0E001236; 3 a word at
@ 0x0FFFFFFC; 4 a byte still reads 0xFF after a store of 0 there.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r4, #0x0E000000

    mov     r1, #1
    ldrb    r0, [r4]
    cmp     r0, #0xFF
    bne     failed

    mov     r1, #2
    ldr     r3, =0x1236
    ldrh    r0, [r4, r3]
    ldr     r2, =0xFFFF
    cmp     r0, r2
    bne     failed

    mov     r1, #3
    ldr     r3, =0x0FFFFFFC
    ldr     r0, [r3]
    cmn     r0, #1
    bne     failed

    mov     r1, #4
    mov     r0, #0
    strb    r0, [r4, #0x10]
    ldrb    r0, [r4, #0x10]
    cmp     r0, #0xFF
    bne     failed

    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    bl      show_result
done:
    b       done
    .pool
