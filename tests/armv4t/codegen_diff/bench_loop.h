// The CPU-bound guest loops of the code-generation benchmark, shared by the
// generator (which writes their native functions) and the benchmark (which
// also interprets them). Both run from IWRAM; r5 counts the iterations.
#ifndef ASHGROVE_TESTS_CODEGEN_DIFF_BENCH_LOOP_H
#define ASHGROVE_TESTS_CODEGEN_DIFF_BENCH_LOOP_H

#include <cstdint>

namespace codegen_diff {

inline constexpr uint32_t kBenchLoopPc = 0x03000000;

// loop: add r0, r0, r1 / eor r2, r2, r0, lsl #3 / ldr r3, [r4] /
//       str r3, [r4, #4] / subs r5, r5, #1 / bne loop
inline constexpr uint32_t kBenchArmLoop[] = {0xE0800001, 0xE0222180, 0xE5943000,
                                             0xE5843004, 0xE2555001, 0x1AFFFFF9};
// loop: adds r0, r1 / eors r2, r0 / lsls r2, r2, #3 / ldr r3, [r4] /
//       str r3, [r4, #4] / subs r5, #1 / bne loop
inline constexpr uint16_t kBenchThumbLoop[] = {0x1840, 0x4042, 0x00D2, 0x6823, 0x6063, 0x3D01, 0xD1F8};

}  // namespace codegen_diff

#endif
