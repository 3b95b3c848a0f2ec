@ 128 KiB flash, as a cartridge drives it: the ID read, sector erase, byte
@ programs with a completion poll, and the bank switch. Carries the 1 Mbit
@ flash library's id so the save type is detected.
@ Bank 0 bytes 0..255 hold (7i + 0x35) & 0xFF, bank 1 bytes 0..255 hold
@ (5i + 0x11) & 0xFF.
@ Result at 0x03000000: 0x600D0002 both patterns were already there (a save
@ loaded from before); 0x600D0001 they were not, were written and read
@ back; 0xBAD10000 wrong ID (0x03000004 = device << 8 | maker, always
@ stored); 0xBAD11000 a sector erase left data; 0xBAD12000 a program did not
@ complete; 0xBAD00000 + i bank 0 byte i wrong; 0xBAD01000 + i bank 1 byte i.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    ldr     r4, =0x0E000000
    ldr     r9, =0x0E005555
    ldr     r10, =0x0E002AAA

    @ Chip ID: maker 0xC2, device 0x09.
    mov     r0, #0x90
    bl      command
    ldrb    r0, [r4]
    ldrb    r1, [r4, #1]
    mov     r2, #0xF0
    strb    r2, [r4]
    orr     r0, r0, r1, lsl #8
    str     r0, [r8, #4]
    ldr     r1, =0x09C2
    cmp     r0, r1
    ldrne   r0, =0xBAD10000
    bne     done

    bl      check_both
    cmp     r0, #0
    ldreq   r0, =0x600D0002
    beq     done

    @ Bank 0: erase sector 0, program the first pattern.
    mov     r0, #0
    bl      select_bank
    bl      erase_sector0
    cmp     r0, #0
    bne     done
    mov     r6, #7
    mov     r7, #0x35
    bl      program_pattern
    cmp     r0, #0
    bne     done
    @ Bank 1: the same with the second pattern.
    mov     r0, #1
    bl      select_bank
    bl      erase_sector0
    cmp     r0, #0
    bne     done
    mov     r6, #5
    mov     r7, #0x11
    bl      program_pattern
    cmp     r0, #0
    bne     done

    bl      check_both
    cmp     r0, #0
    ldreq   r0, =0x600D0001
done:
    str     r0, [r8]
spin:
    b       spin

@ Unlock, then command byte r0 at 0x5555.
command:
    mov     r2, #0xAA
    strb    r2, [r9]
    mov     r2, #0x55
    strb    r2, [r10]
    strb    r0, [r9]
    bx      lr

@ r0 = bank.
select_bank:
    push    {r4, lr}
    mov     r3, r0
    mov     r0, #0xB0
    bl      command
    strb    r3, [r4]
    pop     {r4, pc}

@ Erases 0x0000-0x0FFF of the current bank; r0 = 0, or the failure code.
erase_sector0:
    push    {lr}
    mov     r0, #0x80
    bl      command
    mov     r2, #0xAA
    strb    r2, [r9]
    mov     r2, #0x55
    strb    r2, [r10]
    mov     r2, #0x30
    strb    r2, [r4]
    @ Wait until the sector reads erased (bounded), then check its ends.
    ldr     r3, =100000
1:  ldrb    r0, [r4]
    cmp     r0, #0xFF
    beq     2f
    subs    r3, r3, #1
    bne     1b
2:  ldr     r2, =0x0FFF
    ldrb    r1, [r4, r2]
    and     r0, r0, r1
    cmp     r0, #0xFF
    moveq   r0, #0
    ldrne   r0, =0xBAD11000
    pop     {pc}

@ Programs bytes 0..255 with (r6 * i + r7) & 0xFF; r0 = 0, or the failure code.
program_pattern:
    push    {r5, lr}
    mov     r5, #0
1:  mla     r1, r5, r6, r7
    and     r1, r1, #0xFF
    mov     r0, #0xA0
    bl      command
    strb    r1, [r4, r5]
    @ A program completes when the byte reads back as written.
    ldr     r3, =100000
2:  ldrb    r0, [r4, r5]
    cmp     r0, r1
    beq     3f
    subs    r3, r3, #1
    bne     2b
    ldr     r0, =0xBAD12000
    pop     {r5, pc}
3:  add     r5, r5, #1
    cmp     r5, #256
    blt     1b
    mov     r0, #0
    pop     {r5, pc}

@ r0 = 0 when bank 0 holds the first pattern and bank 1 the second; else the
@ failure code. Leaves bank 0 selected.
check_both:
    push    {r6, r7, lr}
    mov     r0, #0
    bl      select_bank
    mov     r6, #7
    mov     r7, #0x35
    bl      check_pattern
    cmp     r0, #0
    ldrne   r0, =0xBAD00000
    orrne   r0, r0, r1
    bne     1f
    mov     r0, #1
    bl      select_bank
    mov     r6, #5
    mov     r7, #0x11
    bl      check_pattern
    cmp     r0, #0
    ldrne   r0, =0xBAD01000
    orrne   r0, r0, r1
1:  push    {r0}
    mov     r0, #0
    bl      select_bank
    pop     {r0}
    pop     {r6, r7, pc}

@ r0 = 0 when bytes 0..255 hold (r6 * i + r7) & 0xFF; else r0 = 1, r1 = index.
check_pattern:
    mov     r5, #0
1:  ldrb    r0, [r4, r5]
    mla     r1, r5, r6, r7
    and     r1, r1, #0xFF
    cmp     r0, r1
    movne   r0, #1
    movne   r1, r5
    bxne    lr
    add     r5, r5, #1
    cmp     r5, #256
    blt     1b
    mov     r0, #0
    bx      lr
    .pool

    .balign 4
    .ascii  "FLASH1M_V103"
    .balign 4
    .space  16
