// The entry observer's filter: generated code's entry line calls the
// observer only where the chain said it reacts, and every entry whenever
// the slot holds an observer that never said what it wants.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// First, as in a unit of generated functions.
#define GENERATED_ABI_FAST_PATHS 1
#define GENERATED_ABI_ENTRY_FILTER 1
#include "runtime/generated_abi.h"

#include "runtime/fn_entry_filter.h"

namespace {

// The entry line exactly as the generator writes it, in a unit compiled as
// generated functions are.
void entry_line(uint32_t pc) {
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(pc);
}

#pragma push_macro("g_runtime_fn_entry_hook")
#undef g_runtime_fn_entry_hook

std::vector<uint32_t> g_seen_a, g_seen_b, g_seen_plain;
RuntimeFnEntryHook g_below_b = nullptr;
void observer_a(uint32_t pc) { g_seen_a.push_back(pc); }
void observer_b(uint32_t pc) {
  g_seen_b.push_back(pc);
  if (g_below_b) g_below_b(pc);
}
void observer_plain(uint32_t pc) {
  g_seen_plain.push_back(pc);
  observer_b(pc);
}

void set_slot(RuntimeFnEntryHook hook) { g_runtime_fn_entry_hook = hook; }

struct FnEntryFilter : ::testing::Test {
  void SetUp() override {
    g_seen_a.clear();
    g_seen_b.clear();
    g_seen_plain.clear();
    g_below_b = nullptr;
    set_slot(nullptr);
    runtime_fn_entry_filter_wide(~0u, false);
  }
  void TearDown() override { SetUp(); }
  // Runs the entry line at each PC.
  static void enter(std::initializer_list<uint32_t> pcs) {
    for (uint32_t pc : pcs) entry_line(pc);
  }
};

TEST_F(FnEntryFilter, EmptySlotCallsNothing) {
  enter({0x08000100u});
  EXPECT_FALSE(runtime_fn_entry_filter_passes(0x08000100u));
}

TEST_F(FnEntryFilter, ObserverThatSaidNothingSeesEveryEntry) {
  // Filter bits left behind for another observer do not apply to this one.
  set_slot(observer_a);
  const uint32_t listed = 0x08000200u;
  runtime_fn_entry_filter_install(observer_a, nullptr, &listed, 1);
  set_slot(observer_plain);
  enter({0x08000100u, 0x08000200u, 0x0800ABCEu});
  EXPECT_EQ(g_seen_plain, (std::vector<uint32_t>{0x08000100u, 0x08000200u, 0x0800ABCEu}));
}

TEST_F(FnEntryFilter, FilteredChainSeesOnlyItsEntries) {
  const uint32_t a_pcs[2] = {0x08000200u, 0x08001000u};
  set_slot(observer_a);
  runtime_fn_entry_filter_install(observer_a, nullptr, a_pcs, 2);
  // observer_b goes on top and calls observer_a: the filter holds both.
  const uint32_t b_pcs[1] = {0x08000300u};
  g_below_b = observer_a;
  set_slot(observer_b);
  runtime_fn_entry_filter_install(observer_b, observer_a, b_pcs, 1);
  enter({0x08000100u, 0x08000200u, 0x08000300u, 0x08000302u, 0x08001000u, 0x08001001u});
  // Bit 0 (Thumb) of an entry PC maps to the same bit.
  EXPECT_EQ(g_seen_b, (std::vector<uint32_t>{0x08000200u, 0x08000300u, 0x08001000u, 0x08001001u}));
  EXPECT_EQ(g_seen_a, g_seen_b);

  // A wide reason opens the filter until it is cleared.
  runtime_fn_entry_filter_wide(kFnEntryWideFastActions, true);
  enter({0x08000100u});
  runtime_fn_entry_filter_wide(kFnEntryWideFastActions, false);
  enter({0x08000102u});
  EXPECT_EQ(g_seen_b.back(), 0x08000100u);
}

TEST_F(FnEntryFilter, ChainOnAnUndescribedObserverStaysOpen) {
  // observer_b is put above observer_plain, which never described itself:
  // whatever observer_b lists, every entry reaches the chain.
  set_slot(observer_plain);
  const uint32_t b_pcs[1] = {0x08000300u};
  g_below_b = observer_plain;
  set_slot(observer_b);
  runtime_fn_entry_filter_install(observer_b, observer_plain, b_pcs, 1);
  g_below_b = nullptr;  // keep the recursion out of the test
  enter({0x08000100u, 0x08000300u});
  EXPECT_EQ(g_seen_b, (std::vector<uint32_t>{0x08000100u, 0x08000300u}));
}

#pragma pop_macro("g_runtime_fn_entry_hook")

}  // namespace
