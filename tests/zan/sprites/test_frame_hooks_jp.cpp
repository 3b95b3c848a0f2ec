// The Japanese program's sprite hooks: the game's cull instructions it
// widens, and the cursor task it finds in its own task list.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/generated_abi.h"
#include "support/runtime_console.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/warp/warp.h"

namespace {

TEST(ObjCullJp, OnlyTheJapaneseCullInstructionsAreAnswered) {
  test_support::reset_runtime_state();
  auto console = std::make_unique<test_support::RuntimeConsole>();
  zan::obj_hooks_reset_for_tests();
  zan::obj_hooks_install();
  testing::internal::CaptureStderr();
  zan::obj_cull(120, 120, 60, 60);
  testing::internal::GetCapturedStderr();
  struct Case {
    uint32_t pc;
    uint32_t game;
    int answer;  // -1: the game keeps its immediate
  };
  const Case cases[] = {
      {0x080770C4, 32, 120 + 32},  {0x080770C8, 152, (120 + 120 + 305) >> 1}, {0x080770D4, 16, 60 + 16},
      {0x080770DC, 192, 60 + 192}, {0x08076874, 32, -1},                       {0x08076878, 152, -1},
      {0x08076884, 16, -1},        {0x0807688C, 192, -1},                      {0x080770C6, 32, -1},
  };
  for (const Case& c : cases) {
    uint32_t v = 7;
    const int answered = zan::obj_cull_immediate(c.pc, c.game, &v);
    EXPECT_EQ(answered ? static_cast<int>(v) : -1, c.answer) << std::hex << c.pc;
  }
  zan::obj_hooks_reset_for_tests();
}

}  // namespace
