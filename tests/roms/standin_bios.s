@ Stand-in BIOS (a test fixture, not a replacement for the console's BIOS):
@ 16 KiB at address 0 with the vectors, the interrupt stub and exit, and the
@ SWI dispatcher and exit at the addresses the runtime relies on, so SWI and
@ interrupt round trips through BIOS code can be run without the real image.
@ SWI routines: 1 r0 = r0 + r1 (ARM); 2 counts r0 down to 0 (ARM loop, long
@ enough to be interrupted); 5 r0 = r0 * 2 (Thumb); every other number
@ r0 = 0xFFFFFFFF (ARM).
@ linker-script: standin_bios.ld
@ no-header
    .syntax unified
    .text
    .arm
    .global _start
_start:
    b       reset                   @ 0x00
    b       .                       @ 0x04: no vector
    b       swi_dispatch            @ 0x08
    b       .                       @ 0x0C
    b       .                       @ 0x10
    b       .                       @ 0x14
    b       irq_stub                @ 0x18

    .org    0x1C
@ Each mode's stack and a cleared SPSR, then system mode and the cartridge.
reset:
    mov     r0, #0xD3
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FE0
    mov     r0, #0
    msr     spsr_fc, r0
    mov     r0, #0xD2
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0
    msr     spsr_fc, r0
    mov     r0, #0x5F
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    mov     lr, #0x08000000
    mov     r0, #0x1F
    msr     cpsr_fc, r0
    mov     r0, #0
    bx      lr
    .pool

    .org    0x128
irq_stub:
    stmdb   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0
    ldr     pc, [r0, #-4]
    .org    0x138
irq_exit:
    ldmia   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

    .org    0x140
swi_dispatch:
    stmdb   sp!, {r11, r12, lr}
    ldrb    r12, [lr, #-2]
    adr     r11, swi_table
    ldr     r12, [r11, r12, lsl #2]
    mrs     r11, spsr
    stmdb   sp!, {r11}
    and     r11, r11, #0x80
    orr     r11, r11, #0x1F
    msr     cpsr_fc, r11
    stmdb   sp!, {r2, lr}
    add     lr, pc, #0
    bx      r12
    .org    0x170
swi_exit:
    ldmia   sp!, {r2, lr}
    mov     r12, #0xD3
    msr     cpsr_fc, r12
    ldmia   sp!, {r11}
    msr     spsr_fc, r11
    ldmia   sp!, {r11, r12, lr}
    movs    pc, lr

    .org    0x1C8
swi_table:
    .word   swi_other, swi_add, swi_count_down, swi_other, swi_other, swi_double + 1
    .rept   26
    .word   swi_other
    .endr

@ The routines sit at fixed addresses, which the code generator's seed list
@ (standin_bios_seeds.toml) names.
    .org    0x300
swi_other:
    mvn     r0, #0
    bx      lr
    .org    0x310
swi_add:
    add     r0, r0, r1
    bx      lr
    .org    0x320
swi_count_down:
1:  subs    r0, r0, #1
    bne     1b
    bx      lr
    .thumb
    .org    0x330
swi_double:
    lsls    r0, r0, #1
    bx      lr
