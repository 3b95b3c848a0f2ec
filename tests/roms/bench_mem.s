@ sources: part_bench_mem.c
@ Memory-bound benchmark load (bench/bench_runner.cpp): copies and scatters
@ through EWRAM and IWRAM (part_bench_mem.c) with DMA 3 every pass and
@ timer 0 interrupting every 1024 cycles. 0x03000000 holds the passes made,
@ 0x03000004 the checksum, 0x03000008 the interrupts taken.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r4, =0x03000000
    mov     r0, #0
    str     r0, [r4, #8]
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r5, #0x04000000
    add     r1, r5, #0x100
    ldr     r0, =0xFC00
    strh    r0, [r1]            @ TM0CNT_L reload: 1024 cycles a period
    mov     r0, #0xC0
    strh    r0, [r1, #2]        @ TM0CNT_H: start, interrupt, prescaler 1
    mov     r0, #0x0008
    add     r1, r5, #0x200
    strh    r0, [r1]            @ IE = timer 0
    mov     r0, #1
    add     r1, r5, #0x208
    strh    r0, [r1]            @ IME = 1
    msr     cpsr_c, #0x1F       @ system mode, interrupts on
    mov     r0, r4
    ldr     r2, =bench_mem_run
    mov     lr, pc
    bx      r2
park:
    b       park
    .pool

irq_handler:
    mov     r3, #0x04000000
    add     r3, r3, #0x200
    ldrh    r0, [r3, #2]        @ IF
    strh    r0, [r3, #2]        @ acknowledge
    ldr     r2, =0x03000000
    ldr     r1, [r2, #8]
    add     r1, r1, #1
    str     r1, [r2, #8]
    bx      lr
    .pool
