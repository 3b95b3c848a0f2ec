// The vs-bot in the computer's game, on scripted RAM: its generator and
// pick, the hold-wait-watch rhythm, the key script, the deploy list, the
// placement, the leader and the link menus.
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "army_fixture.h"
#include "console/io_registers.h"
#include "console/sio_link.h"
#include "host/host_input.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using army_test::ArmyTest;
namespace rel = zan::rel;

struct Press {
  uint32_t frame;
  uint16_t buttons;  // pressed bits
  bool operator==(const Press&) const = default;
};

class VsBotTest : public ArmyTest {
 protected:
  env_test::ScopedEnv seed_{"ZAN_AI_SEED", "5489"};
  void SetUp() override {
    ArmyTest::SetUp();
    testing::internal::CaptureStderr();
    zan::ai_army_install();
    zan::vs_bot_install();
    testing::internal::GetCapturedStderr();
  }
  uint16_t keys() const { return bus_->io.reg16(gba::kKeyinput); }
  // Runs frames first..last; `react` sees every new press (the game's
  // answer to it) and the presses are recorded.
  std::vector<Press> run(uint32_t first, uint32_t last, const std::function<void(const Press&)>& react = {}) {
    std::vector<Press> presses;
    uint16_t before = 0;
    for (uint32_t f = first; f <= last; ++f) {
      zan::vs_bot_frame(f);
      const uint16_t pressed = static_cast<uint16_t>(~keys() & 0x3FF);
      if (pressed && pressed != before) {
        presses.push_back({f, pressed});
        if (react) react(presses.back());
      }
      before = pressed;
    }
    return presses;
  }
  void deploy_screen(int phase, int sub) {
    put8(rel::kArmyBattleByte, 4);
    put8(rel::kArmyPrep, 0);
    put8(rel::kArmyPhase, static_cast<uint8_t>(phase));
    put8(rel::kArmySub, static_cast<uint8_t>(sub));
  }
};

constexpr uint16_t kA = 0x001, kRight = 0x010, kLeft = 0x020, kUp = 0x040, kDown = 0x080, kR = 0x100;

TEST(VsBotPick, SeedAndMultiplyAndReject) {
  zan::vs_bot_reset_for_tests();
  std::mt19937 reference(5489u);
  EXPECT_EQ(reference(), 3499211612u);  // MT19937's first output
  EXPECT_EQ(zan::vs_bot_pick(5), 4u);   // 3499211612 * 5 >> 32
  // Every index of a small range comes up, none outside it.
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 700; ++i) {
    const uint32_t k = zan::vs_bot_pick(7);
    ASSERT_LT(k, 7u);
    ++seen[k];
  }
  for (int n : seen) EXPECT_GT(n, 50);
  EXPECT_EQ(zan::vs_bot_pick(1), 0u);
}

TEST_F(VsBotTest, SeedFromTheEnvironment) {
  for (const char* seed : {"5489", "0x1571", "012561"}) {
    zan::vs_bot_reset_for_tests();
    env_test::ScopedEnv s("ZAN_AI_SEED", seed);
    zan::vs_bot_install();
    EXPECT_EQ(zan::vs_bot_pick(5), 4u) << seed;
  }
}

TEST_F(VsBotTest, HoldWaitAndWatch) {
  // The deploy list with five units deployed: every decision presses R.
  deploy_screen(2, 5);
  for (int i = 0; i < 5; ++i) side(i, static_cast<uint8_t>(0x80 | i), i, 0);
  std::vector<uint16_t> held;
  for (uint32_t f = 1; f <= 22; ++f) {
    zan::vs_bot_frame(f);
    held.push_back(keys());
  }
  // Read 1 records the screen, reads 2-7 are equal: R on frames 7-10; then
  // five frames released without a read, six equal reads, R on frame 21.
  std::vector<uint16_t> expect(22, 0x3FF);
  for (int f : {7, 8, 9, 10, 21, 22}) expect[f - 1] = 0x3FF & ~kR;
  EXPECT_EQ(held, expect);
  // The filter answers the same.
  EXPECT_EQ(zan::vs_bot_key_filter(0x3FF), 0x3FF & ~kR);
}

TEST_F(VsBotTest, ScreenChangeRestartsTheWatch) {
  deploy_screen(2, 5);
  for (int i = 0; i < 5; ++i) side(i, static_cast<uint8_t>(0x80 | i), i, 0);
  for (uint32_t f = 1; f <= 4; ++f) zan::vs_bot_frame(f);
  put8(rel::kArmyListRow, 1);  // a new signature at frame 5
  const std::vector<Press> p = run(5, 12);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (Press{11, kR}));
}

TEST_F(VsBotTest, DeployListWalksToTheChosenEntry) {
  env_test::ScopedEnv log("ZAN_AI_BOT_LOG", "1");
  zan::vs_bot_reset_for_tests();
  testing::internal::CaptureStderr();
  zan::vs_bot_install();
  deploy_screen(2, 5);
  // Entries 10, 11, 12, 13 (the list ends at the repeated 10); 11 is
  // deployed, so the candidates are indices 0, 2 and 3 and seed 5489
  // picks index 2 of them: entry 3, row 1, right column.
  const uint8_t list[] = {10, 11, 12, 13, 10, 14};
  for (size_t i = 0; i < sizeof list; ++i) put8(rel::kBotDeployList + static_cast<uint32_t>(i), list[i]);
  side(0, 0x80 | 11, 4, 4);
  const std::vector<Press> p = run(1, 80, [&](const Press& press) {
    if (press.buttons == kDown) put8(rel::kArmyListRow, 1);
    if (press.buttons == kRight) put8(rel::kArmyListColumn, 1);
    if (press.buttons == kA) side(1, 0x80 | 13, 5, 5);  // dispatched
  });
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p[0].buttons, kDown);
  EXPECT_EQ(p[1].buttons, kRight);
  EXPECT_EQ(p[2].buttons, kA);
  // Then one of entries 0 and 2 (row 0): Up from row 1.
  EXPECT_EQ(p[3].buttons, kUp);
  EXPECT_NE(said.find("vs-bot: frame 1 on\n"), std::string::npos) << said;
  EXPECT_NE(said.find("vs-bot: frame 7 press 080 (list)\n"), std::string::npos) << said;
  EXPECT_NE(said.find("press 001 (dispatch this unit)"), std::string::npos) << said;

  // The same seed, the same screens: the same presses.
  std::vector<Press> first = p;
  for (int k = 0; k < 2; ++k) {
    zan::vs_bot_reset_for_tests();
    testing::internal::CaptureStderr();
    zan::vs_bot_install();
    testing::internal::GetCapturedStderr();
    put8(rel::kArmyListRow, 0);
    put8(rel::kArmyListColumn, 0);
    side(1, 0, 0, 0);
    std::vector<Press> again = run(1, 80, [&](const Press& press) {
      if (press.buttons == kDown) put8(rel::kArmyListRow, 1);
      if (press.buttons == kRight) put8(rel::kArmyListColumn, 1);
      if (press.buttons == kA) side(1, 0x80 | 13, 5, 5);
    });
    EXPECT_EQ(again, first);
  }
}

TEST_F(VsBotTest, DeployListGivesUpAndPressesR) {
  deploy_screen(2, 5);
  const uint8_t list[] = {1, 2, 3, 4, 5, 6, 7, 1};
  for (size_t i = 0; i < sizeof list; ++i) put8(rel::kBotDeployList + static_cast<uint32_t>(i), list[i]);
  // The cursor moves as in the game's list, but A dispatches nobody: each
  // chosen entry gets three A presses on one screen and is then given up;
  // after three given-up entries, R.
  std::vector<int> a_at;  // the cursor index at each A
  const std::vector<Press> p = run(1, 1500, [&](const Press& press) {
    uint8_t& column = bus_->ewram[rel::kArmyListColumn & 0x3FFFF];
    uint8_t& row = bus_->ewram[rel::kArmyListRow & 0x3FFFF];
    if (press.buttons == kDown) ++row;
    if (press.buttons == kUp) --row;
    if (press.buttons == kRight) column = 1;
    if (press.buttons == kLeft) column = 0;
    if (press.buttons == kA) a_at.push_back(column + 2 * row);
  });
  ASSERT_EQ(a_at.size(), 9u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a_at[3 * k], a_at[3 * k + 1]);
    EXPECT_EQ(a_at[3 * k], a_at[3 * k + 2]);
  }
  EXPECT_NE(a_at[0], a_at[3]);
  EXPECT_NE(a_at[3], a_at[6]);
  EXPECT_NE(a_at[0], a_at[6]);
  size_t last_a = 0;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i].buttons == kA) last_a = i;
  ASSERT_LT(last_a + 1, p.size());
  for (size_t i = last_a + 1; i < p.size(); ++i) EXPECT_EQ(p[i].buttons, kR);
}

TEST_F(VsBotTest, PlacementNeverChoosesAnOccupiedCell) {
  deploy_screen(2, 9);
  const uint32_t table = 0x02030000;
  put32(rel::kBotCellTable, table);
  // Cells 33 (row 1, column 1) and 66 (row 2, column 2) may be taken; 33
  // is occupied.
  put8(table + 4 * 33 + 2, 0x40);
  put8(table + 4 * 66 + 2, 0x41);
  put8(table + 4 * 67 + 2, 0x3F);
  side(0, 0x85, 1, 1);
  put16(rel::kBotCursorColumn, 0);
  put16(rel::kBotCursorRow, 0);
  const std::vector<Press> p = run(1, 120, [&](const Press& press) {
    const uint16_t c = static_cast<uint16_t>(bus_->iwram[rel::kBotCursorColumn & 0x7FFF]);
    const uint16_t r = static_cast<uint16_t>(bus_->iwram[rel::kBotCursorRow & 0x7FFF]);
    if (press.buttons == kRight) put16(rel::kBotCursorColumn, c + 1);
    if (press.buttons == kDown) put16(rel::kBotCursorRow, r + 1);
    if (press.buttons == kA) put8(rel::kArmySub, 8);
  });
  // Right, Right, Down, Down, then A on cell 66.
  std::vector<uint16_t> buttons;
  for (const Press& x : p) buttons.push_back(x.buttons);
  ASSERT_GE(buttons.size(), 5u);
  EXPECT_EQ(std::vector<uint16_t>(buttons.begin(), buttons.begin() + 5),
            (std::vector<uint16_t>{kRight, kRight, kDown, kDown, kA}));
  // The box after placing: "close the box".
  ASSERT_GE(buttons.size(), 6u);
  EXPECT_EQ(buttons[5], kA);

  // A cell table outside EWRAM, or no free cell: nothing is pressed.
  for (uint32_t t : {0x02040000u - 0x1000u + 4u, 0x01FF0000u, 0xFFFFF800u}) {
    zan::vs_bot_reset_for_tests();
    testing::internal::CaptureStderr();
    zan::vs_bot_install();
    testing::internal::GetCapturedStderr();
    deploy_screen(2, 9);
    put32(rel::kBotCellTable, t);
    EXPECT_TRUE(run(1, 40).empty()) << std::hex << t;
  }
}

TEST_F(VsBotTest, LeaderPickedThenConfirmed90FramesApart) {
  deploy_screen(3, 27);
  side(0, 0x81, 2, 0);  // the only deployed unit, at cell 2
  put8(rel::kArmyCur, 1);
  std::vector<Press> p = run(1, 600, [&](const Press& press) {
    if (press.buttons == kRight)
      put16(rel::kBotCursorColumn, static_cast<uint16_t>(bus_->iwram[rel::kBotCursorColumn & 0x7FFF] + 1));
    if (press.buttons == kA && bus_->iwram[rel::kArmyCur & 0x7FFF] == 1) put8(rel::kArmyCur, 0);  // picked
  });
  ASSERT_GE(p.size(), 6u);
  EXPECT_EQ(p[0].buttons, kRight);
  EXPECT_EQ(p[1].buttons, kRight);
  EXPECT_EQ(p[2].buttons, kA);  // "pick the leader"
  const uint32_t picked = p[2].frame;
  EXPECT_GE(p[3].frame - picked, 30u);
  EXPECT_LT(p[3].frame - picked, 30u + 16u);
  for (size_t i = 3; i < p.size(); ++i) {
    EXPECT_EQ(p[i].buttons, kA);
    if (i > 3) {
      EXPECT_GE(p[i].frame - p[i - 1].frame, 90u);
      EXPECT_LT(p[i].frame - p[i - 1].frame, 90u + 16u);
    }
  }
  // With the question open and the cursor on No: Up; on Yes: A.
  put8(rel::kBotBoxState, 3);
  put8(rel::kBotBoxCursor, 1);
  p = run(601, 680, [&](const Press& press) {
    if (press.buttons == kUp) put8(rel::kBotBoxCursor, 0);
  });
  size_t up = 0;
  while (up < p.size() && p[up].buttons != kUp) ++up;
  ASSERT_LT(up + 1, p.size());
  EXPECT_EQ(p[up + 1].buttons, kA);  // "appoint"
}

TEST_F(VsBotTest, ScreensAndModes) {
  const struct {
    const char* name;
    int phase, sub;
    uint8_t box_state, box_cursor;
    uint16_t first;  // 0: nothing pressed
  } cases[] = {
      {"close the box", 2, 8, 0, 0, kA},
      {"default facing", 2, 12, 0, 0, kA},
      {"Start Game", 3, 1, 0, 0, kA},
      {"start question on Yes", 3, 16, 3, 0, kA},
      {"start question on No", 3, 16, 3, 1, kUp},
      {"start without the question", 3, 16, 0, 0, 0},
      {"another sub", 2, 7, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zan::vs_bot_reset_for_tests();
    testing::internal::CaptureStderr();
    zan::vs_bot_install();
    testing::internal::GetCapturedStderr();
    deploy_screen(c.phase, c.sub);
    put8(rel::kBotBoxState, c.box_state);
    put8(rel::kBotBoxCursor, c.box_cursor);
    const std::vector<Press> p = run(1, 10);
    if (c.first) {
      ASSERT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0], (Press{7, c.first}));
    } else {
      EXPECT_TRUE(p.empty());
    }
  }

  // The AI switched off pauses the bot on a deploy screen; prep not 0 or
  // outside a battle without a link switches it off too.
  zan::vs_bot_reset_for_tests();
  testing::internal::CaptureStderr();
  zan::vs_bot_install();
  deploy_screen(2, 12);
  zan::ai_army_toggle();
  EXPECT_TRUE(run(1, 20).empty());
  zan::ai_army_toggle();
  EXPECT_EQ(run(21, 30).size(), 1u);
  put8(rel::kArmyPrep, 1);
  EXPECT_TRUE(run(31, 50).empty());
  put8(rel::kArmyBattleByte, 0);
  EXPECT_TRUE(run(51, 70).empty());
  testing::internal::GetCapturedStderr();
}

TEST_F(VsBotTest, KeyScript) {
  TempFolder folder;
  const struct {
    const char* text;
    size_t lines;
    std::vector<uint16_t> keys;  // frames 1.. (the bot on the deploy screen after the script)
    uint32_t on_frame;
  } cases[] = {
      {"2,0x3fe\n4,0x3fd\n3,0x3fb\n", 3, {0x3FF, 0x3FE, 0x3FB}, 4},
      {"# comment\nbad\n1,0x7fd\n2,3fe\n", 1, {0x3FD}, 2},
  };
  for (const auto& c : cases) {
    zan::vs_bot_reset_for_tests();
    const std::string file = folder.write_text("keys.txt", c.text);
    env_test::ScopedEnv script("ZAN_KEY_SCRIPT", file.c_str());
    env_test::ScopedEnv log("ZAN_AI_BOT_LOG", "1");
    testing::internal::CaptureStderr();
    zan::vs_bot_install();
    deploy_screen(2, 12);
    std::vector<uint16_t> got;
    for (uint32_t f = 1; f <= c.keys.size(); ++f) {
      zan::vs_bot_frame(f);
      got.push_back(keys());
      EXPECT_EQ(zan::vs_bot_key_filter(0x3FF), keys());
    }
    zan::vs_bot_frame(static_cast<uint32_t>(c.keys.size()) + 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.keys);
    EXPECT_EQ(said.rfind("vs-bot: key script " + file + ", " + std::to_string(c.lines) + " lines\n", 0), 0u) << said;
    EXPECT_NE(said.find("vs-bot: frame " + std::to_string(c.on_frame) + " on\n"), std::string::npos) << said;
  }

  // "120,0x3fe": A from frame 120; the bot takes over at 121.
  zan::vs_bot_reset_for_tests();
  const std::string file = folder.write_text("keys.txt", "120,0x3fe\n");
  env_test::ScopedEnv script("ZAN_KEY_SCRIPT", file.c_str());
  testing::internal::CaptureStderr();
  zan::vs_bot_install();
  testing::internal::GetCapturedStderr();
  deploy_screen(2, 12);
  // The script's A on frame 120, released at 121 when the bot takes over;
  // the bot's own first A on its seventh read.
  EXPECT_EQ(run(1, 130), (std::vector<Press>{{120, kA}, {127, kA}}));
}

uint16_t prev_filter(uint16_t keys) { return static_cast<uint16_t>(keys & ~0x200); }

TEST_F(VsBotTest, FilterChainsThePreviousOne) {
  zan::vs_bot_reset_for_tests();
  g_keyinput_filter = prev_filter;
  testing::internal::CaptureStderr();
  zan::vs_bot_install();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_keyinput_filter, &zan::vs_bot_key_filter);
  // Off: the previous filter's answer, to the filter and to KEYINPUT.
  EXPECT_EQ(zan::vs_bot_key_filter(0x3FE), 0x1FE);
  zan::vs_bot_frame(1);
  EXPECT_EQ(keys(), 0x1FF);
  // On: the bot's buttons alone.
  deploy_screen(2, 12);
  run(2, 8);
  EXPECT_EQ(zan::vs_bot_key_filter(0x3FF), 0x3FE);
  zan::vs_bot_reset_for_tests();
  EXPECT_EQ(g_keyinput_filter, &prev_filter);
  g_keyinput_filter = nullptr;
}

TEST_F(VsBotTest, LinkMenus) {
  // A linked link: this process's parent and a child in the same process.
  const int port = gba::sio_link_start_parent(0, 0);
  ASSERT_GT(port, 0);
  gba::SioLink* child = gba::sio_link_create(false, port, "127.0.0.1", -1, gba::sio_link_env_token());
  gba::SioLink* link = gba::sio_link_instance();
  ASSERT_NE(link, nullptr);
  link->advance(0);
  child->advance(0);
  for (int i = 0; i < 400 && !(link->linked() && child->linked()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(link->linked());

  put8(rel::kArmyBattleByte, 0);
  const struct {
    const char* name;
    uint32_t word;
    uint8_t byte, ef0;
    bool presses;
  } cases[] = {
      {"rules screen, ef0 not 2", rel::kBotRulesScreen, 1, 0, true},
      {"rules screen, ef0 2", rel::kBotRulesScreen, 1, 2, true},
      {"another menu, ef0 2", 0x08000000, 0, 2, true},
      {"another menu, ef0 not 2", 0x08000000, 0, 1, false},
      {"rules word, byte not 1", rel::kBotRulesScreen, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zan::vs_bot_reset_for_tests();
    testing::internal::CaptureStderr();
    zan::vs_bot_install();
    testing::internal::GetCapturedStderr();
    put32(rel::kBotLinkMenuWord, c.word);
    put8(rel::kBotLinkMenuByte, c.byte);
    put8(rel::kBotEf0, c.ef0);
    const std::vector<Press> p = run(1, 200);
    if (!c.presses) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    // Two presses at the usual rhythm, then on the unchanged screen at
    // most one press in 60 frames.
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0], (Press{7, kA}));
    EXPECT_EQ(p[1], (Press{21, kA}));
    for (size_t i = 2; i < p.size(); ++i) EXPECT_GE(p[i].frame - p[i - 1].frame, 60u);
  }
  gba::sio_link_shutdown(child);
  gba::sio_link_stop();
  // Without a link: off.
  zan::vs_bot_reset_for_tests();
  testing::internal::CaptureStderr();
  zan::vs_bot_install();
  EXPECT_TRUE(run(1, 30).empty());
  testing::internal::GetCapturedStderr();
}

}  // namespace
