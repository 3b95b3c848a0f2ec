// The rumble, stick-cursor and auto-win installers against a full hook
// registry: each reports its failure once and later calls do nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/function_hooks.h"
#include "zan/actions/auto_win.h"
#include "zan/controller/rumble.h"
#include "zan/controller/stick_cursor.h"
#include "zan/release.h"

namespace {

// Stands in as the callback for the fillers and the extra hook; the test runs no guest program,
// only registration.
int decline(uint32_t, int, GbaCpuState*) { return 0; }

TEST(HookInstallers, FullRegistryGivesEachFailureLineOnce) {
  // Static storage keeps the name pointers valid after the test returns, since the fillers are not
  // unregistered here.
  static char names[kFunctionHookCapacity][24];
  int filled = 0;
  for (int i = 0; i < kFunctionHookCapacity; ++i) {
    std::snprintf(names[i], sizeof names[i], "test.filler-%d", i);
    // Each filler gets its own name and address, two bytes apart: filler 3 goes to 0x08000006. The
    // sum counts accepted registrations, as a refused one returns 0.
    filled += register_function_hook(names[i], 0x08000000u + 2u * static_cast<uint32_t>(i), 1, decline);
  }
  ASSERT_GT(filled, 0);
  ASSERT_EQ(register_function_hook("test.one-more", 0x08100000, 1, decline), 0);  // full

  testing::internal::CaptureStderr();
  // The second round must print nothing, or the exact comparison below would find a line twice.
  for (int round = 0; round < 2; ++round) {
    zan::rumble_install();
    zan::stick_cursor_install();
    zan::auto_win_install();
  }
  char rumble[80];
  std::snprintf(rumble, sizeof rumble, "rumble: could not hook m4aSongNumStart %08X\n", zan::rel::kSongStartRoutine);
  // The registry's own refusal lines aside.
  std::string log, all = testing::internal::GetCapturedStderr();
  for (size_t at = 0, end; at < all.size(); at = end + 1) {
    end = all.find('\n', at);
    // A last line without a newline ends at the text's end; substr clamps the extra character.
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at + 1);
    if (line.rfind("[quillon:mod]", 0) != 0) log += line;
  }
  // Equality also fixes the order, which follows the install calls above.
  EXPECT_EQ(log, std::string(rumble) +
                                                        "stick_cursor: analog cursor hooks NOT installed\n"
                                                        "auto_win: hook NOT installed\n"
                                                        "auto_win: task hook NOT installed\n");
  EXPECT_EQ(function_hook_enabled("zan.rumble-song-start"), 0);
  EXPECT_EQ(function_hook_enabled("zan.auto-win-task"), 0);
}

}  // namespace
