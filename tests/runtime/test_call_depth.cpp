// Every guest call in progress is one native frame of generated code, and
// the call-return stack admits 65,536 of them. A synthetic recursive guest
// routine, written the way the code generator writes a BL and a return, runs
// on the runner's big-stack thread: 65,535 nested calls come back natively,
// and the 65,537th push stops with the overflow message instead of a crash.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/thread.h"
#include "support/runtime_console.h"

namespace {

constexpr uint32_t kEntry = 0x08000100;
constexpr uint32_t kReturn = 0x08000108;

uintptr_t s_deepest_frame = 0;
uintptr_t s_first_frame = 0;

// 08000100  subs r0, r0, #1
// 08000104  blne 0x08000100
// 08000108  bx   lr            (returns to 0x08000108 of the caller)
// The local block stands for the temporaries of a larger generated function.
void guest_recursive() {
  volatile uint8_t locals[256];
  locals[0] = static_cast<uint8_t>(g_cpu.R[0]);
  const uintptr_t here = reinterpret_cast<uintptr_t>(&locals[0]);
  if (!s_first_frame) s_first_frame = here;
  if (here < s_deepest_frame || !s_deepest_frame) s_deepest_frame = here;
  {
    g_cpu.R[15] = kEntry;
    if (runtime_should_yield_inline()) return;
    g_cpu.R[0] -= 1;
    arm_set_nz(g_cpu.R[0]);
    g_cpu.R[15] = kEntry + 4;
    runtime_tick_inline(1);
  }
  {
    g_cpu.R[15] = kEntry + 4;
    if (runtime_should_yield_inline()) return;
    if (arm_cond_passes(1)) {
      uint32_t cycles = 3;
      g_cpu.R[14] = kReturn;
      g_cpu.R[15] = kEntry;
      runtime_call_push_return(kReturn);
      runtime_tick_inline(cycles);
      cycles = 0;
      guest_recursive();
      if (g_cpu.R[15] != kReturn) {
        runtime_call_cancel_return(kReturn);
        return;
      }
      g_cpu.R[15] = kReturn;
      runtime_tick_inline(cycles);
    }
  }
  {
    g_cpu.R[15] = kReturn;
    if (runtime_should_yield_inline()) return;
    const uint32_t target = kReturn;  // lr of every level
    runtime_tick_inline(3);
    g_cpu.R[15] = target;
    if (runtime_call_should_return(target)) return;
    runtime_dispatch(target);
  }
  (void)locals[0];
}

// The runner's part: a top-level call whose return is expected too.
void run_guest(uint32_t calls) {
  test_support::reset_runtime_state();
  s_first_frame = s_deepest_frame = 0;
  g_cpu.R[0] = calls;
  runtime_call_push_return(kReturn);
  guest_recursive();
}

TEST(CallDepth, SixtyFiveThousandNestedGuestCallsOnTheGuestThread) {
  std::string error;
  uint32_t high_water = 0, depth_after = 1;
  uint32_t pc_after = 0;
  ASSERT_TRUE(platform::run_with_stack(
      platform::kGuestStackBytes,
      [&] {
        run_guest(65535);
        high_water = runtime_call_high_water();
        depth_after = runtime_call_depth();
        pc_after = g_cpu.R[15];
      },
      &error))
      << error;
  EXPECT_EQ(high_water, 65535u);
  EXPECT_EQ(depth_after, 0u) << "every level returned natively";
  EXPECT_EQ(pc_after, kReturn);
  const uintptr_t per_frame = (s_first_frame - s_deepest_frame) / 65534;
  std::printf("native stack per nested guest call: %zu bytes (synthetic frame with 256 bytes of locals)\n",
              static_cast<size_t>(per_frame));
  EXPECT_GT(static_cast<uint64_t>(per_frame) * 65535, uint64_t{8} << 20)
      << "this routine would not fit in the default 8 MiB main-thread stack";
  EXPECT_LT(static_cast<uint64_t>(per_frame) * 65536, platform::kGuestStackBytes);
  test_support::reset_runtime_state();
}

TEST(CallDepthDeathTest, PushBeyondTheGuardStopsWithTheOverflowMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(platform::run_with_stack(platform::kGuestStackBytes, [] { run_guest(65537); }, nullptr),
               "runtime_arm: generated call-return stack overflow at return_pc=0x08000108 \\(threshold=65536\\)");
}

TEST(GuestThread, RunsTheFunctionAndWaitsForIt) {
  int ran = 0;
  EXPECT_TRUE(platform::run_with_stack(64 * 1024, [&] { ran = 1; }, nullptr));
  EXPECT_EQ(ran, 1);
  std::string error;
  EXPECT_FALSE(platform::run_with_stack(~size_t{0} / 2, [&] { ran = 2; }, &error));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(error.rfind("thread: could not start a thread", 0), 0u) << error;
}

}  // namespace
