#include "runtime/insn_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/file_io.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/profile.h"
#include "runtime/state_fallback.h"
#include "tools/state_bytes.h"

extern "C" {
int g_runtime_insn_trace = 0;
}

namespace {

InsnTraceRecord* s_ring = nullptr;  // 640 MiB, allocated only when tracing runs
uint32_t s_head = 0;
uint32_t s_count = 0;

uint32_t s_callback_pc = 0;
void (*s_callback_fn)(void*) = nullptr;
void* s_callback_data = nullptr;

inline const InsnTraceRecord& oldest_first(uint32_t n, uint32_t i) {
  return s_ring[(s_head + kInsnTraceCapacity - n + i) % kInsnTraceCapacity];
}

}  // namespace

extern "C" {

void runtime_insn_fp(void) {
  if (s_callback_pc != 0 && s_callback_pc == g_cpu.R[15]) {
    s_callback_pc = 0;
    if (s_callback_fn) s_callback_fn(s_callback_data);
  }
  if (region_profile_on()) {
    region_profile_account();
    return;
  }
  if (!s_ring) {
    s_ring = static_cast<InsnTraceRecord*>(std::calloc(kInsnTraceCapacity, sizeof(InsnTraceRecord)));
    if (!s_ring) {
      runtime_set_insn_trace(0);
      return;
    }
  }
  InsnTraceRecord& r = s_ring[s_head];
  r.cycles = g_runtime_clock;
  r.pc = g_cpu.R[15];
  r.cpsr = g_cpu.cpsr;
  for (int i = 0; i < 16; ++i) r.r[i] = g_cpu.R[i];
  s_head = (s_head + 1) % kInsnTraceCapacity;
  if (s_count < kInsnTraceCapacity) ++s_count;
}

void runtime_set_insn_trace(int on) {
  g_runtime_insn_trace = on;
  runtime_yield_refresh_fast();
}

void runtime_set_pc_callback(uint32_t pc, void (*fn)(void*), void* data) {
  s_callback_pc = pc;
  s_callback_fn = fn;
  s_callback_data = data;
}

void insn_trace_clear(void) {
  s_head = 0;
  s_count = 0;
}

uint32_t insn_trace_count(void) { return s_count; }

uint32_t insn_trace_save(const char* path) {
  if (!path || !path[0] || !s_ring || s_count == 0) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  // Written in chunks: the ring can hold 640 MiB.
  std::vector<uint8_t> bytes;
  bytes.reserve(16 + 4096 * sizeof(InsnTraceRecord));
  put_u32(bytes, kInsnTraceMagic);
  put_u32(bytes, sizeof(InsnTraceRecord));
  put_u64(bytes, s_count);
  bool ok = true;
  for (uint32_t i = 0; ok && i < s_count; ++i) {
    const InsnTraceRecord& r = oldest_first(s_count, i);
    put_u64(bytes, r.cycles);
    put_u32(bytes, r.pc);
    put_u32(bytes, r.cpsr);
    for (uint32_t v : r.r) put_u32(bytes, v);
    if (bytes.size() >= 4096 * sizeof(InsnTraceRecord) || i + 1 == s_count) {
      ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      bytes.clear();
    }
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? s_count : 0;
}

namespace {

constexpr const char* kCsvHeader = "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n";

// One CSV row of record `i` (0 = the oldest of n); its length.
int csv_row(char* row, size_t size, uint32_t i, const InsnTraceRecord& r) {
  int length = std::snprintf(row, size, "%u,%llu,0x%08X,0x%08X", i, static_cast<unsigned long long>(r.cycles), r.pc,
                             r.cpsr);
  for (int k = 0; k < 16; ++k) length += std::snprintf(row + length, size - static_cast<size_t>(length), ",0x%08X", r.r[k]);
  row[length++] = '\n';
  row[length] = '\0';
  return length;
}

// 16 words of ",0x%08X", the index, cycles, PC and CPSR, and a line end.
constexpr size_t kCsvRowSize = 256;

}  // namespace

uint32_t insn_trace_save_csv(const char* path, uint32_t n) {
  if (!path || !path[0] || !s_ring || s_count == 0) return 0;
  if (n == 0 || n > s_count) n = s_count;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fputs(kCsvHeader, f);
  char row[kCsvRowSize];
  for (uint32_t i = 0; i < n; ++i) {
    const int length = csv_row(row, sizeof row, i, oldest_first(n, i));
    std::fwrite(row, 1, static_cast<size_t>(length), f);
  }
  std::fclose(f);
  return n;
}

uint32_t insn_trace_replace_csv(const char* path, uint32_t n) {
  if (!path || !path[0] || !s_ring || s_count == 0) return 0;
  if (n == 0 || n > s_count) n = s_count;
  std::string text = kCsvHeader;
  text.reserve(text.size() + static_cast<size_t>(n) * 200);
  char row[kCsvRowSize];
  for (uint32_t i = 0; i < n; ++i) text.append(row, static_cast<size_t>(csv_row(row, sizeof row, i, oldest_first(n, i))));
  return replace_file_atomically(path, text.data(), text.size(), nullptr) ? n : 0;
}

uint32_t insn_trace_cycles_at(uint32_t pc, uint32_t max, uint64_t* out) {
  if (!out || !s_ring) return 0;
  uint32_t found = 0;
  for (uint32_t i = 0; i < s_count && found < max; ++i) {
    const InsnTraceRecord& r = oldest_first(s_count, i);
    if (r.pc == pc) out[found++] = r.cycles;
  }
  return found;
}

}  // extern "C"
