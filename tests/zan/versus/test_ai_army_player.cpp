// In the player's game (no ZAN_VS_OPPONENT) the computer's army and the
// vs-bot do nothing: no hooks, no filter, no lines, no dumps, no keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "console/bus.h"
#include "console/io_registers.h"
#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/versus/ai_army.h"
#include "zan/versus/vs_bot.h"

namespace {

// Sets up what the AI would react to (a console, battle byte 4, the dump, log and trace settings)
// and leaves just ZAN_VS_OPPONENT unset. It then runs install, the F7 toggle, twelve frames and a
// direct call of the side hook under one stderr capture, so silence covers them all.
TEST(ArmyInThePlayersGame, NothingActs) {
  ::unsetenv("ZAN_VS_OPPONENT");
  TempFolder folder;
  const std::string cwd = std::filesystem::current_path().string();
  // A dump is written under a relative name, so a stray one would land here. The working directory
  // belongs to the whole process, hence the change back at the end.
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  env_test::ScopedEnv dump("ZAN_AI_DUMP", "1");
  env_test::ScopedEnv log("ZAN_AI_STATE_LOG", "1");
  env_test::ScopedEnv trace("ZAN_AI_TRACE", "8000000");
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  // Keys are active low: 0x3FF is all ten released, and a pressed key would clear a bit.
  bus->io.set_keys(0x3FF);
  // The mask turns a bus address into an index into the 256 KiB array, as 0x02030000 into 0x30000.
  bus->ewram[zan::rel::kArmyBattleByte & 0x3FFFF] = 4;
  bus->ewram[zan::rel::kArmyFlags7 & 0x3FFFF] = 0x80;
  bus->ewram[zan::rel::kArmyPhase & 0x3FFFF] = 2;
  bus->ewram[zan::rel::kArmySub & 0x3FFFF] = 12;

  testing::internal::CaptureStderr();
  zan::ai_army_install();
  zan::vs_bot_install();
  zan::ai_army_toggle();
  for (uint32_t f = 1; f <= 12; ++f) {
    zan::ai_army_frame(f);
    zan::vs_bot_frame(f);
  }
  GbaCpuState cpu{};
  cpu.R[14] = zan::rel::kArmyTurnSites[0] | 1;
  EXPECT_EQ(zan::ai_army_side_hook(zan::rel::kArmySideRoutine, 1, &cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_FALSE(zan::ai_army_possible());
  EXPECT_FALSE(zan::ai_army_playing());
  EXPECT_EQ(function_hook_enabled("zan.ai-army-side"), 0);
  EXPECT_EQ(function_hook_enabled("zan.ai-army-fork"), 0);
  EXPECT_EQ(g_keyinput_filter, nullptr);
  EXPECT_EQ(bus->io.reg16(gba::kKeyinput), 0x3FF);
  EXPECT_FALSE(std::filesystem::exists("ew_1.bin"));
  set_current_bus(nullptr);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

}  // namespace
