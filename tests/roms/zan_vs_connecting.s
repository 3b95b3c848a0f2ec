@ The game's part in a versus match, at the USA build's addresses: the
@ Multi-Player menu shows its Connecting step with VS chosen and the two
@ ready bytes set (screen word 0x08246C18 at 0x02029B80, cursor 1 at
@ 0x03000ED1, 0x24 at 0x02002830, 0x1A at 0x02002836, mode byte 0 at
@ 0x020012E0). Each frame it reads the pad through the routine at
@ 0x08000A04, called from 0x08000614 (return address 0x08000618), which
@ folds KEYINPUT into the word at 0x02038000 (AND of every read), and
@ exchanges one Multi-Player word: 0x1234 from the parent, 0x5678 from the
@ child. While in Multi-Player mode the words SIOMULTI0 and SIOMULTI1 read
@ are kept at 0x02038010 and 0x02038012 and copied into SRAM bytes 0-3
@ (unless the word at 0x08000B00 is 0).
@ Select held at a read leaves Multi-Player mode for good (RCNT bit 15).
@ The frames counted are at 0x02038004.
    .include "header.inc"
    GBA_HEADER

    .arm
    .global main
main:
    ldr     sp, =0x03007E00
    ldr     r8, =0x02038000
    ldr     r0, =0x3FF
    str     r0, [r8]
    mov     r0, #0
    str     r0, [r8, #4]
    str     r0, [r8, #8]            @ 1 once Select was seen
    str     r0, [r8, #0x10]

    ldr     r0, =0x02029B80
    ldr     r1, =0x08246C18
    str     r1, [r0]
    ldr     r0, =0x03000ED1
    mov     r1, #1
    strb    r1, [r0]
    ldr     r0, =0x02002830
    mov     r1, #0x24
    strb    r1, [r0]
    ldr     r0, =0x02002836
    mov     r1, #0x1A
    strb    r1, [r0]
    ldr     r0, =0x020012E0
    mov     r1, #0
    strb    r1, [r0]

    mov     r9, #0x04000000
    add     r10, r9, #0x100
    mov     r0, #0
    strh    r0, [r10, #0x34]        @ RCNT: serial port
    ldr     r0, =0x2003             @ Multi-Player, 115200 bit/s
    strh    r0, [r10, #0x28]

frame:
1:  ldrh    r0, [r9, #6]            @ VCOUNT: wait for line 160
    cmp     r0, #160
    bne     1b
2:  ldrh    r0, [r9, #6]
    cmp     r0, #160
    beq     2b
    ldr     r0, [r8, #4]
    add     r0, r0, #1
    str     r0, [r8, #4]

    ldr     r12, =pad_call + 1
    mov     lr, pc
    bx      r12
    tst     r0, #0x04               @ Select held (bit clear)
    moveq   r1, #1
    streq   r1, [r8, #8]
    ldr     r1, [r8, #8]
    cmp     r1, #0
    beq     multi
    mov     r0, #0x8000             @ general-purpose: the port leaves Multi-Player
    strh    r0, [r10, #0x34]
    b       frame

multi:
    ldrh    r0, [r10, #0x20]        @ SIOMULTI0
    ldrh    r1, [r10, #0x22]        @ SIOMULTI1
    strh    r0, [r8, #0x10]
    strh    r1, [r8, #0x12]
    ldr     r2, =sram_on
    ldr     r2, [r2]
    cmp     r2, #0
    beq     send
    ldr     r2, =0x0E000000
    strb    r0, [r2]
    mov     r0, r0, lsr #8
    strb    r0, [r2, #1]
    strb    r1, [r2, #2]
    mov     r1, r1, lsr #8
    strb    r1, [r2, #3]
send:
    ldrh    r3, [r10, #0x28]
    tst     r3, #0x04               @ child?
    ldreq   r4, =0x1234
    ldrne   r4, =0x5678
    strh    r4, [r10, #0x2A]        @ SIOMLT_SEND
    bne     frame
    tst     r3, #0x08               @ the child is in Multi-Player mode too
    beq     frame
    tst     r3, #0x80               @ a transfer still running
    bne     frame
    orr     r3, r3, #0x80
    strh    r3, [r10, #0x28]        @ start
    b       frame
    .pool

@ The call site of the main loop's pad read.
    .org    0x610
    .thumb
    .global pad_call
    .thumb_func
pad_call:
    push    {lr}
    nop
    bl      pad_routine             @ at 0x08000614
    pop     {r1}
    bx      r1

    .org    0xA04
    .thumb
    .global pad_routine
    .thumb_func
pad_routine:
    ldr     r0, =0x04000130
    ldrh    r0, [r0]
    ldr     r2, =0x02038000
    ldr     r3, [r2]
    and     r3, r0
    str     r3, [r2]
    bx      lr
    .pool

@ Zero in a copy of the program that must leave its save as it found it.
    .org    0xB00
    .global sram_on
sram_on:
    .word   1

    .balign 4
    .ascii  "SRAM_V113"
    .balign 4
    .space  16
