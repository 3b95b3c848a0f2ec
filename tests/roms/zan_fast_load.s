@ The loading routines fast loading hooks, at the game's addresses: a byte
@ fill, an A7 decoder (test format: a length word, then bytes that the
@ dictionary's first byte is added to), a set-up routine ("composer")
@ called from its two known call sites and from one the memo does not
@ know, and BIOS decompression calls. The ARM driver stores r0-r3 and the
@ CPSR after every call at 0x02038000 onward, then parks at `done`.
    .include "header.inc"
    GBA_HEADER

    .equ RESULTS,  0x02038000
    .equ SRC,      0x02000100
    .equ DST,      0x02020000

@ Call a Thumb trampoline from ARM.
.macro CALL target
    ldr     r12, =\target + 1
    mov     lr, pc
    bx      r12
.endm

.macro COMPOSER_ARGS
    ldr     r0, =DST
    ldr     r1, =SRC
    mov     r2, #0x800
    mov     r3, #3
.endm

    .arm
    .global main
main:
    ldr     sp, =0x03007E00
    ldr     r9, =RESULTS
    @ 4095 bytes: the game's own fill; 4096: native.
    ldr     r0, =0x02010000
    ldr     r1, =4095
    mov     r2, #0x5A
    CALL    fill_call
    ldr     r0, =0x02012000
    mov     r1, #4096
    mov     r2, #0xA5
    CALL    fill_call
    @ The composer's input bytes: 7 * i + 1.
    ldr     r0, =SRC
    mov     r1, #0
    mov     r2, #1
1:  strb    r2, [r0, r1]
    add     r2, r2, #7
    add     r1, r1, #1
    cmp     r1, #16
    blo     1b
    @ Its fifth argument, a byte on the caller's stack.
    mov     r4, #9
    strb    r4, [sp]
    COMPOSER_ARGS
    CALL    site0_call          @ recorded
    COMPOSER_ARGS
    CALL    site0_call          @ replayed
    ldr     r4, =SRC + 5
    mov     r5, #0xEE
    strb    r5, [r4]
    COMPOSER_ARGS
    CALL    site0_call          @ one input byte differs: recorded anew
    COMPOSER_ARGS
    CALL    other_call          @ a site the memo does not know
    @ The same inputs at another stack pointer.
    ldr     sp, =0x03007D00
    mov     r4, #9
    strb    r4, [sp]
    COMPOSER_ARGS
    CALL    site1_call          @ recorded: the stack differs
    COMPOSER_ARGS
    CALL    site1_call          @ replayed
    ldr     sp, =0x03007E00
    @ BIOS decompression: LZ77 to work RAM and to video RAM, Huffman.
    ldr     r0, =lz_source
    ldr     r1, =0x02031000
    swi     0x110000
    stmia   r9!, {r0-r3}
    ldr     r0, =lz_literals
    ldr     r1, =0x06000100
    swi     0x120000
    stmia   r9!, {r0-r3}
    ldr     r0, =huff_source
    ldr     r1, =0x02031100
    swi     0x130000
    stmia   r9!, {r0-r3}
    @ The A7 queue: count 5, base 0x02030000, limit 21 (room for 15 bytes).
    ldr     r4, =0x030029F0
    mov     r5, #5
    str     r5, [r4]
    ldr     r5, =0x02030000
    str     r5, [r4, #4]
    mov     r5, #21
    str     r5, [r4, #8]
    ldr     r0, =a7_stream
    ldr     r1, =a7_dict
    ldr     r2, =0x02030100
    CALL    a7_call
    .global done
done:
    b       done
    .global main_end
main_end:
    .ltorg

@ Thumb trampolines, each starting 2 past a word boundary so that the
@ return of their bl is word-aligned: push lr, bl, then bx pc into ARM code
@ that stores the registers and flags (the A7 decoder's callers take only r0
@ from it, and their flags are its own) and returns.
.macro TRAMPOLINE name, target, stored=r0-r3
    .thumb
    .global \name
    .thumb_func
\name:
    push    {lr}
    bl      \target
    .global \name\()_ret
\name\()_ret:
    bx      pc
    nop
    .arm
    .global \name\()_arm
\name\()_arm:
    mrs     r12, cpsr
    .ifc \stored, r0
    stmia   r9!, {r0}
    .else
    stmia   r9!, {\stored, r12}
    .endif
    ldmfd   sp!, {lr}
    bx      lr
    .global \name\()_end
\name\()_end:
.endm

    .thumb
    .align  2
    nop
    TRAMPOLINE fill_call, memset
    .thumb
    nop
    TRAMPOLINE a7_call, a7_routine, r0

@ The byte fill: r0 destination, r1 length, r2 byte. Ends with r0 at the
@ end, r1 = 0 and the flags of the last subtraction (Z and C set).
    .org    0x2F92
    .thumb
    .global memset
    .thumb_func
memset:
1:  strb    r2, [r0]
    add     r0, #1
    sub     r1, #1
    bne     1b
    bx      lr
    .global memset_end
memset_end:

@ The A7 decoder: r0 stream (length word, bytes), r1 dictionary (its first
@ byte is added to every byte), r2 the decoded length's word or 0. Appends
@ to the queue while count + 1 < limit; returns r0 = 1.
    .org    0x4990
    .thumb
    .global a7_routine
    .thumb_func
a7_routine:
    push    {r4-r7, lr}
    ldrb    r1, [r1]
    ldr     r4, [r0]
    add     r0, #4
    cmp     r2, #0
    beq     1f
    str     r4, [r2]
1:  ldr     r7, =0x030029F0
    ldr     r5, [r7]
    ldr     r6, [r7, #8]
    sub     r6, #1
    cmp     r5, r6
    bcc     2f
    mov     r6, #0
    b       3f
2:  sub     r6, r6, r5
    cmp     r6, r4
    bls     3f
    mov     r6, r4
3:  ldr     r2, [r7, #4]
    add     r5, r5, r2
    mov     r3, #0
4:  cmp     r3, r6
    bcs     5f
    ldrb    r2, [r0, r3]
    add     r2, r1
    strb    r2, [r5, r3]
    add     r3, #1
    b       4b
5:  ldr     r2, [r7]
    add     r2, r2, r6
    str     r2, [r7]
    mov     r0, #1
    pop     {r4-r7, pc}
    .global a7_end
a7_end:
    .ltorg

@ The composer: r0 destination, r1 16 input bytes, r2 count, r3 addend,
@ the byte above the lr its caller pushed added too. dst[i] = src[i & 15] +
@ r3 + byte + i. Returns r0 = count, r1 = src + 16, r2 = the sum added,
@ r3 = 0x42, flags of count - 0x800.
    .org    0x221B4
    .thumb
    .global composer
    .thumb_func
composer:
    push    {r4-r7, lr}
    add     r4, sp, #24
    ldrb    r4, [r4]
    add     r3, r3, r4
    mov     r5, #0
1:  mov     r6, #15
    and     r6, r5
    ldrb    r6, [r1, r6]
    add     r6, r6, r3
    add     r6, r6, r5
    strb    r6, [r0, r5]
    add     r5, #1
    cmp     r5, r2
    bcc     1b
    mov     r0, r5
    add     r1, #16
    mov     r2, r3
    mov     r3, #0x42
    lsl     r4, r0, #20
    sub     r4, r4, #1
    pop     {r4-r7, pc}
    .global composer_end
composer_end:

@ The composer's first call site returns at 0x08048198, its second at
@ 0x0804862C; the third site is none of the game's.
    .org    0x48192
    TRAMPOLINE site1_call, composer
    .org    0x48626
    TRAMPOLINE site0_call, composer
    .org    0x48FFE
    TRAMPOLINE other_call, composer

    .align  2
    .global lz_source
lz_source:      @ size 6: literal 0x41, then displacement 0 length 5
    .byte   0x10, 6, 0, 0, 0x40, 0x41, 0x20, 0x00
    .global lz_literals
lz_literals:    @ size 6, six literals "ABCDEF"
    .byte   0x10, 6, 0, 0, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0
    .global huff_source
huff_source:    @ width 4, size 4, a two-leaf tree (0x3 and 0xA)
    .byte   0x24, 4, 0, 0, 1, 0xC0, 0x03, 0x0A
    .word   0xA5000000
    .global a7_stream
a7_stream:      @ 40 bytes: 3 * i
    .word   40
    .set    i, 0
    .rept   40
    .byte   i * 3
    .set    i, i + 1
    .endr
    .global a7_dict
a7_dict:
    .byte   0x10, 0, 0, 0
