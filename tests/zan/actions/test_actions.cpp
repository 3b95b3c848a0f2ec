// The action hooks on synthetic guest memory with an injected clock: the
// next-unit hook's shortcut and cursor timing, the request functions, the
// navigation-message, map and palette hooks, and requests posted from
// several threads at once.
#include <atomic>
#include <chrono>
#include <climits>
#include <set>
#include <thread>

#include "runtime/host_globals.h"
#include "support/scoped_env.h"
#include "zan/settings/view_sizes.h"
#include "actions_fixture.h"

namespace {

using actions_test::ActionsTest;
using actions_test::g_now;

constexpr uint32_t kControl = 0x02010000;
constexpr uint32_t kUnitTable = 0x02011000;
constexpr uint32_t kCursorMode = 0x03000FD5;

class NextUnit : public ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    w32(0x0202AB8C, kControl);
    w32(0x0202A238, kUnitTable);
    for (uint32_t i = 0; i < 26; ++i) {
      w8(kUnitTable + 208 * i + 101, 0x10 + i);
      w16(kUnitTable + 208 * i + 16, 32 * (i + 1) + 7);  // cell i + 1
      w16(kUnitTable + 208 * i + 20, 32 * (2 * i) + 31);  // cell 2i
    }
  }
  // The hook's answer and where it sent the guest.
  struct Call {
    int handled;
    uint32_t pc, r0;
  };
  Call call() {
    GbaCpuState c = cpu(0x55, 0, 0x08001001);
    const int handled = zan::next_unit_hook(0x080745A4, 1, &c);
    return {handled, c.R[15], c.R[0]};
  }
};

TEST_F(NextUnit, AShortcutActsWithinItsWindowOnly) {
  struct Case {
    int64_t age;
    bool acts;
  };
  for (const Case& c : {Case{0, true}, Case{400, true}, Case{401, false}}) {
    SCOPED_TRACE(c.age);
    SetUp();
    zan::request_shortcut_first();
    g_now += c.age;
    const Call first = call();
    EXPECT_EQ(first.handled, c.acts ? 1 : 0);
    if (c.acts) {
      EXPECT_EQ(first.pc, 0x08074338u);
    }
    // A dropped press stays dropped; a taken one is gone.
    EXPECT_EQ(call().handled, 0);
    TearDown();
  }
}

TEST_F(NextUnit, CommandBytesAboveFourActAsNextOrPrevious) {
  struct Case {
    bool first;
    uint8_t byte;
    uint32_t r0;
  };
  for (const Case& c : {Case{true, 7, 0}, Case{false, 7, 1}, Case{true, 1, 1}, Case{false, 0, 0}, Case{false, 4, 4}}) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.byte));
    SetUp();
    w8(0x02001330 + (c.first ? 0 : 1), c.byte);
    c.first ? zan::request_shortcut_first() : zan::request_shortcut_second();
    const Call r = call();
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(r.pc, 0x08074338u);
    EXPECT_EQ(r.r0, c.r0);
    TearDown();
  }
}

TEST_F(NextUnit, PressesMoreThanTwoSecondsApartStartFromNoUnit) {
  struct Case {
    int64_t gap;
    uint32_t index;
  };
  for (const Case& c : {Case{1500, 5}, Case{2000, 5}, Case{2001, 255}}) {
    SCOPED_TRACE(c.gap);
    SetUp();
    w8(0x03000FD6, 0x33);
    zan::request_shortcut_first();
    ASSERT_EQ(call().handled, 1);
    EXPECT_EQ(r8(kControl + 1855), 255u);
    // The game moves to unit 5 and touches the cursor byte; the next call
    // takes the index and puts the cursor byte back.
    w8(kControl + 1855, 5);
    w8(0x03000FD6, 0x99);
    g_now += 20;
    EXPECT_EQ(call().handled, 0);
    EXPECT_EQ(r8(0x03000FD6), 0x33u);
    g_now += c.gap - 20;
    zan::request_shortcut_first();
    ASSERT_EQ(call().handled, 1);
    EXPECT_EQ(r8(kControl + 1855), c.index);
    TearDown();
  }
}

TEST_F(NextUnit, BusyBattleWaitsAndANewRecordStartsAfresh) {
  w8(kControl + 1854, 3);  // busy
  zan::request_shortcut_first();
  EXPECT_EQ(call().handled, 0);
  w8(kControl + 1854, 0);
  w32(0x0202A900, 1u << 12);  // busy flags
  EXPECT_EQ(call().handled, 0);
  w32(0x0202A900, 0);
  EXPECT_EQ(call().handled, 1);

  w32(0x0202AB8C, 0);  // no battle
  zan::request_shortcut_first();
  EXPECT_EQ(call().handled, 0);
}

TEST_F(NextUnit, ACursorRequestWaitsForCursorModeOneAtMost400Ms) {
  struct Case {
    int64_t mode_one_at;  // when the game reaches cursor mode 1
    bool carried_out;
  };
  for (const Case& c : {Case{0, true}, Case{400, true}, Case{401, false}}) {
    SCOPED_TRACE(c.mode_one_at);
    SetUp();
    w8(kCursorMode, 2);
    zan::request_cursor_to_unit(4);
    if (c.mode_one_at > 0) {
      EXPECT_EQ(call().handled, 0);
      EXPECT_EQ(r8(kCursorMode), 2u);  // waiting
      g_now += c.mode_one_at;
    }
    w8(kCursorMode, 1);
    EXPECT_EQ(call().handled, 0);
    EXPECT_EQ(r8(kCursorMode), c.carried_out ? 4u : 1u);
    EXPECT_EQ(r16(0x03000FDC), c.carried_out ? 5u : 0u);
    EXPECT_EQ(r16(0x03000FE0), c.carried_out ? 8u : 0u);
    // Done or gone: nothing more happens.
    w8(kCursorMode, 1);
    w16(0x03000FDC, 0);
    EXPECT_EQ(call().handled, 0);
    EXPECT_EQ(r16(0x03000FDC), 0u);
    TearDown();
  }
}

TEST_F(NextUnit, RequestsDoNothingDuringANetworkMatch) {
  zan::settings_set_vs_net_match(true);
  zan::request_shortcut_first();
  zan::request_shortcut_second();
  zan::on_input_event(2, 1);
  zan::request_cursor_to_unit(3);
  w8(kCursorMode, 1);
  EXPECT_EQ(call().handled, 0);
  EXPECT_EQ(r8(kCursorMode), 1u);
  zan::settings_set_vs_net_match(false);
  EXPECT_EQ(call().handled, 0);  // nothing was stored for later either
  // A cursor slot outside the table is no request.
  zan::request_cursor_to_unit(26);
  EXPECT_EQ(call().handled, 0);
  EXPECT_EQ(r8(kCursorMode), 1u);
}

TEST_F(NextUnit, ScriptedPressesFollowTheCallCounter) {
  // Call 2 presses the second shortcut; calls 4 to 6 hold the first button.
  env_test::ScopedEnv at("ZAN_NEXT_UNIT_AT", "-2,9");
  env_test::ScopedEnv held("ZAN_SHORTCUT_AT", "1:4-6");
  zan::actions_reset_for_tests();
  zan::actions_set_clock(actions_test::clock_now);
  w8(0x02001331, 0);
  w8(0x02001330, 2);  // the first button's command is held
  testing::internal::CaptureStdout();
  EXPECT_EQ(call().handled, 0);
  const Call second = call();
  EXPECT_EQ(second.handled, 1);
  EXPECT_EQ(second.r0, 0u);
  EXPECT_EQ(call().handled, 0);  // call 3: the restore
  const Call start = call();     // call 4: the scripted press of button 1
  EXPECT_EQ(start.r0, 2u);
  EXPECT_EQ(call().pc, 0x08074338u);  // 5: still held
  EXPECT_EQ(call().pc, 0x08074338u);  // 6
  const Call end = call();            // 7: released
  EXPECT_EQ(end.pc, 0x0806D970u);
  EXPECT_EQ(end.r0, 2u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("next_unit: call=2 t=100000 ms command 0 (second button) from idx=255\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("shortcut: call=4 start command 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("shortcut: call=7 release command 2\n"), std::string::npos) << out;
}

TEST_F(ActionsTest, InputEventsCountPressesAndMapTheShortcutButtons) {
  struct Case {
    bool swapped;
    uint32_t button;
    int direction;
  };
  w32(0x0202AB8C, kControl);
  w32(0x0202A238, kUnitTable);
  w8(0x02001330, 0);
  w8(0x02001331, 1);
  for (const Case& c : {Case{false, 2, +1}, Case{false, 3, -1}, Case{true, 2, -1}, Case{true, 3, +1}}) {
    SCOPED_TRACE(std::to_string(c.swapped) + " " + std::to_string(c.button));
    zan::set_swap_face(c.swapped);
    const uint32_t presses = zan::input_press_count();
    zan::on_input_event(c.button, 1);
    zan::on_input_event(c.button, 0);
    EXPECT_EQ(zan::input_press_count(), presses + 1);
    GbaCpuState r = cpu();
    g_now += 3000;  // each press is a first one again
    zan::on_input_event(c.button, 1);
    ASSERT_EQ(zan::next_unit_hook(0, 1, &r), 1);
    EXPECT_EQ(r.R[0], c.direction > 0 ? 0u : 1u);
    zan::on_input_event(c.button, 0);
    GbaCpuState restore = cpu();
    zan::next_unit_hook(0, 1, &restore);
  }
  EXPECT_EQ(g_pad_button_map[0], 1);  // swapped last: B presses A
  EXPECT_EQ(g_pad_button_map[1], 0);

  // The menu open: the shortcut buttons do nothing; the sticks go to the tap.
  actions_test::g_menu_open = true;
  zan::on_input_event(2, 1);
  GbaCpuState r = cpu();
  EXPECT_EQ(zan::next_unit_hook(0, 1, &r), 0);
  zan::on_input_event(7, 1);
  zan::on_input_event(8, 1);
  zan::on_input_event(7, 0);
  zan::on_input_event(8, 0);
  EXPECT_EQ(actions_test::g_taps, (std::vector<std::string>{"release other", "press other", "release"}));
}

TEST_F(ActionsTest, DayPaletteRestartsWithTheFirstPaletteAndLetsTheRerunPass) {
  if (zan::settings_current_preset() == 1) zan::settings_apply_preset(0);
  ASSERT_NE(zan::settings_current_preset(), 1);
  constexpr uint32_t kTable = 0x02030000;
  w32(0x02029CC0, kTable);
  w32(kTable + 32, 0x100);
  w32(kTable + 36, 0x200);
  w32(kTable + 40, 0x300);
  struct Case {
    uint32_t map, r0;
    bool restarted;
  };
  for (const Case& c : {Case{77, 0x085E710C + 0x200, true}, Case{77, 0x085E710C + 0x300, true},
                        Case{77, 0x085E710C + 0x100, false}, Case{76, 0x085E710C + 0x200, false}}) {
    SCOPED_TRACE(c.r0);
    w16(0x02029D40, c.map);
    GbaCpuState r = cpu(c.r0);
    EXPECT_EQ(zan::day_palette_hook(0, 1, &r), c.restarted ? 1 : 0);
    if (!c.restarted) continue;
    EXPECT_EQ(r.R[0], 0x085E710Cu + 0x100);
    EXPECT_EQ(r.R[15], 0x080286ECu);
    // The re-run passes untouched, even with a palette it would change.
    GbaCpuState rerun = cpu(c.r0);
    EXPECT_EQ(zan::day_palette_hook(0, 1, &rerun), 0);
    EXPECT_EQ(rerun.R[0], c.r0);
  }
  zan::settings_apply_preset(1);
  if (zan::settings_current_preset() == 1) {
    w16(0x02029D40, 77);
    GbaCpuState r = cpu(0x085E710C + 0x200);
    EXPECT_EQ(zan::day_palette_hook(0, 1, &r), 0);
  }
}

TEST_F(ActionsTest, NoRandomBattlesAddsTheSignedStepWithSixteenBitWrap) {
  struct Case {
    bool flag;
    uint8_t kind;
    uint16_t value;
    int8_t step;
    uint16_t expected;
    int handled;
  };
  const Case cases[] = {
      {true, 2, 0xFFFF, 1, 0x0000, 1},
      {true, 2, 0x0000, -1, 0xFFFF, 1},
      {true, 2, 0x1234, -128, 0x11B4, 1},
      {true, 1, 0x1234, 5, 0x1234, 0},
      {false, 2, 0x1234, 5, 0x1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    zan::settings_set_feature_flag(zan::FeatureFlag::debug_no_encounters, c.flag);
    w8(0x02030000, c.kind);
    w16(0x02030002, c.value);
    w8(0x02030102, static_cast<uint8_t>(c.step));
    GbaCpuState r = cpu(0x02030000, 0x02030100, 0x08001235);
    EXPECT_EQ(zan::no_random_battles_hook(0, 1, &r), c.handled);
    EXPECT_EQ(r16(0x02030002), c.expected);
    if (c.handled) {
      EXPECT_EQ(r.R[15], 0x08001234u);
    }
  }
  zan::settings_set_feature_flag(zan::FeatureFlag::debug_no_encounters, false);
}

TEST_F(ActionsTest, MapLoadsCountOnlyTheLoadSites) {
  struct Case {
    uint32_t call;
    uint32_t count;
  };
  for (const Case& c : {Case{0x08047ABA, 1}, Case{0x08047000, 1}, Case{0x0811C780, 2}, Case{0x08047D3C, 3}}) {
    GbaCpuState r = cpu(0, 0, (c.call + 4) | 1);
    EXPECT_EQ(zan::map_loads_hook(0, 1, &r), 0);
    EXPECT_EQ(zan::map_load_count(), c.count) << std::hex << c.call;
  }
}

TEST_F(ActionsTest, NavigationMessagesArePublishedAndTheirWindowsSkipped) {
  // The navi window's text fetch arms the skip and publishes its text.
  GbaCpuState fetch = cpu(0, 0, 0x0807F201);
  fetch.R[2] = 0x08123456;
  fetch.R[3] = 12;
  EXPECT_EQ(zan::text_fetch_seen_hook(0, 1, &fetch), 1);
  EXPECT_EQ(fetch.R[15], 0x0807F200u);
  uint32_t address = 0, length = 0;
  int kind = 0;
  EXPECT_EQ(zan::navi_text(&address, &length, &kind), 1u);
  EXPECT_EQ(address, 0x08123456u);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(kind, -1);
  EXPECT_TRUE(zan::navi_armed());

  struct Case {
    uint32_t site;
    int handled;
    uint32_t r0;
  };
  GbaCpuState warning = cpu(0, 0, 0x0807F209);
  EXPECT_EQ(zan::prep_warning_hook(0, 1, &warning), 1);
  for (const Case& c : {Case{0x0807F20C, 1, 0}, Case{0x0807EF9C, 1, 255}, Case{0x0807F20C, 0, 7}}) {
    GbaCpuState r = cpu(7, 0, c.site | 1);
    EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &r), c.handled) << std::hex << c.site;
    EXPECT_EQ(r.R[0], c.r0);
  }
  EXPECT_FALSE(zan::navi_armed());  // the 0x0807EF9C wait disarmed it

  // A move message: the last fetched text.
  GbaCpuState other_fetch = cpu(0, 0, 0x08000101);
  other_fetch.R[2] = 0x08200000;
  other_fetch.R[3] = 30;
  EXPECT_EQ(zan::text_fetch_seen_hook(0, 1, &other_fetch), 0);
  GbaCpuState move = cpu(0, 0, 0x08066B2D);
  EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &move), 1);
  EXPECT_EQ(move.R[0], 255u);
  EXPECT_EQ(zan::move_navi_text(&address, &length), 1u);
  EXPECT_EQ(address, 0x08200000u);
  EXPECT_EQ(length, 30u);

  // The shop's confirmation wait is skipped only while the shop automation waits.
  GbaCpuState shop = cpu(0, 0, 0x08133A11);
  EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &shop), 0);
  actions_test::g_shop_waiting = true;
  EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &shop), 1);

  // An armed flag of another guest state does not count.
  EXPECT_EQ(zan::text_fetch_seen_hook(0, 1, &fetch), 1);
  ++g_guest_state_epoch;
  EXPECT_FALSE(zan::navi_armed());
  GbaCpuState late = cpu(0, 0, 0x0807F20D);
  EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &late), 0);
}

TEST_F(ActionsTest, PrepNaviPublishesTheMessageOnce) {
  constexpr uint32_t p = 0x02030000;
  w32(0x0202B2A8, p);
  w16(p + 8292, 1);
  w8(0x020011D5, 4);
  w8(0x0200132F, 1);
  GbaCpuState r = cpu();
  EXPECT_EQ(zan::prep_navi_hook(0, 1, &r), 0);
  uint32_t address = 0, length = 0;
  int kind = 0;
  EXPECT_EQ(zan::navi_text(&address, &length, &kind), 1u);
  EXPECT_EQ(kind, 8);
  EXPECT_EQ(address, 0x0875D99Au);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(r8(p + 8275), 1u);
  EXPECT_EQ(zan::prep_navi_hook(0, 1, &r), 0);
  EXPECT_EQ(zan::navi_text(nullptr, nullptr, nullptr), 1u);  // shown already
}

TEST_F(ActionsTest, TheViewerCellIsTakenOnceAFrame) {
  EXPECT_FALSE(zan::viewer_cell(nullptr, nullptr));
  EXPECT_EQ(zan::viewer_cell_request(3, 4), INT_MIN);
  EXPECT_EQ(zan::viewer_cell_request(9, 9), 3);
  int x = 0, y = 0;
  EXPECT_TRUE(zan::viewer_cell(&x, &y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  zan::viewer_frame();
  EXPECT_FALSE(zan::viewer_cell(&x, &y));
  EXPECT_FALSE(zan::viewer_active());

  // "center": the middle of the drawn cells of the map grid.
  env_test::ScopedEnv centre("ZAN_VIEWER_CELL", "center");
  for (uint32_t i = 0; i < 32 * 32; ++i) w8(0x02016440 + 4 * i, 0xFF);
  w8(0x02016440 + 4 * (2 * 32 + 3), 1);
  w8(0x02016440 + 4 * (9 * 32 + 10), 1);
  zan::viewer_cell_request(0, 0);
  EXPECT_TRUE(zan::viewer_cell(&x, &y));
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 5);
}

// Four threads post status requests, unique values each, while the guest
// thread's hooks take them: no request is acted on twice.
TEST_F(ActionsTest, RequestsFromManyThreadsActAtMostOnce) {
  constexpr uint32_t kPlace = 0x02030000;
  w32(0x02029C5C, kPlace);
  w8(0x02031000, 4);  // roaming
  std::atomic<bool> posting{true};
  std::atomic<int> started{0};
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < 4; ++t) {
    posters.emplace_back([t, &posting, &started] {
      started.fetch_add(1);
      // Posting goes on until the guest side has seen enough (the low 24
      // bits keep every value unique).
      for (uint32_t i = 1; posting.load() && i < (1u << 24); ++i) {
        zan::request_status_unit(t << 24 | i);
        zan::request_shortcut_first();
        zan::request_menu_command(static_cast<int>(i % 5));
      }
    });
  }
  std::multiset<uint32_t> taken;
  // On a loaded machine the posters may start late or run slowly: the guest
  // side keeps taking until it has seen enough requests (or ten seconds).
  while (started.load() < 4) std::this_thread::yield();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 20000 || (taken.size() <= 10u && std::chrono::steady_clock::now() < give_up); ++i) {
    GbaCpuState roam = cpu(0, 0x02031000);
    if (zan::profile_roam_hook(0, 1, &roam) == 1) {
      // The command menu shows the record the opening took.
      w8(0x02031001, 2);
      GbaCpuState menu = cpu(0, 0x02031001);
      zan::profile_command_hook(0, 1, &menu);
      if (const uint32_t record = zan::profile_record()) taken.insert(record);
      g_now += 3001;  // the opening times out and the automation is idle again
    }
    GbaCpuState next = cpu();
    zan::next_unit_hook(0, 1, &next);
    (void)zan::status_unit_recent();
    (void)zan::profile_screen_active();
  }
  posting.store(false);
  for (std::thread& t : posters) t.join();
  EXPECT_GT(taken.size(), 10u);
  for (uint32_t record : taken) EXPECT_EQ(taken.count(record), 1u) << std::hex << record;
}

}  // namespace
