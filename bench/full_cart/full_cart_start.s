@ Start-up of the synthetic full-size cartridge: the header, a stack, and a
@ call of the generated C's main in Thumb state.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    mov     r0, #1
    ldr     r2, =full_cart_main
    mov     lr, pc
    bx      r2
park:
    b       park
    .pool
