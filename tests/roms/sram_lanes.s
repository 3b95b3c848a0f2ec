@ sources: part_result_text.s
@ Word and halfword stores to SRAM at each byte lane. The CPU drives the
@ value on all four lanes and the 8-bit save bus stores the one its address
@ selects: a word store at 0x0E000100 + k stores byte k of the value at that
@ address, a halfword store byte (k & 1) of the halfword; the other bytes of
@ the word stay as they were. Carries the SRAM library's id so the save type
@ is detected. The outcome is shown with part_result_text.s.
@ Checks 1-4: the word store at lanes 0-3; 5-8: the halfword store at lanes
@ 0-3 (each check also fails when another byte of the word changed).
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x0E000100
    mov     r5, #0                  @ lane
    ldr     r6, =0x44332211
words:
    bl      clear_word
    str     r6, [r4, r5]
    mov     r7, r5, lsl #3
    mov     r7, r6, lsr r7
    and     r7, r7, #0xFF           @ the byte that lane selects
    add     r1, r5, #1
    bl      check_lane
    bne     failed
    add     r5, r5, #1
    cmp     r5, #4
    blt     words

    mov     r5, #0
    ldr     r6, =0x6655
halves:
    bl      clear_word
    strh    r6, [r4, r5]
    tst     r5, #1
    moveq   r7, #0x55
    movne   r7, #0x66
    add     r1, r5, #5
    bl      check_lane
    bne     failed
    add     r5, r5, #1
    cmp     r5, #4
    blt     halves

    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    bl      show_result
done:
    b       done

@ Bytes 0-3 at r4 set to 0xEE, one byte store each.
clear_word:
    mov     r0, #0xEE
    strb    r0, [r4]
    strb    r0, [r4, #1]
    strb    r0, [r4, #2]
    strb    r0, [r4, #3]
    bx      lr

@ Z set when byte r5 at r4 is r7 and the three others are still 0xEE.
check_lane:
    mov     r2, #0
1:  ldrb    r0, [r4, r2]
    cmp     r2, r5
    moveq   r3, r7
    movne   r3, #0xEE
    cmp     r0, r3
    bxne    lr
    add     r2, r2, #1
    cmp     r2, #4
    bne     1b
    cmp     r0, r0
    bx      lr
    .pool

    .align  2
    .ascii  "SRAM_V113"
