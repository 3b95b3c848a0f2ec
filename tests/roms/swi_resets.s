@ sources: part_result_text.s
@ The BIOS's reset calls.
@ SoftReset (SWI 0) clears the top 0x200 bytes of IWRAM (0x03007E00-
@ 0x03007FFF, nothing below them), sets R0-R12 and LR to 0, the system,
@ IRQ and supervisor stacks to 0x03007F00, 0x03007FA0 and 0x03007FE0, the
@ IRQ and supervisor LR and SPSR to 0, and starts at 0x08000000 in system
@ mode, ARM state, interrupts enabled; at 0x02000000 instead when the byte
@ at 0x03007FFA was non-zero. The program calls it first from Thumb code in
@ user mode with every register and the IRQ and supervisor banks non-zero,
@ then from ARM code towards EWRAM; a stage word in EWRAM tells the three
@ starts apart, and each start first stores its registers and CPSR below
@ 0x03007F00 (0x03007EC0: CPSR, then R0-R14).
@ RegisterRamReset (SWI 1) puts the screen into forced blank (DISPCNT
@ 0x0080) whatever R0 says, and clears what each bit of R0 names: 0 EWRAM,
@ 1 IWRAM but its top 0x200 bytes, 2 palette, 3 VRAM, 4 OAM, 5 the serial
@ registers (and puts the port into general-purpose mode, RCNT 0x8000), 6
@ the sound registers, 7 the other registers. It runs with R0 = 0 and then
@ with each bit alone, over a table of words and registers filled with
@ patterns before each call.
@ The outcome is shown with part_result_text.s. Checks 1-6 after the first
@ reset: 1 registers, 2 CPSR, 3 top of IWRAM clear, 4 the word below it
@ kept, 5 IRQ bank, 6 supervisor bank; 7-9 after the reset into EWRAM: 7
@ registers, 8 CPSR, 9 the byte at 0x03007FFA cleared; RegisterRamReset:
@ 0x100 x (call + 1) + the table row (from 1), + 0xFF for DISPCNT.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    stmdb   sp, {r0-r14}            @ the registers as this start found them
    mrs     r0, cpsr
    str     r0, [sp, #-64]
    ldr     r12, =0x0203FF00        @ the stage word
    ldr     r11, [r12]
    ldr     r0, =0x5E70A001
    cmp     r11, r0
    beq     after_rom_reset

    @ The first start: the top of IWRAM and the word below it get a
    @ pattern, the byte at 0x03007FFA stays 0 (restart in the cartridge).
    ldr     sp, =0x03007F00
    ldr     r0, =0x03007DFC
    ldr     r1, =0xA5A5A5A5
    ldr     r2, =0x03008000
1:  str     r1, [r0], #4
    cmp     r0, r2
    blo     1b
    mov     r0, #0
    ldr     r1, =0x03007FFA
    strb    r0, [r1]
    ldr     r1, =0x11111111
    msr     cpsr_c, #0xD2           @ IRQ mode
    mov     sp, r1
    mov     lr, r1
    msr     spsr_fc, r1
    msr     cpsr_c, #0xD3           @ supervisor mode
    mov     sp, r1
    mov     lr, r1
    msr     spsr_fc, r1
    msr     cpsr_c, #0x1F
    ldr     r0, =0x5E70A001
    str     r0, [r12]
    ldr     r0, =nonzero
    ldmia   r0, {r1-r12}
    msr     cpsr_c, #0x10           @ user mode
    ldr     r0, =thumb_soft_reset
    mov     lr, pc
    bx      r0

after_rom_reset:
    ldr     sp, =0x03007F00
    mov     r1, #1
    ldr     r0, =0x03007F00
    bl      registers_reset
    bne     failed
    mov     r1, #2
    ldr     r4, =0x03007EC0
    ldr     r0, [r4]
    cmp     r0, #0x1F
    bne     failed
    mov     r1, #3
    ldr     r4, =0x03007E00
    ldr     r5, =0x03007EC0
    bl      zero_words
    bne     failed
    ldr     r4, =0x03007F00
    ldr     r5, =0x03008000
    bl      zero_words
    bne     failed
    mov     r1, #4
    ldr     r4, =0x03007DFC
    ldr     r0, [r4]
    ldr     r2, =0xA5A5A5A5
    cmp     r0, r2
    bne     failed
    mov     r1, #5
    msr     cpsr_c, #0xD2
    mov     r2, sp
    mov     r3, lr
    mrs     r4, spsr
    msr     cpsr_c, #0x1F
    ldr     r0, =0x03007FA0
    cmp     r2, r0
    bne     failed
    orrs    r0, r3, r4
    bne     failed
    mov     r1, #6
    msr     cpsr_c, #0xD3
    mov     r2, sp
    mov     r3, lr
    mrs     r4, spsr
    msr     cpsr_c, #0x1F
    ldr     r0, =0x03007FE0
    cmp     r2, r0
    bne     failed
    orrs    r0, r3, r4
    bne     failed

    @ Into EWRAM: the code there stores the registers and comes back.
    ldr     r0, =ewram_code
    ldr     r1, =0x02000000
    ldmia   r0, {r2-r6}
    stmia   r1, {r2-r6}
    ldr     r1, =0x03007FFA
    mov     r0, #1
    strb    r0, [r1]
    ldr     r12, =0x0203FF00
    ldr     r0, =0x5E70A002
    str     r0, [r12]
    swi     0x000000

after_ewram_reset:
    ldr     sp, =0x03007F00
    mov     r1, #7
    ldr     r0, =0x03007F00
    bl      registers_reset
    bne     failed
    mov     r1, #8
    ldr     r4, =0x03007EC0
    ldr     r0, [r4]
    cmp     r0, #0x1F
    bne     failed
    mov     r1, #9
    ldr     r4, =0x03007FFA
    ldrb    r0, [r4]
    cmp     r0, #0
    bne     failed

    @ RegisterRamReset: R0 = 0, then 1 << (call - 1).
    mov     r9, #0
calls:
    ldr     r8, =rrr_cases
fill:
    ldmia   r8!, {r3-r7, r10}
    cmp     r3, #0
    beq     filled
    cmp     r4, #4
    streq   r5, [r3]
    strhne  r5, [r3]
    b       fill
filled:
    mov     r0, #0x04000000
    ldr     r1, =0x0403
    strh    r1, [r0]
    subs    r1, r9, #1
    mov     r0, #0
    movpl   r2, #1
    movpl   r0, r2, lsl r1
    swi     0x010000
    mov     r0, #0x04000000
    ldrh    r0, [r0]
    add     r1, r9, #1
    mov     r1, r1, lsl #8
    add     r1, r1, #0xFF
    cmp     r0, #0x80
    bne     failed
    ldr     r8, =rrr_cases
    mov     r11, #1                 @ table row
verify:
    ldmia   r8!, {r3-r7, r10}
    cmp     r3, #0
    beq     verified
    cmp     r4, #4
    ldreq   r0, [r3]
    ldrhne  r0, [r3]
    sub     r2, r9, #1
    cmp     r6, r2                  @ cleared by this call?
    moveq   r5, r7
    and     r0, r0, r10
    and     r5, r5, r10
    add     r1, r9, #1
    add     r1, r11, r1, lsl #8
    cmp     r0, r5
    bne     failed
    add     r11, r11, #1
    b       verify
verified:
    add     r9, r9, #1
    cmp     r9, #9
    blt     calls
    @ The memory rows go back to 0 for the picture.
    ldr     r8, =rrr_cases
    mov     r0, #0
1:  ldmia   r8!, {r3-r7, r10}
    cmp     r3, #0
    beq     2f
    cmp     r4, #4
    streq   r0, [r3]
    b       1b
2:
    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    bl      show_result
done:
    b       done

@ Z set when the stored R0-R12 and LR (from 0x03007EC4) are 0 and the
@ stored SP is r0.
registers_reset:
    ldr     r4, =0x03007EC4
    mov     r5, #0
1:  ldr     r2, [r4, r5, lsl #2]
    cmp     r5, #13
    moveq   r3, r0
    movne   r3, #0
    cmp     r2, r3
    bxne    lr
    add     r5, r5, #1
    cmp     r5, #15
    blo     1b
    cmp     r0, r0
    bx      lr

@ Z set when the words from r4 up to r5 are all 0.
zero_words:
    ldr     r2, [r4], #4
    cmp     r2, #0
    bxne    lr
    cmp     r4, r5
    blo     zero_words
    cmp     r0, r0
    bx      lr
    .pool

    .align  2
nonzero:
    .word   1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12

@ Copied to 0x02000000: stores the registers and CPSR as a start does and
@ goes on at after_ewram_reset.
ewram_code:
    stmdb   sp, {r0-r14}
    mrs     r0, cpsr
    str     r0, [sp, #-64]
    ldr     pc, [pc, #-4]
    .word   after_ewram_reset

@ Address, width, pattern, the bit of R0 that clears it (8: none), the value
@ it has after that, the bits compared.
    .align  2
rrr_cases:
    .word   0x02001000, 4, 0x11111111, 0, 0, 0xFFFFFFFF
    .word   0x0203FFFC, 4, 0x11111112, 0, 0, 0xFFFFFFFF
    .word   0x03001000, 4, 0x22222221, 1, 0, 0xFFFFFFFF
    .word   0x03007DFC, 4, 0x22222222, 1, 0, 0xFFFFFFFF
    .word   0x03007E10, 4, 0x22222223, 8, 0, 0xFFFFFFFF
    .word   0x05000010, 4, 0x33333331, 2, 0, 0xFFFFFFFF
    .word   0x050003FC, 4, 0x33333332, 2, 0, 0xFFFFFFFF
    .word   0x06001000, 4, 0x44444441, 3, 0, 0xFFFFFFFF
    .word   0x06017FFC, 4, 0x44444442, 3, 0, 0xFFFFFFFF
    .word   0x07000010, 4, 0x55555551, 4, 0, 0xFFFFFFFF
    .word   0x070003FC, 4, 0x55555552, 4, 0, 0xFFFFFFFF
    .word   0x0400012A, 2, 0xBEEF, 5, 0, 0xFFFF          @ SIOMLT_SEND
    .word   0x04000134, 2, 0x0000, 5, 0x8000, 0xC000     @ RCNT's mode bits
    .word   0x04000084, 2, 0x0080, 6, 0, 0x0080          @ SOUNDCNT_X master enable
    .word   0x04000008, 2, 0x1F83, 7, 0, 0xFFFF          @ BG0CNT
    .word   0x04000204, 2, 0x4317, 7, 0, 0x7FFF          @ WAITCNT
    .word   0x04000132, 2, 0x4001, 7, 0, 0xFFFF          @ KEYCNT
    .word   0x04000200, 2, 0x0001, 7, 0, 0xFFFF          @ IE
    .word   0, 0, 0, 0, 0, 0

    .thumb
    .thumb_func
thumb_soft_reset:
    swi     0
