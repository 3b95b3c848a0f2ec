// A straight run's block store (STM, PUSH) once its words are known to go
// to plain memory (run_block_write): the words' trace events, which share
// one register snapshot and one clock, and the stores, in one call. The
// events are appended first and the words stored after them; nothing
// between can tell (the stores change neither the ring nor a register; a
// run begins only while no stop switch is on or unread, so no event here
// can stop the program between two words).
#pragma once
#include <cstdint>

#include "runtime/memory_fast.h"

namespace runtime_fast {

template <typename... Values>
[[gnu::always_inline]] inline void run_block_store_events(uint32_t* sum, uint32_t kind, uint32_t pc, uint32_t addr,
                                                          uint8_t* block, uint32_t psr, uint32_t r0, uint32_t r1,
                                                          uint32_t r2, uint32_t r3, uint32_t r4, uint32_t r5,
                                                          uint32_t r12, uint32_t sp, uint32_t lr, Values... values) {
  constexpr uint32_t kCount = sizeof...(Values);
  const uint32_t v[kCount] = {static_cast<uint32_t>(values)...};
  // The records are taken with one move of the ring's cursor (as kCount
  // appends would move it), then filled from the one snapshot, each at its
  // own place in the ring (a block may wrap round its end).
  const uint64_t at = g_runtime_trace_cursor;
  g_runtime_trace_cursor = at + 64u * kCount;
  const uint64_t cycles = g_runtime_clock + *sum;
#pragma GCC unroll 16
  for (uint32_t k = 0; k < kCount; ++k)
    runtime_run_trace_record_regs(
        reinterpret_cast<RuntimeTraceRecord*>(reinterpret_cast<unsigned char*>(g_runtime_trace_ring) +
                                              ((at + 64u * k) & (RUNTIME_TRACE_RING_BYTES - 1u))),
        cycles, kind, pc, addr + 4u * k, v[k], 4u, psr, r0, r1, r2, r3, r4, r5, r12, sp, lr);
#pragma GCC unroll 16
  for (uint32_t k = 0; k < kCount; ++k) store<4>(block + 4u * k, v[k]);
  g_runtime_hw_syncs += kCount;
}

}  // namespace runtime_fast
