@ sources: part_result_text.s
@ Flash programmed through word and halfword stores at each byte lane. The
@ CPU drives the value on all four lanes and the 8-bit save bus takes the
@ lane its address selects, for commands as for the byte programmed: a word
@ store at 0x0E000100 + k programs byte k of the value at that address, a
@ halfword store at 0x0E000200 + k byte (k & 1) of the halfword. A last
@ program sends every command of its sequence with wide stores too (0xAA
@ at 0x5555 as the high byte of a halfword, 0x55 at 0x2AAA as byte 2 of a
@ word, 0xA0 at 0x5555 as byte 1 of a word) and programs 0x77 at 0x0300
@ with a halfword store. Sector 0 is erased first. Carries the flash
@ library's id so the save type is detected. The outcome is shown with
@ part_result_text.s.
@ Checks 1: the erase left 0xFF; 2-5: the word store at lanes 0-3; 6-9: the
@ halfword store at lanes 0-3 (each also fails when the next byte, not yet
@ programmed, is no longer 0xFF); 10: the program through wide commands;
@ 11: the byte after it is still 0xFF.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x0E000000
    ldr     r9, =0x0E005555
    ldr     r10, =0x0E002AAA

    @ Sector erase of 0x0000-0x0FFF.
    mov     r0, #0x80
    bl      command
    mov     r0, #0xAA
    strb    r0, [r9]
    mov     r0, #0x55
    strb    r0, [r10]
    mov     r0, #0x30
    strb    r0, [r4]
    mov     r1, #1
    ldr     r5, =0x0E000100
    bl      all_erased
    bne     failed
    ldr     r5, =0x0E000200
    bl      all_erased
    bne     failed
    ldr     r5, =0x0E000300
    bl      all_erased
    bne     failed

    mov     r5, #0                  @ lane
    ldr     r6, =0x44332211
words:
    mov     r0, #0xA0
    bl      command
    ldr     r2, =0x0E000100
    str     r6, [r2, r5]
    mov     r7, r5, lsl #3
    mov     r7, r6, lsr r7
    and     r7, r7, #0xFF           @ the byte that lane selects
    add     r8, r2, r5
    add     r1, r5, #2
    bl      check_programmed
    bne     failed
    add     r5, r5, #1
    cmp     r5, #4
    blt     words

    mov     r5, #0
    ldr     r6, =0x6655
halves:
    mov     r0, #0xA0
    bl      command
    ldr     r2, =0x0E000200
    strh    r6, [r2, r5]
    tst     r5, #1
    moveq   r7, #0x55
    movne   r7, #0x66
    add     r8, r2, r5
    add     r1, r5, #6
    bl      check_programmed
    bne     failed
    add     r5, r5, #1
    cmp     r5, #4
    blt     halves

    @ Every command of a program through wide stores.
    ldr     r0, =0xAA00
    strh    r0, [r9]                @ 0x5555 is odd: the high byte
    ldr     r0, =0x00550000
    str     r0, [r10]               @ 0x2AAA is lane 2 of its word
    ldr     r0, =0x0000A000
    str     r0, [r9]                @ 0x5555 is lane 1 of its word
    ldr     r0, =0x1177
    ldr     r2, =0x0E000300
    strh    r0, [r2]
    mov     r1, #10
    ldrb    r0, [r2]
    cmp     r0, #0x77
    bne     failed
    mov     r1, #11
    ldrb    r0, [r2, #1]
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

@ Unlock, then the command byte r0 at 0x5555, all as byte stores.
command:
    mov     r2, #0xAA
    strb    r2, [r9]
    mov     r2, #0x55
    strb    r2, [r10]
    strb    r0, [r9]
    bx      lr

@ Z set when the four bytes at r5 read 0xFF.
all_erased:
    mov     r2, #0
1:  ldrb    r0, [r5, r2]
    cmp     r0, #0xFF
    bxne    lr
    add     r2, r2, #1
    cmp     r2, #4
    bne     1b
    bx      lr

@ Z set when the byte at r8 is r7 and the next byte (not yet programmed)
@ still reads 0xFF.
check_programmed:
    ldrb    r0, [r8]
    cmp     r0, r7
    bxne    lr
    ldrb    r0, [r8, #1]
    cmp     r0, #0xFF
    bx      lr
    .pool

    .align  2
    .ascii  "FLASH_V126"
