@ The EEPROM guest programs' code: request bits by halfword stores to the
@ EEPROM window, readiness poll, answers by halfword loads. The program file
@ gives `eeprom_address_bits` (a word: 6 or 14) and the block list between
@ `eeprom_blocks` and `eeprom_blocks_end`, and branches to `eeprom_main`.
@ Block b byte j holds (7i + 0x35) & 0xFF, i = b * 8 + j.
@ Result at 0x03000000: 0x600D0002 the data was already there (a save loaded
@ from before); 0x600D0001 it was not, was written and read back;
@ 0xBAD20000 a write never reported ready; 0xBAD00000 + i byte i read back
@ wrong (0x03000004 = i).
    .text
    .arm
    .global eeprom_main
eeprom_main:
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    ldr     r4, =0x0D000000

    bl      read_all
    cmp     r0, #0
    ldreq   r0, =0x600D0002
    beq     done

    bl      write_all
    cmp     r0, #0
    ldrne   r0, =0xBAD20000
    bne     done

    bl      read_all
    cmp     r0, #0
    ldreq   r0, =0x600D0001
    beq     done
    str     r1, [r8, #4]
    ldr     r0, =0xBAD00000
    orr     r0, r0, r1
done:
    str     r0, [r8]
spin:
    b       spin

@ Sends the low r1 bits of r0, most significant first. Uses r0-r2.
send_bits:
    subs    r1, r1, #1
    bxlt    lr
    mov     r2, r0, lsr r1
    and     r2, r2, #1
    strh    r2, [r4]
    b       send_bits

@ r0 = (7 * r3 + 0x35) & 0xFF.
pattern:
    rsb     r0, r3, r3, lsl #3
    add     r0, r0, #0x35
    and     r0, r0, #0xFF
    bx      lr

@ Writes block r6; r0 = 0, or 1 when the part never reported ready.
write_block:
    push    {r5, lr}
    mov     r0, #2                  @ 1,0: write
    mov     r1, #2
    bl      send_bits
    mov     r0, r6
    ldr     r1, =eeprom_address_bits
    ldr     r1, [r1]
    bl      send_bits
    mov     r5, #0
1:  add     r3, r5, r6, lsl #3
    bl      pattern
    mov     r1, #8
    bl      send_bits
    add     r5, r5, #1
    cmp     r5, #8
    blt     1b
    mov     r0, #0                  @ stop bit
    mov     r1, #1
    bl      send_bits
    ldr     r3, =100000
2:  ldrh    r0, [r4]
    tst     r0, #1
    bne     3f
    subs    r3, r3, #1
    bne     2b
    mov     r0, #1
    pop     {r5, pc}
3:  mov     r0, #0
    pop     {r5, pc}

@ Reads block r6 and compares it; r0 = 0, or 1 with r1 = first wrong index.
read_block:
    push    {r5, r7, lr}
    mov     r0, #3                  @ 1,1: read
    mov     r1, #2
    bl      send_bits
    mov     r0, r6
    ldr     r1, =eeprom_address_bits
    ldr     r1, [r1]
    bl      send_bits
    mov     r0, #0                  @ stop bit
    mov     r1, #1
    bl      send_bits
    mov     r5, #4                  @ four leading bits
1:  ldrh    r0, [r4]
    subs    r5, r5, #1
    bne     1b
    mov     r5, #0
2:  mov     r7, #0
    mov     r3, #8
3:  ldrh    r0, [r4]
    and     r0, r0, #1
    orr     r7, r0, r7, lsl #1
    subs    r3, r3, #1
    bne     3b
    add     r3, r5, r6, lsl #3
    bl      pattern
    cmp     r7, r0
    movne   r1, r3
    movne   r0, #1
    popne   {r5, r7, pc}
    add     r5, r5, #1
    cmp     r5, #8
    blt     2b
    mov     r0, #0
    pop     {r5, r7, pc}

@ Runs read_block over the block list; r0 = 0, or 1 with r1 = index.
read_all:
    push    {r6, r9, r10, lr}
    ldr     r9, =eeprom_blocks
    ldr     r10, =eeprom_blocks_end
    sub     r10, r10, r9
    mov     r10, r10, lsr #2
1:  ldr     r6, [r9], #4
    bl      read_block
    cmp     r0, #0
    popne   {r6, r9, r10, pc}
    subs    r10, r10, #1
    bne     1b
    pop     {r6, r9, r10, pc}

@ Runs write_block over the block list; r0 = 0, or 1.
write_all:
    push    {r6, r9, r10, lr}
    ldr     r9, =eeprom_blocks
    ldr     r10, =eeprom_blocks_end
    sub     r10, r10, r9
    mov     r10, r10, lsr #2
1:  ldr     r6, [r9], #4
    bl      write_block
    cmp     r0, #0
    popne   {r6, r9, r10, pc}
    subs    r10, r10, #1
    bne     1b
    pop     {r6, r9, r10, pc}

    .pool
