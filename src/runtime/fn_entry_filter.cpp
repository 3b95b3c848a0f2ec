#include "runtime/fn_entry_filter.h"

#include <cstring>

extern "C" {
RuntimeFnEntryFilter g_runtime_fn_entry_filter = {};
uint64_t g_runtime_fn_entry_any[FUNCTION_HOOK_FILTER_WORDS] = {};
}

static_assert(RUNTIME_FN_ENTRY_FILTER_WORDS == FUNCTION_HOOK_FILTER_WORDS,
              "the union holds the observer's bits and the registry's word for word");

namespace {
void refresh_filtered(RuntimeFnEntryFilter& f) { f.filtered = f.wide == 0 ? f.owner : nullptr; }

// The union's words from the observer's bits and the registry's. The
// registry may set a bit on another thread meanwhile (its own word first,
// then the union's): a union word that changed under the update is taken
// again, so no registry bit is lost.
void refresh_union(const RuntimeFnEntryFilter& f) {
  for (uint32_t w = 0; w < FUNCTION_HOOK_FILTER_WORDS; ++w) {
    uint64_t seen = __atomic_load_n(&g_runtime_fn_entry_any[w], __ATOMIC_RELAXED);
    for (;;) {
      const uint64_t want = f.bits[w] | __atomic_load_n(&g_function_hook_filter[w], __ATOMIC_ACQUIRE);
      if (seen == want ||
          __atomic_compare_exchange_n(&g_runtime_fn_entry_any[w], &seen, want, false, __ATOMIC_RELEASE,
                                      __ATOMIC_RELAXED))
        break;
    }
  }
}
}  // namespace

void runtime_fn_entry_filter_install(RuntimeFnEntryHook hook, RuntimeFnEntryHook calls_on, const uint32_t* pcs,
                                     size_t count) {
  RuntimeFnEntryFilter& f = g_runtime_fn_entry_filter;
  if (!hook) return;
  // A chain on top of an observer the bits do not describe stays open.
  const bool known = calls_on == nullptr || calls_on == f.owner;
  if (!known) {
    f.owner = nullptr;
    refresh_filtered(f);
    return;
  }
  if (calls_on == nullptr) std::memset(f.bits, 0, sizeof f.bits);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t bit = runtime_fn_entry_filter_bit(pcs[i]);
    f.bits[bit / 64u] |= uint64_t{1} << (bit % 64u);
  }
  refresh_union(f);
  f.owner = hook;
  refresh_filtered(f);
}

void runtime_fn_entry_filter_wide(uint32_t reason, bool on) {
  RuntimeFnEntryFilter& f = g_runtime_fn_entry_filter;
  if (on) f.wide |= reason;
  else f.wide &= ~reason;
  refresh_filtered(f);
}

bool runtime_fn_entry_filter_passes(uint32_t pc) {
  const RuntimeFnEntryHook hook = g_runtime_fn_entry_hook;
  if (!hook) return false;
  const RuntimeFnEntryFilter& f = g_runtime_fn_entry_filter;
  if (hook != f.filtered) return true;
  const uint32_t bit = runtime_fn_entry_filter_bit(pc);
  return ((f.bits[bit / 64u] >> (bit % 64u)) & 1u) != 0;
}
