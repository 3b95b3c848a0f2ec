// Per-instruction trace: generated code calls `runtime_insn_fp` before every
// instruction while `g_runtime_insn_trace` is non-zero. The hook fires the
// one-shot PC callback, feeds the region profile, or records the registers
// into an 8,388,608-record ring saved as a "GFP1" file or as CSV.
#pragma once
#include <cstdint>

struct InsnTraceRecord {
  uint64_t cycles;
  uint32_t pc;
  uint32_t cpsr;
  uint32_t r[16];
};
static_assert(sizeof(InsnTraceRecord) == 80, "GFP1 records are 80 bytes");

constexpr uint32_t kInsnTraceCapacity = 0x800000;
constexpr uint32_t kInsnTraceMagic = 0x31504647;  // "GFP1"

extern "C" {
// Written only through runtime_set_insn_trace, which keeps the yield check's
// summary word current (generated code calls the hook only past a check
// that found the word clear).
extern int g_runtime_insn_trace;
void runtime_set_insn_trace(int on);

void runtime_insn_fp(void);
// Arm the one-shot callback at pc (replacing any armed one); 0 disarms.
void runtime_set_pc_callback(uint32_t pc, void (*fn)(void*), void* data);

void insn_trace_clear(void);
uint32_t insn_trace_count(void);
uint32_t insn_trace_save(const char* path);
uint32_t insn_trace_save_csv(const char* path, uint32_t n);
// The last n records (all when 0) as insn_trace_save_csv writes them, for a
// file at a name of the program's own: through the one writer, so a link
// planted there is replaced, never written through, and the file is the
// user's only. The records written; 0 when the ring is off or empty or the
// write failed.
uint32_t insn_trace_replace_csv(const char* path, uint32_t n);
uint32_t insn_trace_cycles_at(uint32_t pc, uint32_t max, uint64_t* out);
}
