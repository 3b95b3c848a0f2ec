@ One frame's work of a game that polls its keys: the cartridge entry calls
@ `key_store`, which reads KEYINPUT and stores it as a halfword into BG0's
@ screen block (BG0CNT 0x0800: VRAM 0x06004000) at entry r0, then calls
@ `leaf` once and parks at `done`.
    .include "header.inc"
    GBA_HEADER

    .arm
    .global main
main:
    ldr     sp, =0x03007E00
    ldr     r12, =key_store + 1
    mov     lr, pc
    bx      r12
    .global done
done:
    b       done
    .global main_end
main_end:
    .ltorg

    .thumb
    .align  2
    .global key_store
    .thumb_func
key_store:
    push    {lr}
    ldr     r1, =0x04000130
    ldrh    r2, [r1]
    ldr     r3, =0x06004000
    lsl     r0, r0, #1
    strh    r2, [r3, r0]
    bl      leaf
    pop     {r1}
    bx      r1
    .global key_store_end
key_store_end:
    .align  2
    .ltorg

    .global leaf
    .thumb_func
leaf:
    bx      lr
    .global leaf_end
leaf_end:
