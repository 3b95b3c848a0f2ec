@ sources: part_result_text.s
@ Byte stores to the video memories, which sit on a 16-bit bus: a byte
@ store to palette RAM or to background VRAM writes the byte into both
@ halves of its halfword; one to object VRAM or to OAM changes nothing.
@ Background VRAM is 0x06000000-0x0600FFFF in the tile modes 0-2 and
@ 0x06000000-0x06013FFF in the bitmap modes 3-5. Each case presets the
@ word holding the address to 0x87654321, stores the byte 0x5A there and
@ reads the word back; it runs in each display mode 0-5, once with an ARM
@ STRB (immediate offset) and once with a Thumb STRB (register offset).
@ The outcome is shown with part_result_text.s.
@ Check number: 1 + case + 16 x mode + 128 for the Thumb store.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r9, #0                  @ 0: ARM store, 1: Thumb store
store_kinds:
    mov     r10, #0                 @ display mode
modes:
    mov     r0, #0x04000000
    strh    r10, [r0]               @ DISPCNT
    ldr     r8, =cases
    mov     r7, #0                  @ case
next_case:
    ldmia   r8!, {r4, r5}           @ address, kind
    cmp     r4, #0
    beq     cases_done
    bic     r6, r4, #3
    ldr     r0, =0x87654321
    str     r0, [r6]
    mov     r0, #0x5A
    mov     r1, r4
    cmp     r9, #0
    bne     1f
    bl      store_arm
    b       2f
1:  ldr     r2, =store_thumb
    mov     lr, pc
    bx      r2
2:  @ Kind 2 fills the halfword in the bitmap modes only.
    cmp     r5, #2
    bne     3f
    mov     r5, #0
    cmp     r10, #3
    blo     3f
    cmp     r10, #5
    movls   r5, #1
3:  ldr     r0, =0x87654321         @ the word expected
    cmp     r5, #0
    beq     4f
    and     r1, r4, #2
    mov     r1, r1, lsl #3          @ 0 or 16: the halfword the byte fills
    ldr     r2, =0xFFFF
    bic     r0, r0, r2, lsl r1
    ldr     r2, =0x5A5A
    orr     r0, r0, r2, lsl r1
4:  ldr     r2, [r6]
    mov     r3, #0
    str     r3, [r6]                @ leaves the memory as it found it
    cmp     r2, r0
    bne     failed
    add     r7, r7, #1
    b       next_case
cases_done:
    add     r10, r10, #1
    cmp     r10, #6
    blt     modes
    add     r9, r9, #1
    cmp     r9, #2
    blt     store_kinds

    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    add     r1, r7, #1
    add     r1, r1, r10, lsl #4
    add     r1, r1, r9, lsl #7
    mov     r0, #1
show:
    bl      show_result
done:
    b       done

@ r0 the byte, r1 the address.
store_arm:
    strb    r0, [r1, #0]
    bx      lr
    .pool

@ Address, kind (0 unchanged, 1 both halves, 2 both halves in modes 3-5).
    .align  2
cases:
    .word   0x05000001, 1
    .word   0x050003FE, 1
    .word   0x06000000, 1
    .word   0x0600FFFF, 1
    .word   0x06010000, 2
    .word   0x06013FFF, 2
    .word   0x06014000, 0
    .word   0x06017FFE, 0
    .word   0x07000000, 0
    .word   0x070003FF, 0
    .word   0, 0

    .thumb
    .thumb_func
store_thumb:
    movs    r2, #0
    strb    r0, [r1, r2]
    bx      lr
