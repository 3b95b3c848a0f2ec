// The runtime's flight recorder: a 4,096-event ring of dispatches, BX, SWIs,
// interrupts, call-return stack operations, traced stores, back-edges and
// high reads, plus the always-on IRQ log and the optional SWI log.
#pragma once
#include <cstdint>

// RuntimeTraceEvent, the ring and its inline append.
#include "runtime/trace_fast.h"

enum RuntimeTraceKind : uint32_t {
  RUNTIME_TRACE_DISPATCH = 1,
  RUNTIME_TRACE_EXCHANGE = 2,
  RUNTIME_TRACE_SWI = 3,
  RUNTIME_TRACE_MEM_WRITE = 4,
  RUNTIME_TRACE_BRANCH = 5,
  RUNTIME_TRACE_IRQ = 6,
  RUNTIME_TRACE_CALL = 7,
  RUNTIME_TRACE_MEM_READ = 8,
};

constexpr uint32_t kRuntimeTraceCapacity = RUNTIME_TRACE_RING_SIZE;

struct IrqLogEntry {
  uint64_t cycles;
  uint32_t src;  // IE AND IF
  uint32_t ret;
  uint32_t cpsr;
  uint32_t from_halt;
};

struct SwiLogEntry {
  uint64_t cycles;
  uint32_t imm;
  uint32_t ret;
  uint32_t r0, r1, r2, lr;
  uint32_t iwflags;  // the word at 0x03007FF8
};

constexpr uint32_t kIrqLogCapacity = 131072;
constexpr uint32_t kSwiLogCapacity = 131072;

extern "C" {
// Append one event, then apply the stop switches (QUILLON_ABORT_ON_...).
void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux);
// Print the last min(n, count) events to stderr, oldest first.
void runtime_trace_dump(uint32_t n);
// Copy the last min(n, count) events, oldest first; returns how many.
uint32_t runtime_trace_copy(RuntimeTraceEvent* out, uint32_t n);
uint32_t runtime_trace_count(void);
// "dispatch", "exchange", ... ; "unknown" for any other kind.
const char* runtime_trace_kind_name(uint32_t kind);

// Interrupt entry's nesting stop (QUILLON_ABORT_ON_IRQ_DEPTH, off when unset
// or <= 0): stops the process when depth reaches the limit.
void runtime_trace_irq_depth_check(uint32_t depth, uint64_t entries, uint32_t ret);

uint32_t runtime_current_pc(void);
// Run start: empties the trace ring, zeroes the clock, reads QUILLON_INSN_TRACE
// and empties the instruction trace ring.
void runtime_arm_reset(void);

// IRQ log, always on; the ring is allocated at the first interrupt.
void irq_log_record(uint32_t src, uint32_t ret, uint32_t cpsr, uint32_t from_halt);
uint32_t irq_log_count(void);
uint32_t irq_log_copy(IrqLogEntry* out, uint32_t n);
uint32_t irq_log_save(const char* path);

// SWI log, recorded only while QUILLON_SWI_LOG is set.
void swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                    uint32_t iwflags);
uint32_t swi_log_count(void);
uint32_t swi_log_save(const char* path);
}
