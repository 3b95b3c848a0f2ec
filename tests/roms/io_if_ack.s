@ IF acknowledge without interrupt delivery (IME stays 0). Timer 0 raises
@ its flag; the program clears it by halfword and by byte writes:
@   0x03000000 0x600D1FAC   done
@   0x03000004 0x0008       IF once the timer overflowed
@   0x03000008 0x0008       IF after writing 0 (nothing cleared)
@   0x0300000C 0x0000       IF after a halfword write of 0x0008
@   0x03000010 0x0000       IF after a byte write of 0x08 to 0x04000202
@   0x03000014 0x0010       IF after writing 0x0028 over flags 0x0038
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r4, =0x03000000
    mov     r5, #0x04000000
    add     r1, r5, #0x100
    add     r2, r5, #0x200
    ldr     r0, =0xFFF0
    strh    r0, [r1]
    mov     r0, #0xC0
    strh    r0, [r1, #2]        @ TM0: start, interrupt flag, 16 cycles
1:  ldrh    r0, [r2, #2]
    tst     r0, #0x08
    beq     1b
    mov     r0, #0
    strh    r0, [r1, #2]        @ stop
    ldrh    r0, [r2, #2]
    str     r0, [r4, #4]
    mov     r0, #0
    strh    r0, [r2, #2]
    ldrh    r0, [r2, #2]
    str     r0, [r4, #8]
    mov     r0, #0x08
    strh    r0, [r2, #2]
    ldrh    r0, [r2, #2]
    str     r0, [r4, #12]
    mov     r0, #0xC0
    strh    r0, [r1, #2]        @ restart: reloads, overflows again
2:  ldrh    r0, [r2, #2]
    tst     r0, #0x08
    beq     2b
    mov     r0, #0
    strh    r0, [r1, #2]
    mov     r0, #0x08
    strb    r0, [r2, #2]
    ldrh    r0, [r2, #2]
    str     r0, [r4, #16]
    @ Three timers raise 0x08, 0x10 and 0x20; clearing 0x28 leaves 0x10.
    ldr     r0, =0xFFF0
    strh    r0, [r1, #4]
    strh    r0, [r1, #8]
    mov     r0, #0xC0
    strh    r0, [r1, #2]
    strh    r0, [r1, #6]
    strh    r0, [r1, #10]
3:  ldrh    r0, [r2, #2]
    and     r0, r0, #0x38
    cmp     r0, #0x38
    bne     3b
    mov     r0, #0
    strh    r0, [r1, #2]
    strh    r0, [r1, #6]
    strh    r0, [r1, #10]
    mov     r0, #0x28
    strh    r0, [r2, #2]
    ldrh    r0, [r2, #2]
    str     r0, [r4, #20]
    ldr     r0, =0x600D1FAC
    str     r0, [r4]
done:
    b       done
    .pool
