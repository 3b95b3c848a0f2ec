#include "runtime/fn_entry_filter.h"

#include <cstring>

extern "C" {
RuntimeFnEntryFilter g_runtime_fn_entry_filter = {};
}

namespace {
void refresh_filtered(RuntimeFnEntryFilter& f) { f.filtered = f.wide == 0 ? f.owner : nullptr; }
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
