/* The memory-bound benchmark load of bench_mem.s: Thumb code in ROM that
 * copies and scatters through EWRAM and IWRAM, with DMA 3 moving a block
 * into IWRAM every pass and timer 0 interrupting all along.
 * After pass n: out[0] = n, out[1] = a checksum of what the pass read back. */
#include <stdint.h>

#pragma GCC target("thumb")

#define REG32(a) (*(volatile uint32_t*)(a))

enum {
  kWords = 256,          /* words per block */
  kSourceWords = 4096,   /* EWRAM source area: 16 KiB */
  kScatterHalves = 8192, /* EWRAM scatter area: 16 KiB */
};

__attribute__((noinline)) static uint32_t bench_mem_scatter(uint16_t* area, const uint32_t* block, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kWords; ++i) {
    const uint32_t at = (i * 37u + n * 11u) & (kScatterHalves - 1u);
    area[at] = (uint16_t)(block[i] >> (i & 15u));
    sum += area[(at + 4096u) & (kScatterHalves - 1u)];
  }
  return sum;
}

void bench_mem_run(volatile uint32_t* out) {
  uint32_t* source = (uint32_t*)0x02000000;
  uint32_t* copy = (uint32_t*)0x02004000;
  uint16_t* scatter = (uint16_t*)0x02008000;
  uint32_t* block = (uint32_t*)0x03001000;
  for (uint32_t i = 0; i < kSourceWords; ++i) source[i] = i * 0x9E3779B9u + (i >> 3);
  uint32_t sum = 0;
  for (uint32_t n = 1;; ++n) {
    /* DMA 3, 32-bit, immediate: a block of the source into IWRAM. */
    REG32(0x040000D4) = (uint32_t)(source + ((n * kWords) & (kSourceWords - 1u)));
    REG32(0x040000D8) = (uint32_t)block;
    REG32(0x040000DC) = kWords | (0x8400u << 16);
    /* The CPU copies it back to EWRAM, changed, and scatters it. */
    for (uint32_t i = 0; i < kWords; ++i) copy[(i + n) & (kSourceWords - 1u)] = block[i] ^ n;
    sum += bench_mem_scatter(scatter, block, n);
    out[1] = sum;
    out[0] = n;
  }
}
