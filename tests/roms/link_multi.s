@ One Multi-Player exchange over the link cable, run as both programs of a
@ pair: waits until the other console is in Multi-Player mode, takes its
@ role from SIOCNT bit 2 (set on the child), sends 0x1234 (parent) or 0x5678
@ (child), and parks at link_pass when SIOMULTI0-3 then read 0x1234, 0x5678,
@ 0xFFFF, 0xFFFF, else at link_fail. The parent starts 8 frames after it saw
@ the child, by then the child has set its word.
    .include "header.inc"
    GBA_HEADER
    .arm
    mov     r0, #0x04000000
    add     r1, r0, #0x100
    mov     r2, #0
    strh    r2, [r1, #0x34]         @ RCNT: serial port
    ldr     r2, =0x6003             @ Multi-Player, 115200 bit/s, IRQ flag at the end
    strh    r2, [r1, #0x28]
wait_peer:
    ldrh    r3, [r1, #0x28]
    tst     r3, #0x08               @ the other console is in Multi-Player mode
    beq     wait_peer
    tst     r3, #0x04               @ child?
    ldreq   r4, =0x1234
    ldrne   r4, =0x5678
    strh    r4, [r1, #0x2A]         @ SIOMLT_SEND
    bne     wait_end

    mov     r5, #8
frames:
1:  ldrh    r3, [r0, #4]
    ldrh    r6, [r1, #0x28]         @ reading SIOCNT keeps the two clocks close
    tst     r3, #1
    bne     1b
2:  ldrh    r3, [r0, #4]
    ldrh    r6, [r1, #0x28]
    tst     r3, #1
    beq     2b
    subs    r5, r5, #1
    bne     frames
    ldr     r2, =0x6083
    strh    r2, [r1, #0x28]         @ start

wait_end:
    ldr     r7, =0x04000202         @ IF
3:  ldrh    r3, [r7]
    tst     r3, #0x80
    beq     3b

    ldrh    r3, [r1, #0x20]
    ldr     r2, =0x1234
    cmp     r3, r2
    bne     link_fail
    ldrh    r3, [r1, #0x22]
    ldr     r2, =0x5678
    cmp     r3, r2
    bne     link_fail
    ldr     r2, =0xFFFF
    ldrh    r3, [r1, #0x24]
    cmp     r3, r2
    bne     link_fail
    ldrh    r3, [r1, #0x26]
    cmp     r3, r2
    bne     link_fail
    .global link_pass
link_pass:
    b       link_pass
    .global link_fail
link_fail:
    b       link_fail
    .pool
