@ Count-up cascade: timer 0 overflows every 256 cycles, timer 1 counts its
@ overflows from reload 0xFFFE (interrupt flag on), timer 2 counts timer 1's.
@ Once timer 2 reaches 3 the program stops timer 0 and records:
@   0x03000000 0x600DCA5C   done
@   0x03000004 3            timer 2 count
@   0x03000008 0xFFFE       timer 1 count (just reloaded)
@   0x0300000C 0x0010       IF: timer 1's overflow flag only
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r4, =0x03000000
    mov     r5, #0x04000000
    add     r1, r5, #0x100
    mov     r0, #0
    strh    r0, [r1, #8]        @ TM2 reload 0
    mov     r0, #0x84
    strh    r0, [r1, #10]       @ TM2: start, count-up
    ldr     r0, =0xFFFE
    strh    r0, [r1, #4]        @ TM1 reload
    mov     r0, #0xC4
    strh    r0, [r1, #6]        @ TM1: start, count-up, interrupt flag
    ldr     r0, =0xFF00
    strh    r0, [r1]            @ TM0 reload
    mov     r0, #0x80
    strh    r0, [r1, #2]        @ TM0: start, prescaler 1
wait:
    ldrh    r0, [r1, #8]
    cmp     r0, #3
    blt     wait
    mov     r0, #0
    strh    r0, [r1, #2]        @ stop timer 0: the cascade freezes
    ldrh    r0, [r1, #8]
    str     r0, [r4, #4]
    ldrh    r0, [r1, #4]
    str     r0, [r4, #8]
    add     r2, r5, #0x200
    ldrh    r0, [r2, #2]
    str     r0, [r4, #12]
    ldr     r0, =0x600DCA5C
    str     r0, [r4]
done:
    b       done
    .pool
