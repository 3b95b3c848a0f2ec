/* The CPU-bound benchmark load (part_bench_cpu.c). */
#ifndef ASHGROVE_TESTS_ROMS_BENCH_CPU_H
#define ASHGROVE_TESTS_ROMS_BENCH_CPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BENCH_CPU_SEED 0x12345679u

uint32_t bench_cpu_round(uint32_t x, uint32_t y);
/* One pass of the loop: two rounds. */
uint32_t bench_cpu_iteration(uint32_t state);
/* Runs `count` passes from the seed; after pass n, out[0] = n and out[1]
 * holds the state. */
void bench_cpu_run(volatile uint32_t* out, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
