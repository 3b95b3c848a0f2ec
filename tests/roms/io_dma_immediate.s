@ Immediate DMA with every address control. DMA 3 copies four words from a
@ ROM table (0x11111111, 0x22222222, 0x33333333, 0x44444444) to EWRAM:
@   0x02000000  source up, destination up          11 22 33 44
@   0x02000010  source down from the last word     44 33 22 11
@   0x02000020  source fixed on the third word     33 33 33 33
@   0x02000030  destination down from 0x0200003C   44 33 22 11 (by address)
@   0x02000040  destination fixed                  44, then 0 at 0x02000044
@   0x02000050  destination control 3 (counts up)  11 22 33 44
@   0x02000060  source control 3 (counts up)       11 22 33 44
@   0x02000070  four halfwords A1A1 B2B2 C3C3 D4D4, then 0 at 0x02000078
@ DMA 0 copies two words with its end interrupt flag (IME and IE stay 0).
@ Signature in IWRAM:
@   0x03000000 0x600DD3A0   done
@   0x03000004 0x0400       DMA 3 CNT_H after the first copy (enable cleared)
@   0x03000008 0x0100       IF: DMA 0's end flag
    .include "header.inc"
    GBA_HEADER
    .arm
    .macro DMA3 src, dst, count, ctl
    ldr     r0, =\src
    str     r0, [r5, #0xD4]
    ldr     r0, =\dst
    str     r0, [r5, #0xD8]
    ldr     r0, =(\count | (\ctl << 16))
    str     r0, [r5, #0xDC]
    .endm
    ldr     r4, =0x03000000
    mov     r5, #0x04000000
    DMA3    table, 0x02000000, 4, 0x8400
    ldrh    r0, [r5, #0xDE]
    str     r0, [r4, #4]
    DMA3    table + 12, 0x02000010, 4, 0x8480
    DMA3    table + 8, 0x02000020, 4, 0x8500
    DMA3    table, 0x0200003C, 4, 0x8420
    DMA3    table, 0x02000040, 4, 0x8440
    DMA3    table, 0x02000050, 4, 0x8460
    DMA3    table, 0x02000060, 4, 0x8580
    DMA3    htable, 0x02000070, 4, 0x8000
    ldr     r0, =table
    str     r0, [r5, #0xB0]
    ldr     r0, =0x02000080
    str     r0, [r5, #0xB4]
    ldr     r0, =(2 | (0xC400 << 16))
    str     r0, [r5, #0xB8]
    add     r1, r5, #0x200
    ldrh    r0, [r1, #2]
    str     r0, [r4, #8]
    ldr     r0, =0x600DD3A0
    str     r0, [r4]
done:
    b       done
    .pool
    .align 2
table:
    .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
htable:
    .hword  0xA1A1, 0xB2B2, 0xC3C3, 0xD4D4
