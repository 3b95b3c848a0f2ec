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
#include "tools/function_hooks.h"

namespace {

// The entry line exactly as the generator writes it, in a unit compiled as
// generated functions are; with `checks`, a hooked entry's one line of the
// programs' code, which makes the function-hook registry's check first.
bool g_checks = false;
int entry_line(uint32_t pc) {
  if (g_checks) return runtime_fn_entry_checks(pc, 1);
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(pc);
  return 0;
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

// Every case runs with the observer's line alone and with a hooked entry's
// checks (no hook registered at its PCs), which must call the observer
// exactly where the line does.
struct FnEntryFilter : ::testing::TestWithParam<bool> {
  void SetUp() override {
    g_checks = GetParam();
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

TEST_P(FnEntryFilter, EmptySlotCallsNothing) {
  enter({0x08000100u});
  EXPECT_FALSE(runtime_fn_entry_filter_passes(0x08000100u));
}

TEST_P(FnEntryFilter, ObserverThatSaidNothingSeesEveryEntry) {
  // Filter bits left behind for another observer do not apply to this one.
  set_slot(observer_a);
  const uint32_t listed = 0x08000200u;
  runtime_fn_entry_filter_install(observer_a, nullptr, &listed, 1);
  set_slot(observer_plain);
  enter({0x08000100u, 0x08000200u, 0x0800ABCEu});
  EXPECT_EQ(g_seen_plain, (std::vector<uint32_t>{0x08000100u, 0x08000200u, 0x0800ABCEu}));
}

TEST_P(FnEntryFilter, FilteredChainSeesOnlyItsEntries) {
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

TEST_P(FnEntryFilter, ChainOnAnUndescribedObserverStaysOpen) {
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

INSTANTIATE_TEST_SUITE_P(Lines, FnEntryFilter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Checks" : "ObserverLine"; });

// A hooked entry's checks with an enabled hook at the PC: the hook does the
// function's work and the observer is not called; switched off, or at any
// other PC, the observer's filter decides alone. The union of the two
// filters takes a hook's bit even though an observer's install since has
// rewritten its own bits.
int g_hook_calls = 0;
int take_over(uint32_t, int, GbaCpuState*) {
  ++g_hook_calls;
  return 1;
}

TEST(FnEntryChecks, HookAtTheEntryComesFirstAndEndsTheChecks) {
  const uint32_t hooked = 0x08000A40u, listed = 0x08000B00u;
  ASSERT_EQ(register_function_hook("entry_checks_take_over", hooked, 1, take_over), 1);
  ASSERT_EQ(set_function_hook_enabled("entry_checks_take_over", 1), 1);
  g_seen_a.clear();
  set_slot(observer_a);
  runtime_fn_entry_filter_install(observer_a, nullptr, &listed, 1);
  struct Case {
    uint32_t pc;
    int result, hook_calls;
    std::vector<uint32_t> seen;
  };
  const Case on[] = {{hooked, 1, 1, {}}, {listed, 0, 1, {listed}}, {0x08000C00u, 0, 1, {listed}},
                     {hooked, 1, 2, {listed}}};
  for (const Case& c : on) {
    SCOPED_TRACE(c.pc);
    EXPECT_EQ(runtime_fn_entry_checks(c.pc, 1), c.result);
    EXPECT_EQ(g_hook_calls, c.hook_calls);
    EXPECT_EQ(g_seen_a, c.seen);
  }
  set_function_hook_enabled("entry_checks_take_over", 0);
  EXPECT_EQ(runtime_fn_entry_checks(hooked, 1), 0);
  EXPECT_EQ(runtime_fn_entry_checks(listed, 1), 0);
  EXPECT_EQ(g_hook_calls, 2);
  EXPECT_EQ(g_seen_a, (std::vector<uint32_t>{listed, listed}));
  set_slot(nullptr);
  g_seen_a.clear();
}

#pragma pop_macro("g_runtime_fn_entry_hook")

}  // namespace
