@ VBlank and HBlank DMA. DMA 2 is armed for VBlank at line 0 and copies four
@ words of a ROM table (0xD0000000 + i) to 0x02000300 at line 160. In the
@ next frame DMA 0 and DMA 1 are enabled during line 10 for HBlank, one word
@ each with repeat, and disabled when line 20 begins, so the HBlanks of
@ lines 10-19 (ten) run them:
@   DMA 0, destination up:     0x02000100.. = 0xD0000000 .. 0xD0000009, 0 at 0x02000128
@   DMA 1, destination reload: 0x02000200 = 0xD0000009, 0 at 0x02000204
@ Signature in IWRAM:
@   0x03000000 0x600DD71E   done
@   0x03000004 0           the VBlank destination before line 160
@   0x03000008 0x1400      DMA 2 CNT_H after its VBlank copy (enable cleared)
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     r4, =0x03000000
    mov     r5, #0x04000000
    ldr     r0, =table
    str     r0, [r5, #0xC8]
    ldr     r0, =0x02000300
    str     r0, [r5, #0xCC]
    ldr     r0, =(4 | (0x9400 << 16))
    str     r0, [r5, #0xD0]
    ldr     r1, =0x02000300
    ldr     r0, [r1]
    str     r0, [r4, #4]
1:  ldrh    r0, [r5, #6]
    cmp     r0, #161
    bne     1b
    ldrh    r0, [r5, #0xD2]
    str     r0, [r4, #8]
2:  ldrh    r0, [r5, #6]
    cmp     r0, #10
    bne     2b
    ldr     r0, =table
    str     r0, [r5, #0xB0]
    str     r0, [r5, #0xBC]
    ldr     r0, =0x02000100
    str     r0, [r5, #0xB4]
    ldr     r0, =0x02000200
    str     r0, [r5, #0xC0]
    ldr     r0, =(1 | (0xA600 << 16))
    str     r0, [r5, #0xB8]
    ldr     r0, =(1 | (0xA660 << 16))
    str     r0, [r5, #0xC4]
3:  ldrh    r0, [r5, #6]
    cmp     r0, #20
    bne     3b
    mov     r0, #0
    strh    r0, [r5, #0xBA]
    strh    r0, [r5, #0xC6]
    ldr     r0, =0x600DD71E
    str     r0, [r4]
done:
    b       done
    .pool
    .align 2
table:
    .word   0xD0000000, 0xD0000001, 0xD0000002, 0xD0000003
    .word   0xD0000004, 0xD0000005, 0xD0000006, 0xD0000007
    .word   0xD0000008, 0xD0000009, 0xD000000A, 0xD000000B
    .word   0xD000000C, 0xD000000D, 0xD000000E, 0xD000000F
