@ sources: part_bench_cpu.c
@ CPU-bound benchmark load (bench/bench_runner.cpp): Thumb code in ROM that
@ mixes integers with table loads and calls, and never waits for the
@ display. After pass n of its loop, 0x03000000 holds n and 0x03000004 the
@ state that part_bench_cpu.c computes from its seed in n passes.
    .include "header.inc"
    GBA_HEADER
    .arm
    ldr     sp, =0x03007F00
    ldr     r0, =0x03000000
    mvn     r1, #0                  @ passes: as many as the run lasts
    ldr     r2, =bench_cpu_run
    mov     lr, pc
    bx      r2
park:
    b       park
    .pool
