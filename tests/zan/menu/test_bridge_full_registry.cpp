// The menu's installer when the function-hook registry has no room left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/host_input.h"
#include "tools/function_hooks.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_input.h"

namespace {

// Fills the function-hook registry to its capacity with dummy hooks and then runs the menu's
// installer, so its registrations find no room. The test reads stderr for a line about each failed
// group of hooks, and checks that the key filter, a plain global pointer outside the registry, is
// set all the same.
int other_hook(uint32_t, int, GbaCpuState*) { return 0; }

TEST(MenuBridgeFullRegistry, EveryHookReportsItselfAndTheKeyFilterStays) {
  // Static storage keeps the name strings alive after the test body, which leaves its hooks
  // registered.
  static char names[kFunctionHookCapacity][16];
  int filled = 0;
  for (int i = 0; i < kFunctionHookCapacity; ++i) {
    std::snprintf(names[i], sizeof names[i], "other.%d", i);
    filled += register_function_hook(names[i], 0x08100000u + 2u * static_cast<uint32_t>(i), 1, other_hook);
  }
  ASSERT_EQ(filled, kFunctionHookCapacity);
  g_keyinput_filter = nullptr;
  testing::internal::CaptureStderr();
  zan::menu_install_hooks();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("menu: the game's OPTION hooks NOT installed\n"), std::string::npos) << err;
  EXPECT_NE(err.find("menu: sound hook NOT installed\n"), std::string::npos);
  EXPECT_NE(err.find("menu: SoundMain hook NOT installed\n"), std::string::npos);
  EXPECT_FALSE(function_hook_enabled("zan.menu-sound"));
  EXPECT_EQ(g_keyinput_filter, zan::menu_key_filter);
  g_keyinput_filter = nullptr;
}

}  // namespace
