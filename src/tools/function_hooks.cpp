#include "tools/function_hooks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "runtime/generated_abi.h"

extern "C" {
uint64_t g_function_hook_filter[FUNCTION_HOOK_FILTER_WORDS] = {};
}

std::atomic<uint32_t> g_function_hook_filter_used{0};

namespace {

FunctionHook g_hooks[kFunctionHookCapacity];
// Entries in use. The guest thread reads it while the game layer registers
// from another thread: an entry is filled before the count is released, so
// every index below an acquired count names a complete entry.
std::atomic<int> g_hook_count{0};
// Number of entries whose enabled flag is 1; the whole cost of the entry
// check while no hook is on.
std::atomic<int> g_enabled_count{0};
std::atomic<uint64_t> g_handled{0};

// A filter over the entry PCs of hooks ever switched on: the interpreter asks
// at every instruction, and with dozens of hooks on a scan of the registry
// per instruction halved its speed. A clear bit proves no enabled hook has
// this PC; bits are only ever set (a disabled hook's bit costs a scan, never
// a missed call), so enabling on another thread needs no lock.
// Generated code tests the same filter inline (generated_abi.h), so it is a
// plain array under atomic builtins.
void filter_add(uint32_t pc) {
  const uint32_t bit = function_hook_filter_bit(pc);
  __atomic_fetch_or(&g_function_hook_filter[bit / 64], uint64_t{1} << (bit % 64), __ATOMIC_RELEASE);
  // Generated entries that make both checks test the union first.
  __atomic_fetch_or(&g_runtime_fn_entry_any[bit / 64], uint64_t{1} << (bit % 64), __ATOMIC_RELEASE);
  g_function_hook_filter_used.fetch_add(1, std::memory_order_release);
}

bool filter_may_hold(uint32_t pc) { return function_hook_filter_may_hold(pc) != 0; }

int read_log_budget() {
  const char* text = env_text("QUILLON_MOD_HOOK_LOG");
  if (!text || !*text) return 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::atomic<FunctionHookGate> g_gate{nullptr};

}  // namespace

void set_function_hook_gate_for_tests(FunctionHookGate gate) { g_gate.store(gate); }

int register_function_hook(const char* name, uint32_t pc, uint32_t thumb, FunctionHookFn fn) {
  if (const FunctionHookGate gate = g_gate.load(); gate && !gate(name, pc, thumb, fn)) return 0;
  if (!name || !*name || !fn || thumb > 1) return 0;
  if (thumb == 1 && (pc & 1u)) return 0;
  if (thumb == 0 && (pc & 3u)) return 0;

  const int count = g_hook_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    const FunctionHook& h = g_hooks[i];
    if (h.pc == pc && h.thumb == thumb && h.fn == fn && same_name(h.name, name)) return 1;
  }
  if (count == kFunctionHookCapacity) {
    std::fprintf(stderr, "[quillon:mod] function hook %s at %08X REFUSED: the registry is full (%d)\n",
                 name, pc, kFunctionHookCapacity);
    return 0;
  }
  FunctionHook& h = g_hooks[count];
  h.name = name;
  h.pc = pc;
  h.thumb = thumb;
  h.enabled.store(0, std::memory_order_relaxed);
  h.fn = fn;
  g_hook_count.store(count + 1, std::memory_order_release);
  return 1;
}

int set_function_hook_enabled(const char* name, int on) {
  if (!name || g_hook_count.load(std::memory_order_acquire) == 0) return 0;
  int matched = 0;
  for (int i = 0; i < g_hook_count.load(std::memory_order_acquire); ++i) {
    FunctionHook& h = g_hooks[i];
    if (!same_name(h.name, name)) continue;
    matched = 1;
    // Only a real change of the flag moves the count, so concurrent toggles
    // keep it equal to the number of enabled entries.
    if (on) {
      // The filter bit before the flag: a guest thread that sees the flag
      // also sees the bit.
      filter_add(h.pc);
      if (h.enabled.exchange(1) != 1) g_enabled_count.fetch_add(1);
    } else {
      if (h.enabled.exchange(0) != 0) g_enabled_count.fetch_sub(1);
    }
  }
  return matched;
}

void disable_all_function_hooks() {
  const int count = g_hook_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) g_hooks[i].enabled.store(0);
  g_enabled_count.store(0);
}

int function_hook_enabled(const char* name) {
  if (!name) return 0;
  const int count = g_hook_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    if (g_hooks[i].enabled.load() != 0 && same_name(g_hooks[i].name, name)) return 1;
  }
  return 0;
}

uint64_t function_hooks_handled() { return g_handled.load(); }

extern "C" int gba_mod_function_entry(uint32_t pc, int thumb, GbaCpuState* cpu) {
  if (g_enabled_count.load(std::memory_order_relaxed) == 0 || !cpu) return 0;
  pc &= ~1u;
  if (!filter_may_hold(pc)) return 0;
  const uint32_t mode = thumb ? 1u : 0u;
  for (int i = 0; i < g_hook_count.load(std::memory_order_acquire); ++i) {
    FunctionHook& h = g_hooks[i];
    if (h.enabled.load(std::memory_order_relaxed) == 0 || h.pc != pc || h.thumb != mode) continue;
    const GbaCpuState saved = *cpu;
    if (h.fn(pc, static_cast<int>(mode), cpu) != 0) {
      g_handled.fetch_add(1);
      // Read once, on the first handled call; only the guest thread uses it.
      static int log_budget = read_log_budget();
      if (log_budget > 0) {
        --log_budget;
        std::fprintf(stderr, "[mod-hook] %s at %08X handled: lr %08X -> pc %08X\n", h.name, pc,
                     saved.R[14], cpu->R[15]);
      }
      return 1;
    }
    // A declining hook leaves no trace in the registers; memory it wrote stays.
    *cpu = saved;
  }
  return 0;
}
