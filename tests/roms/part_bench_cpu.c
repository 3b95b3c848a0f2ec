/* The CPU-bound benchmark load, shared by the guest program bench_cpu.s
 * (built as Thumb code in ROM) and the host-native build in
 * bench/bench_runner.cpp: integer mixing, table loads and calls, counted
 * per pass of the loop in bench_cpu_run. Plain C with no console access, so
 * both builds run exactly the same source. */
#include <stdint.h>

#if defined(__arm__)
#pragma GCC target("thumb")
#endif

#include "part_bench_cpu.h"

static const uint32_t kKeys[16] = {
    0x0324AAC3u, 0x783646BFu, 0x1CC62BE5u, 0xC393FD0Eu, 0x6490FD4Au, 0x240F16A7u, 0xAF11BAB1u, 0x0B13A023u,
    0x23813FA9u, 0xF344BAFBu, 0x1CC919F6u, 0x8903A9C8u, 0x3B576638u, 0xB6258A84u, 0xC1F194DBu, 0x23BC4710u,
};

static const uint8_t kBytes[64] = {
    37,  251, 189, 8,   169, 15,  34,  59,  137, 187, 114, 134, 105, 52,  255, 151,
    23,  30,  5,   197, 240, 227, 103, 87,  50,  52,  84,  100, 93,  152, 244, 63,
    53,  185, 55,  106, 149, 169, 140, 15,  244, 13,  214, 46,  91,  34,  52,  37,
    214, 203, 253, 96,  7,   22,  188, 135, 222, 112, 166, 207, 55,  53,  203, 110,
};

/* One mixing round: a key and a byte from the tables, a rotate, adds. */
__attribute__((noinline)) uint32_t bench_cpu_round(uint32_t x, uint32_t y) {
  x += kKeys[y & 15u];
  x = ((x << 5) | (x >> 27)) ^ y;
  y += kBytes[(x >> 3) & 63u];
  return x + (x << 1) + y;
}

__attribute__((noinline)) uint32_t bench_cpu_iteration(uint32_t state) {
  const uint32_t a = bench_cpu_round(state, state >> 7);
  const uint32_t b = bench_cpu_round(a, state);
  return a ^ b;
}

void bench_cpu_run(volatile uint32_t* out, uint32_t count) {
  uint32_t state = BENCH_CPU_SEED;
  for (uint32_t n = 1; n <= count; ++n) {
    state = bench_cpu_iteration(state);
    out[1] = state;
    out[0] = n;
  }
}
