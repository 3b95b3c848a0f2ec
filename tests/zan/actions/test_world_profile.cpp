// The world-map automation and the status screens on synthetic guest
// memory with an injected clock: taking requests by screen state, the step
// timeouts, the typical status request with its muted close, the key
// script, the roster's unit switching and what the hooks publish.
#include "support/scoped_env.h"
#include "actions_fixture.h"

namespace {

using actions_test::g_now;

constexpr uint32_t kPlace = 0x02030000;
constexpr uint32_t kTask = 0x02020000;
constexpr uint32_t kState = 0x02031000;  // the hooks' state byte (R1)
constexpr uint32_t kArmy = 0x02000030;
uint32_t army(uint32_t n) { return kArmy + 104 * n; }

class WorldProfile : public actions_test::ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    w32(0x02029C5C, kPlace);
    w32(0x02002B1C, kTask);
  }
  int roam(uint32_t state, GbaCpuState* out = nullptr) {
    w8(kState, state);
    GbaCpuState c = cpu(0, kState);
    const int handled = zan::profile_roam_hook(0, 1, &c);
    if (out) *out = c;
    return handled;
  }
  int command(uint32_t state) {
    w8(kState, state);
    GbaCpuState c = cpu(0, kState);
    return zan::profile_command_hook(0, 1, &c);
  }
  int status_task(uint32_t state) {
    w8(kState, state);
    GbaCpuState c = cpu(0, kState);
    return zan::status_task_hook(0, 1, &c);
  }
  int roster(uint32_t state, GbaCpuState* out = nullptr) {
    w8(kState, state);
    GbaCpuState c = cpu(0, kState);
    const int handled = zan::roster_task_hook(0, 1, &c);
    if (out) *out = c;
    return handled;
  }
  int sound(uint32_t number) {
    GbaCpuState c = cpu(number);
    return zan::profile_sound_hook(0, 1, &c);
  }
  void roster_list(std::initializer_list<uint8_t> numbers) {
    uint32_t i = 0;
    for (uint8_t n : numbers) w8(kTask + 0x58FC + i++, n);
    w8(kTask + 0x58FC + i, 0xFF);
  }
};

TEST_F(WorldProfile, AStatusRequestOpensTheMenuOnlyWhileRoaming) {
  struct Case {
    uint32_t first_state;  // roaming state at the first call after the request
    int64_t roam_at;       // when the map is back in state 4
    bool opens;
  };
  for (const Case& c : {Case{4, 0, true}, Case{3, 400, true}, Case{3, 401, false}, Case{6, 401, false}}) {
    SCOPED_TRACE(std::to_string(c.first_state) + " " + std::to_string(c.roam_at));
    SetUp();
    zan::request_status_unit(army(3));
    if (c.first_state != 4) {
      EXPECT_EQ(roam(c.first_state), 0);
    }
    g_now += c.roam_at;
    GbaCpuState r;
    EXPECT_EQ(roam(4, &r), c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(r.R[15], 0x08002D38u);
      EXPECT_EQ(r.R[0], kPlace + 180);
      EXPECT_EQ(r.R[1], 1u);
      EXPECT_EQ(r.R[2], 0x08128221u);
      EXPECT_EQ(roam(4, &r), 1);  // step 1: the menu routine is entered
      EXPECT_EQ(r.R[15], 0x08002E7Cu);
      EXPECT_EQ(r.R[1], 0u);
    }
    TearDown();
  }
}

TEST_F(WorldProfile, CommandRequestsAreTakenByMenuState) {
  struct Case {
    const char* what;
    void (*post)();
    uint32_t menu_state;
    bool taken;
    uint16_t item;
    uint8_t load_flag;  // place record +33 for save and load
    bool left = false;  // still waiting for the roaming map
  };
  const Case cases[] = {
      {"training in 1", [] { zan::request_menu_command(3); }, 1, true, 12, 0},
      {"training in 3", [] { zan::request_menu_command(3); }, 3, false, 0, 0, true},
      {"shop in 1", [] { zan::request_menu_command(4); }, 1, true, 13, 0},
      {"shop in 3", [] { zan::request_menu_command(4); }, 3, false, 0, 0, true},
      {"save in 3", zan::request_save_command, 3, true, 7, 0},
      {"load in 3", zan::request_load_command, 3, true, 6, 1},
      {"load in 1", zan::request_load_command, 1, true, 6, 1},
      {"choice 5", [] { zan::request_menu_command(5); }, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    w8(kPlace + 33, 0x77);
    c.post();
    EXPECT_EQ(command(c.menu_state), 0);  // the menu routine always runs
    EXPECT_EQ(r16(0x02029C54), c.taken ? c.item : 0u);
    EXPECT_EQ(r8(kState), c.taken ? 15u : c.menu_state);
    if (c.item == 6 || c.item == 7) {
      EXPECT_EQ(r8(kPlace + 39), 1u);
      EXPECT_EQ(r8(kPlace + 33), c.load_flag);
    } else {
      EXPECT_EQ(r8(kPlace + 33), 0x77u);
    }
    // One not taken still opens the menu from the roaming map.
    EXPECT_EQ(roam(4), c.left ? 1 : 0);
    TearDown();
  }
}

TEST_F(WorldProfile, StepsTimeOut) {
  struct Case {
    const char* what;
    int64_t wait;
    bool still_running;
  };
  // Step 1 ends 3000 ms after it was set.
  for (const Case& c : {Case{"3000", 3000, true}, Case{"3001", 3001, false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    zan::request_status_unit(army(1));
    ASSERT_EQ(roam(4), 1);
    g_now += c.wait;
    GbaCpuState r;
    EXPECT_EQ(roam(4, &r), c.still_running ? 1 : 0);
    TearDown();
  }
  // Step 3 ends when the command menu has not run for more than 1000 ms.
  for (const Case& c : {Case{"1000", 1000, true}, Case{"1001", 1001, false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    zan::request_status_unit(army(1));
    EXPECT_EQ(command(1), 0);
    ASSERT_EQ(r8(kState), 15u);  // step 3, item 11
    g_now += c.wait;
    w8(kTask + 0x61A4, 0);
    EXPECT_EQ(status_task(0), 0);
    EXPECT_EQ(r8(kTask + 0x61A4), c.still_running ? 1u : 0u);  // step 4 asks for the status view
    TearDown();
  }
}

// The typical run: roaming map, menu opened and hidden, status item, status
// view, unit placed in the roster, closed with B and the cursor sound muted
// until its deadline.
TEST_F(WorldProfile, AStatusRequestRunsToTheRosterAndClosesMuted) {
  struct Case {
    int64_t sound_at;
    bool muted;
  };
  for (const Case& c : {Case{1000, true}, Case{1001, false}}) {
    SCOPED_TRACE(c.sound_at);
    SetUp();
    roster_list({4, 9, 2});
    zan::request_status_unit(army(9));
    ASSERT_EQ(roam(4), 1);
    ASSERT_EQ(roam(4), 1);
    GbaCpuState draw = cpu(0, 0, 0x08005001);
    EXPECT_EQ(zan::profile_command_draw_hook(0, 1, &draw), 1);  // hidden
    EXPECT_EQ(draw.R[15], 0x08005000u);
    EXPECT_EQ(command(1), 0);  // step 2: select the status item
    EXPECT_EQ(r16(0x02029C54), 11u);
    EXPECT_EQ(zan::profile_record(), army(9));  // the request, while a step runs
    EXPECT_EQ(command(15), 0);
    w8(kTask + 0x61A4, 0);
    EXPECT_EQ(status_task(0), 0);  // step 4
    EXPECT_EQ(r8(kTask + 0x61A4), 1u);
    EXPECT_EQ(roster(0), 0);  // step 5: the unit found in the roster
    EXPECT_EQ(r8(kTask + 0x5ECB), 1u);
    EXPECT_EQ(r8(kTask + 0x5ED2), 9u);
    EXPECT_EQ(r32(kTask + 0x5854), army(9));
    EXPECT_EQ(command(17), 0);  // the roster closes: step 6
    EXPECT_EQ(command(3), 0);   // B pressed, still closing
    EXPECT_EQ(r16(0x03000822), 2u);
    EXPECT_EQ(command(1), 0);   // closed: idle
    EXPECT_EQ(zan::profile_record(), 0u);

    g_now += c.sound_at;
    EXPECT_EQ(sound(0x12), 0);  // other sounds play
    EXPECT_EQ(sound(0xB0), c.muted ? 1 : 0);
    if (c.muted) {
      EXPECT_EQ(sound(0xB0), 1);  // two closes, two mutes
      EXPECT_EQ(sound(0xB0), 0);
    }
    TearDown();
  }
}

TEST_F(WorldProfile, TheKeyScriptPicksACommandOnTheStatusScreen) {
  // The status screen with a unit that can act: key script ready.
  w8(kTask + 0x61A4, 1);
  w8(kTask + 0x5ED2, 3);
  EXPECT_EQ(command(11), 0);
  EXPECT_EQ(command(14), 0);
  ASSERT_TRUE(zan::profile_key_ready());
  EXPECT_TRUE(zan::profile_screen_active());
  EXPECT_EQ(zan::profile_record(), army(3));
  zan::request_menu_command(1);  // spell: a key request, not a command
  struct Press {
    uint32_t site;
    uint32_t key;
  };
  for (const Press& p : {Press{0x08032A5A, 0x100}, Press{0x0802BEAC, 0x001}, Press{0x0802BEAC, 0x002}}) {
    GbaCpuState c = cpu(0, 0, p.site | 1);
    ASSERT_EQ(zan::profile_key_read_hook(0, 1, &c), 1) << std::hex << p.site;
    EXPECT_EQ(c.R[0], p.key);
    EXPECT_EQ(c.R[15], p.site);
    EXPECT_EQ(r16(kTask + 0x61BC), p.key);
    EXPECT_EQ(r16(kTask + 0x61C0), 1u);
  }
  EXPECT_EQ(r8(kTask + 0x61CC), 1u);  // the cursor value: choice 1
  GbaCpuState done = cpu(0, 0, 0x0802BEAD);
  EXPECT_EQ(zan::profile_key_read_hook(0, 1, &done), 0);
  // The R menu the script opened was hidden while it ran.
  GbaCpuState r = cpu();
  EXPECT_EQ(zan::rmenu_draw_hook(0, 1, &r), 1);
  EXPECT_EQ(r.R[15], 0x0804096Cu);
  EXPECT_EQ(r16(0x02029C54), 0u);  // no command request was posted
}

class Roster : public WorldProfile {
 protected:
  void SetUp() override {
    WorldProfile::SetUp();
    w8(kTask + 0x61A4, 1);
  }
  // A shortcut on the roster's status screen: the new shown record.
  uint32_t shortcut(bool first) {
    first ? zan::request_shortcut_first() : zan::request_shortcut_second();
    EXPECT_EQ(roster(3), 0);
    return r32(kTask + 0x5854);
  }
};

TEST_F(Roster, AOneUnitListMovesToTheNextMarkedArmyRecord) {
  roster_list({5});
  w32(kTask + 0x5854, army(5));
  w8(army(9) + 79, 1);
  w8(army(2) + 79, 1);
  w8(army(7) + 78, 1);  // +78 alone does not count
  EXPECT_EQ(shortcut(true), army(9));
  EXPECT_EQ(zan::status_unit_recent(), army(9));
  EXPECT_EQ(r8(kState), 0u);
  EXPECT_EQ(shortcut(true), army(2));  // wraps over 32
  EXPECT_EQ(shortcut(false), army(9));
}

TEST_F(Roster, AListOfSeveralWrapsThroughItsEntries) {
  roster_list({4, 9, 2});
  w32(kTask + 0x5854, army(2));
  EXPECT_EQ(shortcut(true), army(4));
  EXPECT_EQ(r8(kTask + 0x5ECB), 0u);
  EXPECT_EQ(r8(kTask + 0x5ED2), 4u);
  EXPECT_EQ(shortcut(false), army(2));
  EXPECT_EQ(r8(kTask + 0x5ECB), 2u);
}

TEST_F(Roster, ASecondGroupRecordWrapsInItsEightSlotsWithItsSideEntry) {
  constexpr uint32_t kGroup = 0x02001760;
  auto slot = [](uint32_t s) { return kGroup + 104 * s; };
  for (uint32_t s : {1u, 6u}) {
    w8(slot(s) + 78, 1);
    w16(slot(s) + 64, 5);
  }
  w8(slot(3) + 78, 1);  // no +64: skipped
  w8(0x02001420 + 104 * 0 + 78, 1);
  w16(0x02001420 + 64, 5);  // the first group is not this one
  w32(kTask + 0x5854, slot(6));
  EXPECT_EQ(shortcut(true), slot(1));
  EXPECT_EQ(r32(kTask + 0x5860), 0x02001B80u + 28 * 1);
  // The redraw runs over the next two calls.
  GbaCpuState r;
  EXPECT_EQ(roster(3, &r), 1);
  EXPECT_EQ(r.R[15], 0x0802A7A0u);
  w8(kTask + 0x5ED2, 4);
  EXPECT_EQ(roster(3, &r), 1);
  EXPECT_EQ(r.R[15], 0x0803A964u);
  EXPECT_EQ(r.R[0], 4u);
  EXPECT_EQ(shortcut(false), slot(6));
  EXPECT_EQ(r32(kTask + 0x5860), 0x02001B80u + 28 * 6);
}

TEST_F(WorldProfile, WithTheAutomationOffTheScreensStillPublish) {
  env_test::ScopedEnv off("ZAN_NO_WORLD_PROFILE", "1");
  zan::actions_reset_for_tests();
  zan::actions_set_clock(actions_test::clock_now);
  // Two army members and an open shop at place 3 of the cartridge's table.
  w8(army(0) + 78, 1);
  w8(army(5) + 78, 1);
  w16(kPlace + 20, 3);
  w8(0x0200119E + 3, 1);
  actions_test::g_rom.assign(0x62122A + 44 * 3 + 1, 0);
  actions_test::g_rom.back() = 1;
  zan::set_rom_image(actions_test::g_rom.data(), static_cast<uint32_t>(actions_test::g_rom.size()));
  zan::request_status_unit(army(5));
  EXPECT_EQ(roam(4), 0);  // no automation
  EXPECT_EQ(zan::profile_place_flags(), 3);
  w32(kTask + 0x5854, army(8));
  EXPECT_EQ(status_task(2), 0);
  EXPECT_EQ(zan::status_unit_recent(), army(8));
  g_now += 101;
  EXPECT_EQ(zan::status_unit_recent(), 0u);
  // The place's lock: neither training nor shop.
  w8(0x020012BE, 2);
  w8(0x02001197, 2);
  EXPECT_EQ(command(2), 0);
  EXPECT_EQ(zan::profile_place_flags(), 0);
}

}  // namespace
