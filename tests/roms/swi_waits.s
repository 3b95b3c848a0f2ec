@ sources: part_result_text.s
@ The BIOS's waiting calls. The IRQ handler (through 0x03007FFC)
@ acknowledges what came, ORs it into the BIOS's check flags at 0x03007FF8
@ as a cartridge's handler does, and counts VBlank, HBlank, timer 0 and
@ serial interrupts at 0x03000100, 104, 108 and 10C; 0x03000110 keeps what
@ the first call after it was cleared saw.
@ - VBlankIntrWait (SWI 5, here from Thumb code) forces IME on, returns at
@   the start of VBlank (VCOUNT 160) after one VBlank interrupt, clears the
@   VBlank bit of the check flags and leaves R1 = 1.
@ - IntrWait (SWI 4) with R0 = 1 discards an old flag and waits for a new
@   one; with R0 = 0 an old flag returns at once, no interrupt taken, the
@   flag cleared.
@ - IntrWait for VBlank while HBlank interrupts come serves them and keeps
@   waiting; their check bit stays set.
@ - IntrWait for VBlank or timer 0 returns at the timer's interrupt.
@ - Halt (SWI 2) returns after the next interrupt, here VBlank.
@ - Stop (SWI 3) lasts until the serial interrupt; the timer's requests
@   that come first neither end it nor are taken during it: the first
@   interrupt taken sees both. (The console also stops its clocks; this
@   program counts on time going on, as it does here.)
@ The outcome is shown with part_result_text.s; the detail word is the
@ number of the first check that failed.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x03000100         @ interrupt counts
    mov     r0, #0
    str     r0, [r4]
    str     r0, [r4, #4]
    str     r0, [r4, #8]
    str     r0, [r4, #12]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    ldr     r11, =0x03007FF8        @ the check flags
    mov     r0, #0
    strh    r0, [r11]
    mov     r5, #0x04000000
    add     r6, r5, #0x200
    mov     r0, #0x0008
    strh    r0, [r5, #4]            @ DISPSTAT: VBlank interrupt
    mov     r0, #0x0001
    strh    r0, [r6]                @ IE = VBlank
    mov     r0, #0
    strh    r0, [r6, #8]            @ IME = 0: the wait must turn it on

    @ 1-4: VBlankIntrWait from Thumb.
    ldr     r0, =thumb_vblank_wait
    mov     lr, pc
    bx      r0
    mov     r7, r1                  @ R1 as the call left it
    mov     r1, #1
    bl      at_vblank
    bne     failed
    mov     r1, #2
    ldrh    r0, [r6, #8]
    cmp     r0, #1
    bne     failed
    mov     r1, #3
    ldrh    r0, [r11]
    tst     r0, #1
    bne     failed
    mov     r1, #4
    cmp     r7, #1
    bne     failed

    @ 5-6: an old flag discarded.
    mov     r0, #100
    bl      wait_line
    ldr     r7, [r4]
    mov     r0, #1
    strh    r0, [r11]
    mov     r0, #1
    mov     r1, #1
    swi     0x40000
    mov     r1, #5
    bl      at_vblank
    bne     failed
    mov     r1, #6
    ldr     r0, [r4]
    sub     r0, r0, r7
    cmp     r0, #1
    bne     failed

    @ 7-9: an old flag kept.
    mov     r0, #100
    bl      wait_line
    ldr     r7, [r4]
    mov     r0, #1
    strh    r0, [r11]
    mov     r0, #0
    mov     r1, #1
    swi     0x40000
    mov     r1, #7
    ldrh    r0, [r5, #6]
    cmp     r0, #100
    bne     failed
    mov     r1, #8
    ldr     r0, [r4]
    cmp     r0, r7
    bne     failed
    mov     r1, #9
    ldrh    r0, [r11]
    tst     r0, #1
    bne     failed

    @ 10-12: HBlank interrupts served while waiting for VBlank.
    mov     r0, #100
    bl      wait_line
    mov     r0, #0
    str     r0, [r4, #4]
    strh    r0, [r11]
    mov     r0, #0x0018
    strh    r0, [r5, #4]            @ DISPSTAT: VBlank and HBlank interrupts
    mov     r0, #0x0003
    strh    r0, [r6]
    mov     r0, #1
    mov     r1, #1
    swi     0x40000
    mov     r1, #10
    bl      at_vblank
    bne     failed
    mov     r1, #11
    ldr     r0, [r4, #4]
    cmp     r0, #50                 @ lines 100-159 each end with one
    blo     failed
    mov     r1, #12
    ldrh    r0, [r11]
    tst     r0, #2
    beq     failed
    mov     r0, #0x0008
    strh    r0, [r5, #4]
    mov     r0, #0x0009
    strh    r0, [r6]                @ IE = VBlank, timer 0

    @ 13-14: IntrWait for VBlank or timer 0 ends at the timer, some
    @ 16,384 cycles after line 100 begins.
    mov     r0, #100
    bl      wait_line
    mov     r0, #0
    strh    r0, [r11]
    ldr     r7, [r4, #8]
    mov     r0, #0xC1               @ prescaler 64
    bl      start_timer
    mov     r0, #1
    ldr     r1, =0x0009
    swi     0x40000
    bl      stop_timer
    mov     r1, #13
    ldr     r0, [r4, #8]
    sub     r0, r0, r7
    cmp     r0, #1
    bne     failed
    mov     r1, #14
    ldrh    r0, [r5, #6]
    cmp     r0, #160
    bhs     failed

    @ 15-16: Halt until the next interrupt.
    mov     r0, #1
    strh    r0, [r6]                @ IE = VBlank
    mov     r0, #100
    bl      wait_line
    ldr     r7, [r4]
    swi     0x20000
    mov     r1, #15
    bl      at_vblank
    bne     failed
    mov     r1, #16
    ldr     r0, [r4]
    sub     r0, r0, r7
    cmp     r0, #1
    bne     failed

    @ 17-20: Stop until the serial interrupt (2,048 cycles); timer 0
    @ overflows every 256.
    mov     r0, #0
    strh    r0, [r5, #4]            @ no VBlank interrupt
    ldr     r0, =0x0088
    strh    r0, [r6]                @ IE = timer 0, serial
    mov     r0, #0
    str     r0, [r4, #8]
    str     r0, [r4, #12]
    str     r0, [r4, #16]
    add     r2, r5, #0x100
    ldr     r0, =0x5081             @ 32-bit normal transfer, 256 KHz, interrupt, start
    strh    r0, [r2, #0x28]
    mov     r0, #0xC0               @ prescaler 1
    bl      start_timer
    swi     0x30000
    bl      stop_timer
    mov     r1, #17
    add     r2, r5, #0x100
    ldrh    r0, [r2, #0x28]
    tst     r0, #0x80               @ the transfer is over
    bne     failed
    mov     r1, #18
    ldr     r0, [r4, #16]
    cmp     r0, #0x88               @ the first interrupt taken saw both
    bne     failed
    mov     r1, #19
    ldr     r0, [r4, #12]
    cmp     r0, #1
    bne     failed
    mov     r1, #20
    ldr     r0, [r4, #8]
    cmp     r0, #1
    blo     failed

    mov     r0, #0
    mov     r1, #0
    b       show
failed:
    mov     r0, #1
show:
    mov     r2, #0
    strh    r2, [r6, #8]            @ IME = 0
    bl      show_result
done:
    b       done

@ Z set when VCOUNT is 160, the first line of VBlank.
at_vblank:
    ldrh    r0, [r5, #6]
    cmp     r0, #160
    bx      lr

@ Busy-waits for VCOUNT = r0.
wait_line:
1:  ldrh    r2, [r5, #6]
    cmp     r2, r0
    bne     1b
    bx      lr

@ Timer 0 with its interrupt, 0x100 counts to the overflow; r0 is its
@ control (start, interrupt, prescaler).
start_timer:
    add     r2, r5, #0x100
    mov     r3, #0
    strh    r3, [r2, #2]
    ldr     r3, =0xFF00
    strh    r3, [r2]
    strh    r0, [r2, #2]
    bx      lr

stop_timer:
    add     r2, r5, #0x100
    mov     r0, #0
    strh    r0, [r2, #2]
    bx      lr
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r1, [r3, #2]
    ldrh    r2, [r3]
    and     r1, r1, r2
    strh    r1, [r3, #2]            @ acknowledge what came
    ldr     r2, =0x03007FF8
    ldrh    r0, [r2]
    orr     r0, r0, r1
    strh    r0, [r2]                @ and tell the BIOS
    ldr     r2, =0x03000100
    tst     r1, #0x01
    ldrne   r0, [r2]
    addne   r0, r0, #1
    strne   r0, [r2]
    tst     r1, #0x02
    ldrne   r0, [r2, #4]
    addne   r0, r0, #1
    strne   r0, [r2, #4]
    tst     r1, #0x08
    ldrne   r0, [r2, #8]
    addne   r0, r0, #1
    strne   r0, [r2, #8]
    tst     r1, #0x80
    ldrne   r0, [r2, #12]
    addne   r0, r0, #1
    strne   r0, [r2, #12]
    ldr     r0, [r2, #16]           @ what the first call after a reset saw
    cmp     r0, #0
    streq   r1, [r2, #16]
    bx      lr
    .pool

    .thumb
    .thumb_func
thumb_vblank_wait:
    movs    r0, #0
    movs    r1, #0
    swi     5
    bx      lr
