@ sources: part_result_text.s
@ VRAM's last 32 KiB of every 128 KiB window (offsets 0x18000-0x1FFFF) are
@ the 32 KiB at 0x10000 again, for CPU and DMA reads and writes alike. Each
@ check stores through one view and reads through the other; the outcome is
@ shown with part_result_text.s.
@ Checks: 1 a word stored at 0x06018000 reads at 0x06010000; 2 a halfword
@ stored at 0x06017FFE reads at 0x0601FFFE; 3 a byte read of the mirror;
@ 4 the upper window 0x0603C000 is 0x06014000; 5 DMA 3 writes four words to
@ 0x0601C100 that read at 0x06014100; 6 DMA 3 reads them back from the
@ mirror into IWRAM; 7 the BG part below 64 KiB is not mirrored there.
    .syntax unified
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x06010000
    ldr     r5, =0x06018000

    mov     r1, #1
    ldr     r2, =0x11223344
    str     r2, [r5]
    ldr     r0, [r4]
    cmp     r0, r2
    bne     failed

    mov     r1, #2
    ldr     r2, =0xA55A
    ldr     r3, =0x06017FFE
    strh    r2, [r3]
    ldr     r3, =0x0601FFFE
    ldrh    r0, [r3]
    cmp     r0, r2
    bne     failed

    mov     r1, #3
    ldrb    r0, [r5, #2]
    cmp     r0, #0x22
    bne     failed

    mov     r1, #4
    ldr     r2, =0xCAFEF00D
    ldr     r3, =0x0603C000
    str     r2, [r3]
    ldr     r3, =0x06014000
    ldr     r0, [r3]
    cmp     r0, r2
    bne     failed

    mov     r1, #5
    ldr     r6, =0x03000100         @ four words to copy
    ldr     r2, =0x01010101
    mov     r3, #4
1:  str     r2, [r6], #4
    add     r2, r2, r2
    subs    r3, r3, #1
    bne     1b
    ldr     r6, =0x03000100
    ldr     r7, =0x0601C100
    mov     r0, r6
    mov     r2, r7
    bl      dma3_words
    ldr     r3, =0x06014100
    bl      same_four
    bne     failed

    mov     r1, #6
    mov     r0, r7
    ldr     r2, =0x03000200
    bl      dma3_words
    ldr     r3, =0x03000200
    bl      same_four
    bne     failed

    mov     r1, #7
    ldr     r3, =0x06008000
    mov     r2, #0x5A
    str     r2, [r3]
    ldr     r3, =0x06018000
    ldr     r0, [r3]
    ldr     r2, =0x11223344
    cmp     r0, r2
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

@ DMA 3: four words from r0 to r2, immediately. Keeps r1.
dma3_words:
    ldr     r3, =0x040000D4
    str     r0, [r3]
    str     r2, [r3, #4]
    ldr     r0, =0x84000004         @ enable, 32-bit units, count 4
    str     r0, [r3, #8]
    bx      lr

@ Z set when the four words at r3 equal those at 0x03000100. Keeps r1.
same_four:
    ldr     r0, =0x03000100
    mov     r12, #4
1:  ldr     r2, [r0], #4
    ldr     r8, [r3], #4
    cmp     r2, r8
    bxne    lr
    subs    r12, r12, #1
    bne     1b
    bx      lr
    .pool
