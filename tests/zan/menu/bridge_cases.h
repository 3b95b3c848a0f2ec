// The menu's game bridge and hold state on a real console and CPU record,
// through the function-hook registry's own entry at the release's guest
// addresses. Included by one test source of each release.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bridge_doubles.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_input.h"
#include "menu_doubles.h"
#include "runtime/memory.h"
#include "runtime/state_slots.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_hold.h"
#include "zan/menu/menu_input.h"
#include "zan/menu/row_actions.h"
#include "zan/release.h"

namespace {

using bridge_test::bridge;

// The real value texts on the fixture's stand-ins.
const ScopedCalls<zan::MenuRenderCalls> g_real_values{zan::menu_render_calls(), menu_test::with_real(true, false)};

constexpr uint32_t kEw = 0x02000000u;
constexpr uint32_t kCaller = 0x08001235u;  // a Thumb return address

// One folder for every case of the process, removed at its end.
const std::string& data_folder() {
  static TempFolder folder;
  return folder.path();
}

class MenuBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge().data_folder = data_folder();
    bridge_test::reset_bridge();
    menu_test::reset_menu();
    unsetenv("ZAN_NO_MENU_OPTIONS");
    unsetenv("ZAN_GAME_OPTION");
    unsetenv("ZAN_PLAY_SONG");
    disable_all_function_hooks();
    g_keyinput_filter = nullptr;
    bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    ppu_ = std::make_unique<gba::Ppu>();
    ppu_->frame = 100;
    set_current_ppu(ppu_.get());
    {
      auto lock = zan::menu_lock();
      zan::g_game_option_pending_mask = 0;
      zan::g_game_option_kept_mask = 0;
    }
    zan::menu_hold_cancel();
    zan::menu_holds_game();  // closed: takes this test's save count
    bridge().mixer_mutes.clear();
    zan::menu_bridge_reset_for_tests();
    take_state_save_request();
    take_state_load_request();
    g_savestate_path_hook = nullptr;
    g_savestate_saved_hook = nullptr;
  }
  void TearDown() override {
    {
      auto lock = zan::menu_lock();
      zan::g_menu_open.store(false);
    }
    zan::menu_holds_game();
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    g_keyinput_filter = nullptr;
    g_savestate_path_hook = nullptr;
    g_savestate_saved_hook = nullptr;
  }

  // Calls the guest routine at `pc` as the generated code would.
  int call(uint32_t pc) {
    cpu_.R[14] = kCaller;
    cpu_.R[15] = pc;
    return gba_mod_function_entry(pc, 1, &cpu_);
  }
  uint8_t& ewram(uint32_t address) { return bus_->ewram[address - kEw]; }
  void put_word(uint32_t address, uint32_t v) {
    for (int i = 0; i < 4; ++i) ewram(address + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  uint8_t iwram(uint32_t address) { return bus_->iwram[address - 0x03000000u]; }
  void step_option(int option, int dir) {
    const zan::Row row{zan::RowKind::GameOption, option, "", ""};
    auto lock = zan::menu_lock();
    zan::step_value(menu_test::world().art, row, dir);
  }
  void open_menu() {
    auto lock = zan::menu_lock();
    zan::g_menu_open.store(true);
  }

  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  GbaCpuState cpu_{};
};

TEST_F(MenuBridge, InstallerFollowsTheSwitches) {
  struct Case {
    const char* variable;
    bool option_hooks, others;
  };
  const Case cases[] = {{nullptr, true, true}, {"ZAN_NO_MENU_OPTIONS", false, false}, {"ZAN_GAME_OPTION", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "none");
    disable_all_function_hooks();
    g_keyinput_filter = nullptr;
    zan::menu_bridge_reset_for_tests();
    if (c.variable) setenv(c.variable, "1", 1);
    zan::menu_install_hooks();
    if (c.variable) unsetenv(c.variable);
    EXPECT_EQ(function_hook_enabled("zan.game-option-init") != 0, c.option_hooks);
    EXPECT_EQ(function_hook_enabled("zan.game-option-poll") != 0, c.option_hooks);
    EXPECT_EQ(function_hook_enabled("zan.menu-sound") != 0, c.others);
    EXPECT_EQ(function_hook_enabled("zan.options") != 0, c.others);
    EXPECT_EQ(g_keyinput_filter == zan::menu_key_filter, c.others);
    // Once per process: a second call changes nothing.
    disable_all_function_hooks();
    zan::menu_install_hooks();
    EXPECT_FALSE(function_hook_enabled("zan.menu-sound"));
  }
}

TEST_F(MenuBridge, OptionCommandOpensGameOptionsAndPollAnswersUntilClosed) {
  zan::menu_install_hooks();
  // Not opened from the OPTION screen: the game's poll runs.
  EXPECT_EQ(call(zan::rel::kOptionPollRoutine), 0);

  ASSERT_EQ(call(zan::rel::kOptionInitRoutine), 1);
  EXPECT_EQ(cpu_.R[15], kCaller & ~1u);
  EXPECT_TRUE(zan::menu_is_open());
  {
    auto lock = zan::menu_lock();
    EXPECT_EQ(zan::g_menu_page, zan::GameOptions);
    EXPECT_EQ(zan::g_menu_row, 1);
    EXPECT_TRUE(zan::g_menu_from_game_option);
  }
  EXPECT_EQ(zan::g_menu_sound_request.load(), 173);
  EXPECT_TRUE(zan::g_menu_redraw.load());

  cpu_.R[0] = 7;
  ASSERT_EQ(call(zan::rel::kOptionPollRoutine), 1);
  EXPECT_EQ(cpu_.R[0], 0u);
  EXPECT_EQ(cpu_.R[15], kCaller & ~1u);

  zan::menu_toggle();
  // During an excursion the closed menu answers 1 but the flag stays.
  bridge().excursion = true;
  ASSERT_EQ(call(zan::rel::kOptionPollRoutine), 1);
  EXPECT_EQ(cpu_.R[0], 1u);
  bridge().excursion = false;
  ASSERT_EQ(call(zan::rel::kOptionPollRoutine), 1);
  EXPECT_EQ(cpu_.R[0], 1u);
  // The flag is spent: the next poll is the game's own.
  EXPECT_EQ(call(zan::rel::kOptionPollRoutine), 0);
}

TEST_F(MenuBridge, OptionCommandInAnExcursionOrWithoutArtOpensNothing) {
  zan::menu_install_hooks();
  bridge().excursion = true;
  ASSERT_EQ(call(zan::rel::kOptionInitRoutine), 1);
  EXPECT_EQ(cpu_.R[15], kCaller & ~1u);
  EXPECT_FALSE(zan::menu_is_open());
  EXPECT_EQ(zan::g_menu_sound_request.load(), -1);
  // Without the cartridge's art the game's own OPTION screen runs.
  menu_test::world().art_ok = false;
  for (bool excursion : {true, false}) {
    bridge().excursion = excursion;
    EXPECT_EQ(call(zan::rel::kOptionInitRoutine), 0);
    EXPECT_FALSE(zan::menu_is_open());
  }
}

TEST_F(MenuBridge, SoundHookPlaysTheNewestRequest) {
  zan::menu_install_hooks();
  const uint8_t before = iwram(zan::rel::kMenuSoundFlipByte);
  EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);  // nothing queued: the routine runs
  zan::g_menu_sound_request.exchange(173);
  zan::g_menu_sound_request.exchange(176);
  cpu_.R[0] = 0;
  ASSERT_EQ(call(zan::rel::kMenuSoundRoutine), 1);
  EXPECT_EQ(cpu_.R[15], zan::rel::kSoundEffectRoutine);
  EXPECT_EQ(cpu_.R[0], 176u);
  EXPECT_EQ(cpu_.R[14], kCaller);
  EXPECT_EQ(iwram(zan::rel::kMenuSoundFlipByte), before ^ 1);
  EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);  // played once

  // A network match drops a queued sound; an excursion leaves it queued.
  zan::g_menu_sound_request.exchange(173);
  bridge().excursion = true;
  EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);
  EXPECT_EQ(zan::g_menu_sound_request.load(), 173);
  bridge().excursion = false;
  bridge().net_match = true;
  EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);
  EXPECT_EQ(zan::g_menu_sound_request.load(), -1);
  EXPECT_EQ(iwram(zan::rel::kMenuSoundFlipByte), before ^ 1);
}

TEST_F(MenuBridge, SongTestStartsItsSongOnceOnTheThirdCall) {
  struct Case {
    const char* value;
    bool plays;
  };
  for (const Case& c : {Case{"5", true}, Case{"0", false}, Case{"-3", false}, Case{"abc", false}}) {
    SCOPED_TRACE(c.value);
    setenv("ZAN_PLAY_SONG", c.value, 1);
    zan::menu_bridge_reset_for_tests();
    zan::menu_install_hooks();
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);
    EXPECT_EQ(call(zan::rel::kMenuSoundRoutine), 0);
    const int third = call(zan::rel::kMenuSoundRoutine);
    const int fourth = call(zan::rel::kMenuSoundRoutine);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fourth, 0);
    if (c.plays) {
      EXPECT_EQ(third, 1);
      EXPECT_EQ(err, "song test: m4aSongNumStart(5)\n");
    } else {
      EXPECT_EQ(third, 0);
      EXPECT_EQ(err, "");
    }
  }
  unsetenv("ZAN_PLAY_SONG");
}

TEST_F(MenuBridge, SongTestJumpsToTheSongStart) {
  setenv("ZAN_PLAY_SONG", "5", 1);
  zan::menu_bridge_reset_for_tests();
  zan::menu_install_hooks();
  const uint8_t before = iwram(zan::rel::kMenuSoundFlipByte);
  call(zan::rel::kMenuSoundRoutine);
  call(zan::rel::kMenuSoundRoutine);
  testing::internal::CaptureStderr();
  ASSERT_EQ(call(zan::rel::kMenuSoundRoutine), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cpu_.R[15], zan::rel::kSongNumStartRoutine);
  EXPECT_EQ(cpu_.R[0], 5u);
  EXPECT_EQ(iwram(zan::rel::kMenuSoundFlipByte), before ^ 1);
  unsetenv("ZAN_PLAY_SONG");
}

TEST_F(MenuBridge, SteppedOptionsReachTheGameAtSoundMain) {
  zan::menu_install_hooks();
  const uint32_t record = 0x02010000u;
  put_word(zan::rel::kOptionCopyRecordPtr, record);
  step_option(4, -1);
  step_option(6, -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(zan::rel::kSoundMainRoutine), 0);  // SoundMain itself still runs
  EXPECT_EQ(call(zan::rel::kSoundMainRoutine), 0);  // nothing queued: no line
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "menu: game options written (mask 08)\n");
  EXPECT_EQ(ewram(zan::rel::kGameOptionBlock + 3), 0x0A);
  EXPECT_EQ(ewram(record + zan::rel::kOptionCopyOffset + 3), 0x0A);
  {
    auto lock = zan::menu_lock();
    EXPECT_EQ(zan::g_game_option_pending_mask, 0);
    EXPECT_EQ(zan::game_option_value(4), 0);
    EXPECT_EQ(zan::game_option_value(6), 0);
    EXPECT_EQ(zan::game_option_value(5), 1);
  }
}

TEST_F(MenuBridge, OptionCopyIsWrittenOnlyInsideWorkRam) {
  zan::menu_install_hooks();
  struct Case {
    uint32_t pointer;
    bool copied;
  };
  // 0xFFFFF000 + 0x119C wraps past 2^32 in 32 bits.
  const Case cases[] = {{0xFFFFF000u, false}, {0x01FFFFFCu, false}, {0x0203EE63u, true},
                        {0x0203EE64u, false}, {0x02000000u, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    std::fill(std::begin(bus_->ewram), std::end(bus_->ewram), 0);
    put_word(zan::rel::kOptionCopyRecordPtr, c.pointer);
    {
      auto lock = zan::menu_lock();
      zan::g_game_option_pending[0] = 0x5A;
      zan::g_game_option_pending[7] = 0xA5;
      zan::g_game_option_pending_mask = 0x81;
    }
    testing::internal::CaptureStderr();
    call(zan::rel::kSoundMainRoutine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "menu: game options written (mask 81)\n");
    EXPECT_EQ(ewram(zan::rel::kGameOptionBlock), 0x5A);
    EXPECT_EQ(ewram(zan::rel::kGameOptionBlock + 7), 0xA5);
    int copies = 0;
    for (uint32_t a = kEw; a < kEw + gba::GbaBus::kEwramSize; ++a)
      if (a != zan::rel::kGameOptionBlock && a != zan::rel::kGameOptionBlock + 7 && ewram(a) != 0 &&
          (a < zan::rel::kOptionCopyRecordPtr || a > zan::rel::kOptionCopyRecordPtr + 3))
        ++copies;
    EXPECT_EQ(copies, c.copied ? 2 : 0);
    if (c.copied) {
      EXPECT_EQ(ewram(c.pointer + zan::rel::kOptionCopyOffset), 0x5A);
      EXPECT_EQ(ewram(c.pointer + zan::rel::kOptionCopyOffset + 7), 0xA5);
    }
  }
}

TEST_F(MenuBridge, QueuedOptionsWaitOutNetworkMatchesAndExcursions) {
  zan::menu_install_hooks();
  step_option(0, 1);
  testing::internal::CaptureStderr();
  bridge().net_match = true;
  call(zan::rel::kSoundMainRoutine);
  bridge().net_match = false;
  bridge().excursion = true;
  call(zan::rel::kSoundMainRoutine);
  bridge().excursion = false;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ewram(zan::rel::kGameOptionBlock), 0);
  call(zan::rel::kSoundMainRoutine);
  EXPECT_EQ(ewram(zan::rel::kGameOptionBlock), 1);
}

TEST_F(MenuBridge, OptionValuesWithoutAConsoleAreTheDefaults) {
  set_current_bus(nullptr);
  const int expected[12] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  auto lock = zan::menu_lock();
  for (int option = 0; option < 12; ++option) EXPECT_EQ(zan::game_option_value(option), expected[option]) << option;
  // A queued byte wins over the block.
  zan::g_game_option_pending[3] = 0x1E;
  zan::g_game_option_pending_mask = 0x08;
  EXPECT_EQ(zan::game_option_value(3), 1);
  EXPECT_EQ(zan::game_option_value(4), 0);
}

// The numbered states' path and saved hooks as they route slot 91.
const char* states_path_double(int slot, int) { return zan::menu_hold_state_path(slot); }
void states_saved_double(const char* path) { zan::menu_hold_state_saved(path); }

TEST_F(MenuBridge, HoldStateCycle) {
  zan::menu_install_hooks();
  g_savestate_path_hook = states_path_double;
  g_savestate_saved_hook = states_saved_double;
  EXPECT_EQ(zan::menu_hold_path(), data_folder() + "/menu_hold_state.tmp");
  EXPECT_EQ(zan::menu_holds_game(), 0);  // closed: the game runs
  EXPECT_EQ(take_state_save_request(), 0);

  open_menu();
  EXPECT_EQ(zan::menu_holds_game(), 1);
  EXPECT_EQ(zan::menu_holds_game(), 1);
  EXPECT_EQ(take_state_save_request(), 91);  // asked once
  EXPECT_EQ(zan::menu_hold_phase(), 1);
  // The runner saves slot 91 where the path hook says and reports it.
  const char* path = g_savestate_path_hook(91, 1);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(g_savestate_path_hook(1, 1), nullptr);
  g_savestate_saved_hook(path);
  EXPECT_EQ(zan::menu_hold_phase(), 2);
  EXPECT_TRUE(bridge().mixer_mutes.empty());  // held, not muted

  // An option stepped and written while held, then a setting saved.
  step_option(0, 1);
  call(zan::rel::kSoundMainRoutine);
  ++bridge().save_serial;
  EXPECT_EQ(zan::menu_holds_game(), 0);
  EXPECT_EQ(take_state_load_request(), 91);
  {
    auto lock = zan::menu_lock();
    EXPECT_EQ(zan::g_game_option_pending_mask, 0x01);  // the kept byte queued again
    EXPECT_EQ(zan::g_game_option_pending[0], 1);
  }
  EXPECT_EQ(bridge().mixer_mutes, std::vector<bool>{true});
  // Until the runner asked for the file no frame counts; the load then
  // puts the graphics unit back at the held moment's frame.
  const uint64_t held_frame = ppu_->frame;
  ++ppu_->frame;
  zan::menu_hold_frame();
  EXPECT_EQ(zan::menu_hold_frames_left(), 4);
  EXPECT_NE(g_savestate_path_hook(91, 0), nullptr);
  ppu_->frame = held_frame;
  // Exactly four new graphics-unit frames run; a frame hook call without a
  // new frame does not count.
  int ran = 0;
  for (int i = 0; i < 10 && zan::menu_holds_game() == 0; ++i) {
    zan::menu_hold_frame();
    ++ppu_->frame;
    zan::menu_hold_frame();
    ++ran;
  }
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(bridge().mixer_mutes, (std::vector<bool>{true, false}));
  ASSERT_FALSE(bridge().music_mutes.empty());
  EXPECT_TRUE(bridge().music_mutes[1]);
  zan::menu_hold_frame();
  EXPECT_FALSE(bridge().music_mutes.back());

  // Loading another state forgets the hold state; the next pause asks anew.
  zan::menu_hold_cancel();
  EXPECT_EQ(zan::menu_hold_phase(), 0);
  EXPECT_EQ(zan::menu_holds_game(), 1);
  EXPECT_EQ(take_state_save_request(), 91);
  EXPECT_FALSE(zan::menu_hold_state_saved("/elsewhere/menu_hold_state.tmp"));
  EXPECT_FALSE(zan::menu_hold_state_saved(nullptr));
}

TEST_F(MenuBridge, SavedSettingBeforeTheHoldStateIsWrittenRunsWithoutReload) {
  g_savestate_path_hook = states_path_double;
  open_menu();
  EXPECT_EQ(zan::menu_holds_game(), 1);
  ++bridge().save_serial;
  EXPECT_EQ(zan::menu_holds_game(), 0);
  EXPECT_EQ(take_state_load_request(), 0);
  EXPECT_EQ(zan::menu_hold_frames_left(), 4);
  // Two saves within the window start it again at four.
  ++ppu_->frame;
  zan::menu_hold_frame();
  EXPECT_EQ(zan::menu_hold_frames_left(), 3);
  ++bridge().save_serial;
  zan::menu_holds_game();
  EXPECT_EQ(zan::menu_hold_frames_left(), 4);
}

TEST_F(MenuBridge, NetworkMatchNeverHolds) {
  g_savestate_path_hook = states_path_double;
  open_menu();
  bridge().net_match = true;
  EXPECT_EQ(zan::menu_holds_game(), 0);
  EXPECT_EQ(take_state_save_request(), 0);
  EXPECT_EQ(zan::menu_hold_phase(), 0);
}

TEST_F(MenuBridge, WithoutARoutedSlotNoStateIsAsked) {
  open_menu();
  EXPECT_EQ(zan::menu_holds_game(), 1);
  EXPECT_EQ(take_state_save_request(), 0);
  EXPECT_EQ(zan::menu_hold_phase(), 1);
}

// The host thread paints, filters keys and asks the pause hook while the
// guest thread runs the hooks and the frame hook's calls (a race shows under
// the thread sanitizer).
TEST_F(MenuBridge, HostAndGuestThreadsTogether) {
  zan::menu_install_hooks();
  g_savestate_path_hook = states_path_double;
  g_savestate_saved_hook = states_saved_double;
  std::atomic<bool> stop{false};
  std::atomic<bool> host_running{false};
  std::thread guest([&] {
    // Both sides must overlap: the guest starts once the host has painted.
    while (!host_running.load()) std::this_thread::yield();
    GbaCpuState cpu{};
    for (int i = 0; i < 400; ++i) {
      cpu.R[14] = kCaller;
      gba_mod_function_entry(zan::rel::kOptionInitRoutine, 1, &cpu);
      gba_mod_function_entry(zan::rel::kOptionPollRoutine, 1, &cpu);
      gba_mod_function_entry(zan::rel::kMenuSoundRoutine, 1, &cpu);
      gba_mod_function_entry(zan::rel::kSoundMainRoutine, 1, &cpu);
      zan::menu_test_frame();
      zan::menu_hold_frame();
      if (const char* path = zan::menu_hold_state_path(91)) zan::menu_hold_state_saved(path);
    }
    stop.store(true);
  });
  std::vector<uint32_t> panel(248 * 184);
  int rounds = 0;
  do {
    zan::menu_render(panel.data());
    zan::menu_key_filter(static_cast<uint16_t>(rounds & 1 ? 0x3EF : 0x3FF));  // Right, released
    zan::menu_holds_game();
    if (rounds % 50 == 0) zan::menu_toggle();
    ++rounds;
    host_running.store(true);
  } while (!stop.load());
  guest.join();
  // Whatever the interleaving, the menu is left whole: it holds the game
  // exactly while it is open.
  EXPECT_EQ(zan::menu_holds_game() != 0, zan::menu_is_open()) << rounds << " host rounds";
}

}  // namespace
