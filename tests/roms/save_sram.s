@ Battery-backed SRAM, as a cartridge uses it: byte stores and loads in the
@ save region. Carries the SRAM library's id so the save type is detected.
@ Bytes 0..255 hold (7i + 0x35) & 0xFF.
@ Result at 0x03000000: 0x600D0002 the pattern was already there (a save
@ loaded from before); 0x600D0001 it was not, was written and read back;
@ 0xBAD00000 + i a byte read back wrong (0x03000004 = i); 0xBAD00100 the
@ 32 KiB part does not repeat at 0x8000.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r8, =0x03000000
    mov     r0, #0
    str     r0, [r8]
    str     r0, [r8, #4]
    ldr     r4, =0x0E000000

    bl      check
    cmp     r0, #0
    ldreq   r0, =0x600D0002
    beq     done

    mov     r5, #0
write:
    rsb     r1, r5, r5, lsl #3
    add     r1, r1, #0x35
    strb    r1, [r4, r5]
    add     r5, r5, #1
    cmp     r5, #256
    blt     write

    bl      check
    cmp     r0, #0
    bne     bad_byte

    @ A 32 KiB part answers 0x0E008005 with byte 5.
    ldr     r2, =0x0E008005
    ldrb    r0, [r2]
    cmp     r0, #(5 * 7 + 0x35)
    ldrne   r0, =0xBAD00100
    bne     done
    ldr     r0, =0x600D0001
    b       done

bad_byte:
    str     r1, [r8, #4]
    ldr     r0, =0xBAD00000
    orr     r0, r0, r1
done:
    str     r0, [r8]
spin:
    b       spin

@ r0 = 0 when bytes 0..255 hold the pattern; else r0 = 1, r1 = first wrong index.
check:
    mov     r5, #0
1:  ldrb    r0, [r4, r5]
    rsb     r1, r5, r5, lsl #3
    add     r1, r1, #0x35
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
    .ascii  "SRAM_V113"
    .balign 4
    .space  16
