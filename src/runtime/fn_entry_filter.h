// The entry observer's filter (g_runtime_fn_entry_filter in generated_abi.h):
// how an observer that reacts only to known entry PCs lets generated code
// skip it everywhere else.
//
// An installer stores its observer into g_runtime_fn_entry_hook and then
// calls runtime_fn_entry_filter_install with the observer, the observer it
// calls on from its own body (null when it calls none) and its PCs. The
// filter then stands for the new chain when the old one was filtered too
// (or empty); otherwise the chain holds an observer that never said what it
// wants, and every entry goes on being observed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/generated_abi.h"

void runtime_fn_entry_filter_install(RuntimeFnEntryHook hook, RuntimeFnEntryHook calls_on, const uint32_t* pcs,
                                     size_t count);

// Reasons (one bit each, per observer) for observing every entry for a
// while: the filter is open while any is set.
void runtime_fn_entry_filter_wide(uint32_t reason, bool on);

// Whether generated code calls the observer at an entry of `pc` now.
bool runtime_fn_entry_filter_passes(uint32_t pc);

// Reason bits.
constexpr uint32_t kFnEntryWideFastActions = 1u << 0;
constexpr uint32_t kFnEntryWideCallLog = 1u << 1;
