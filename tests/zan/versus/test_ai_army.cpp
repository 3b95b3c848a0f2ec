// The computer's army in the computer's game: the side hook's answers at
// the turn and picker sites, the fork hook's line, F7 and the start frame,
// the trace, the state line and the RAM dumps.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "army_fixture.h"
#include "runtime/generated_abi.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"

namespace {

using army_test::ArmyTest;
namespace rel = zan::rel;

struct Call {
  int result;
  uint32_t r0, r15;
  std::string said;
};

Call ask(uint32_t return_address, uint32_t variable) {
  GbaCpuState cpu{};
  cpu.R[0] = variable;
  cpu.R[14] = return_address | 1;
  cpu.R[15] = 0x12345678;
  testing::internal::CaptureStderr();
  const int result = zan::ai_army_side_hook(rel::kArmySideRoutine, 1, &cpu);
  return {result, cpu.R[0], cpu.R[15], testing::internal::GetCapturedStderr()};
}

std::string fork_line(uint32_t caller) {
  GbaCpuState cpu{};
  cpu.R[14] = caller | 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zan::ai_army_fork_hook(rel::kArmyForkRoutine, 1, &cpu), 0);
  return testing::internal::GetCapturedStderr();
}

void install() {
  testing::internal::CaptureStderr();
  zan::ai_army_install();
  testing::internal::GetCapturedStderr();
}

TEST_F(ArmyTest, InstallRegistersBothHooksAndTheAiPlays) {
  EXPECT_TRUE(zan::ai_army_possible());
  EXPECT_FALSE(zan::ai_army_playing());
  install();
  EXPECT_TRUE(zan::ai_army_playing());
  EXPECT_EQ(function_hook_enabled("zan.ai-army-side"), 1);
  EXPECT_EQ(function_hook_enabled("zan.ai-army-fork"), 1);
  // Without ZAN_AI_TRACE no observer.
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
}

TEST_F(ArmyTest, SideHookAnswersComputerOnlyWhereItShould) {
  install();
  versus_battle();
  const uint32_t picker = rel::kArmyPickerSites[1], turn = rel::kArmyTurnSites[0];
  // Unlisted return address, a battle byte not 4, equal side flags: the
  // routine runs.
  EXPECT_EQ(ask(0x0806AE70, 1).result, 0);
  put8(rel::kArmyBattleByte, 3);
  EXPECT_EQ(ask(turn, 1).result, 0);
  put8(rel::kArmyBattleByte, 4);
  put8(rel::kArmyFlags20, 0x10);
  EXPECT_EQ(ask(turn, 1).result, 0);
  EXPECT_EQ(ask(picker, 1).result, 0);
  put8(rel::kArmyFlags20, 0);

  // A picker asking s7 (1) is answered and logged every time; another
  // variable runs the routine.
  for (int i = 0; i < 2; ++i) {
    const Call c = ask(picker, 1);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.r0, 1u);
    EXPECT_EQ(c.r15, picker);
    char line[96];
    std::snprintf(line, sizeof line, "ai-army: frame 0 picker asks variable 1 (from %08X): computer\n", picker - 4);
    EXPECT_EQ(c.said, line);
  }
  EXPECT_EQ(ask(picker, 0).result, 0);
  EXPECT_EQ(ask(picker, 0x10001).result, 1);  // the variable is R0's low half

  // F7 off: nothing is answered.
  testing::internal::CaptureStderr();
  zan::ai_army_toggle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ai-army: the AI no longer plays this army\n");
  EXPECT_EQ(ask(picker, 1).result, 0);
  EXPECT_EQ(ask(turn, 1).result, 0);
  testing::internal::CaptureStderr();
  zan::ai_army_toggle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ai-army: the AI plays this army\n");

  // No console: the routine runs.
  set_current_bus(nullptr);
  EXPECT_EQ(ask(picker, 1).result, 0);
}

TEST_F(ArmyTest, TurnLinesUntilVariableOneIsAsked) {
  install();
  versus_battle();
  zan::ai_army_frame(77);
  const uint32_t turn = rel::kArmyTurnSites[1];
  char line0[96];
  std::snprintf(line0, sizeof line0, "ai-army: frame 77 turn asks variable 0 (from %08X): computer\n", turn - 4);
  const std::string l0 = line0;
  std::string l1 = l0;
  l1.replace(l1.find("variable 0"), 10, "variable 1");
  const struct {
    uint32_t variable;
    std::string said;
  } steps[] = {{0, l0}, {0, l0}, {1, l1}, {0, ""}, {1, ""}, {5, ""}};
  for (const auto& s : steps) {
    const Call c = ask(turn, s.variable);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.r0, 1u);
    EXPECT_EQ(c.r15, turn);
    EXPECT_EQ(c.said, s.said);
  }
  // The turn routine runs again: lines again.
  fork_line(0x0806D000);
  EXPECT_EQ(ask(turn, 0).said, l0);
}

TEST_F(ArmyTest, ForkLine) {
  install();
  versus_battle();
  zan::ai_army_frame(12);
  side(0, 0x81, 1, 2);           // own
  side(1, 0x80, 0, 0, 0x20, 1);  // flag 0x20: not own; done
  side(2, 0xFF, 0, 0, 0, 2);     // not own; done
  side(3, 0xFE, 0, 0);           // own
  side(4, 0x7F, 0, 0);           // not own
  const uint32_t table = 0x02030000;
  put32(rel::kBattleUnitTablePointer, table);
  // Entry 0: roster record 2 at cell (3, 4); entry 1 a record with +0x4E
  // zero; entry 2 not a record start; entry 3 record 15 at (31, 0).
  const uint32_t roster = rel::kArmyRoster;
  put32(table, roster + 2 * 104);
  put16(table + 0x10, 3 * 32 + 31);
  put16(table + 0x14, 4 * 32);
  put16(roster + 2 * 104 + 0x40, 513);
  put8(roster + 2 * 104 + 0x4E, 1);
  put32(table + 208, roster + 5 * 104);
  put32(table + 2 * 208, roster + 5 * 104 + 4);
  put8(roster + 5 * 104 + 0x4E, 0);
  put8(roster + 5 * 104 + 4 + 0x4E, 1);
  put32(table + 3 * 208, roster + 15 * 104);
  put8(roster + 15 * 104 + 0x4E, 9);
  put16(roster + 15 * 104 + 0x40, 7);
  put16(table + 3 * 208 + 0x10, 31 * 32);
  EXPECT_EQ(fork_line(0x0806AB01),
            "ai-army: frame 12 fork caller 0806AB00 vs=1 f7=1 f20=0 on=1 own=0009 done=0006 | 2:513@3,4 15:7@31,0\n");

  // A table address outside EWRAM (also one that would wrap): no list.
  for (uint32_t t : {0xFFFFF000u, 0x02040000u - 0x1520u + 4u, 0x01FFFFF0u}) {
    put32(rel::kBattleUnitTablePointer, t);
    EXPECT_EQ(fork_line(0x0806AB00),
              "ai-army: frame 12 fork caller 0806AB00 vs=1 f7=1 f20=0 on=1 own=0009 done=0006 |\n");
  }

  // Many units: the text stays within 159 characters and ends at an entry.
  const uint32_t last = 0x02040000u - 0x1520u;
  put32(rel::kBattleUnitTablePointer, last);
  for (uint32_t k = 0; k < 26; ++k) {
    put32(last + k * 208, roster + (k % 16) * 104);
    put16(last + k * 208 + 0x10, 0xFFFF);
    put16(last + k * 208 + 0x14, 0xFFFF);
  }
  for (uint32_t i = 0; i < 16; ++i) {
    put8(roster + i * 104 + 0x4E, 1);
    put16(roster + i * 104 + 0x40, 65535);
  }
  const std::string line = fork_line(0x0806AB00);
  const std::string units = line.substr(line.find('|') + 1);
  EXPECT_LE(units.size() - 1, 159u);
  EXPECT_EQ(units.rfind(" 0:65535@2047,2047", 0), 0u);
  EXPECT_EQ(units.back(), '\n');
  EXPECT_EQ(units[units.size() - 2], '7');  // a whole entry last

  // Outside a versus battle and without the AI.
  put8(rel::kArmyBattleByte, 0);
  put32(rel::kBattleUnitTablePointer, 0);
  testing::internal::CaptureStderr();
  zan::ai_army_toggle();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fork_line(0x0806AB00),
            "ai-army: frame 12 fork caller 0806AB00 vs=0 f7=1 f20=0 on=0 own=0009 done=0006 |\n");
  set_current_bus(nullptr);
  EXPECT_EQ(fork_line(0x0806AB00), "");
}

TEST_F(ArmyTest, StartFrameSwitchesTheAiOnOnce) {
  env_test::ScopedEnv at("ZAN_AI_ARMY_AT", "30");
  install();
  testing::internal::CaptureStderr();
  zan::ai_army_toggle();  // off
  zan::ai_army_frame(29);
  EXPECT_FALSE(zan::ai_army_playing());
  zan::ai_army_frame(31);
  EXPECT_TRUE(zan::ai_army_playing());
  zan::ai_army_toggle();  // off again: the start frame does not fire twice
  zan::ai_army_frame(40);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ai-army: the AI no longer plays this army\nai-army: the AI plays this army\n"
            "ai-army: the AI no longer plays this army\n");
  EXPECT_FALSE(zan::ai_army_playing());

  // Reached while the AI plays: handled without a message.
  zan::ai_army_reset_for_tests();
  install();
  testing::internal::CaptureStderr();
  zan::ai_army_frame(30);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ArmyTest, DumpsAndStateLines) {
  TempFolder folder;
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  env_test::ScopedEnv dump("ZAN_AI_DUMP", "5,5,x9");
  env_test::ScopedEnv log("ZAN_AI_STATE_LOG", "1");
  install();
  bus_->ewram[0] = 0xAB;
  bus_->iwram[0x7FFF] = 0xCD;
  put8(rel::kArmyPhase, 2);
  put8(rel::kArmyStack + 3, 0x44);
  put8(rel::kArmySub + 1, 0x9);
  put8(rel::kArmyCur, 1);
  put8(rel::kArmyListRow, 3);
  testing::internal::CaptureStderr();
  zan::ai_army_frame(4);
  zan::ai_army_frame(5);
  put8(rel::kArmyPrep, 0x1F);
  zan::ai_army_frame(6);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "ai-state: frame 4 prep=00 phase=02 stack=00.00.00.44 sub=00.09 cur=01 list=00/03\n"
            "ai-state: frame 6 prep=1F phase=02 stack=00.00.00.44 sub=00.09 cur=01 list=00/03\n");
  EXPECT_EQ(std::filesystem::file_size("ew_5.bin"), 262144u);
  EXPECT_EQ(std::filesystem::file_size("iw_5.bin"), 32768u);
  EXPECT_FALSE(std::filesystem::exists("ew_4.bin"));
  EXPECT_FALSE(std::filesystem::exists("ew_9.bin"));
  std::ifstream ew("ew_5.bin", std::ios::binary), iw("iw_5.bin", std::ios::binary);
  EXPECT_EQ(ew.get(), 0xAB);
  iw.seekg(0x7FFF);
  EXPECT_EQ(iw.get(), 0xCD);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

void previous_observer(uint32_t pc) { g_cpu.R[3] = pc; }

TEST_F(ArmyTest, TraceObserver) {
  g_runtime_fn_entry_hook = previous_observer;
  env_test::ScopedEnv trace("ZAN_AI_TRACE", "8012345,0x8000100,8000100,zz,80000");
  install();
  ASSERT_EQ(g_runtime_fn_entry_hook, &zan::ai_army_trace_hook);
  zan::ai_army_frame(3);
  g_cpu.R[0] = 1;
  g_cpu.R[1] = 2;
  g_cpu.R[2] = 3;
  g_cpu.R[14] = 0x08000211;
  testing::internal::CaptureStderr();
  g_runtime_fn_entry_hook(0x08012345);
  g_runtime_fn_entry_hook(0x08000101);  // listed twice: one line
  g_runtime_fn_entry_hook(0x08000000);  // after "zz": not listed
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ai-trace: frame 3 08012344 from 0800020C r0=00000001 r1=00000002 r2=00000003\n"
            "ai-trace: frame 3 08000100 from 0800020C r0=00000001 r1=00000002 r2=00000003\n");
  EXPECT_EQ(g_cpu.R[3], 0x08000000u);  // the previous observer saw every entry
  zan::ai_army_reset_for_tests();
  EXPECT_EQ(g_runtime_fn_entry_hook, &previous_observer);
  g_runtime_fn_entry_hook = nullptr;
  g_cpu = GbaCpuState{};

  // Text with no digit first: an observer with an empty list.
  env_test::ScopedEnv none("ZAN_AI_TRACE", "zz");
  install();
  EXPECT_EQ(g_runtime_fn_entry_hook, &zan::ai_army_trace_hook);
  testing::internal::CaptureStderr();
  g_runtime_fn_entry_hook(0x08012345);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  zan::ai_army_reset_for_tests();
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
}

}  // namespace
