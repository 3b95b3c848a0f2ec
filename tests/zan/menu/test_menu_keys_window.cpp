// The menu driven by real keys in a real host window: the key filter sits in
// the host's filter slot, X key events (xdotool) go through the host's poll,
// the game sees no button throughout, and a setting flipped from the menu is
// written to the data folder's "enhancements.cfg" by the settings store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/host_input.h"
#include "host/host_window.h"
#include "menu_doubles.h"
#include "runtime/env.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/menu/menu_input.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/settings_state.h"

using namespace menu_test;
using namespace zan;

namespace {

// The real value texts and settings store on the fixture's stand-ins.
const ScopedCalls<zan::MenuRenderCalls> g_real_values{zan::menu_render_calls(), menu_test::with_real(true, false)};

class MenuKeysWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_menu();
    for (const char* name : {"ZAN_SETTINGS_ON", "ZAN_SETTINGS_OFF", "ZAN_VS_MODE"})
      unset.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    unset.push_back(std::make_unique<env_test::ScopedEnv>("SDL_AUDIODRIVER", "dummy"));
    settings_reset_for_tests();
    settings_load(folder.path().c_str(), 240, 1920, 1080);
    settings_set_feature_flag(5u, false);  // the file exists, Perspective off
    host_input_reset_for_test();
    env_test::ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
    ASSERT_TRUE(host_window_open(handle, 1, 240, 160, ("menu keys " + std::to_string(getpid())).c_str(), nullptr, 0,
                                 0, 0, 0));
    g_keyinput_filter = menu_key_filter;
    host_poll_input(handle);
  }
  void TearDown() override {
    g_keyinput_filter = nullptr;
    host_window_close(handle);
  }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    std::vector<std::string> env;
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) env.push_back(std::string(keep) + "=" + v);
    return test_support::run_program(args, env, folder.path()).exit_code == 0;
  }
  void focus() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(handle.window->window, &info)) << SDL_GetError();
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(info.info.x11.window)}));
  }
  // Presses and releases one key, polling the host as a frame would until
  // the menu moved (at most two seconds each way); every poll's word is
  // what the game got.
  void press(const char* key) {
    const int page = g_menu_page, row = g_menu_row;
    const std::string cfg = folder.read_text("enhancements.cfg");
    ASSERT_TRUE(xdotool({"keydown", key})) << key;
    for (int i = 0; i < 200 && g_menu_page == page && g_menu_row == row &&
                    folder.read_text("enhancements.cfg") == cfg;
         ++i) {
      game_words.push_back(host_poll_input(handle).keys);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(xdotool({"keyup", key})) << key;
    for (int i = 0; i < 5; ++i) {
      game_words.push_back(host_poll_input(handle).keys);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string perspective_value() {
    render();
    for (const TextCall& t : world().texts)
      if (t.x == 152 && t.y == 2 * 16 + 8) return t.text;
    return "(none)";
  }

  std::vector<std::unique_ptr<env_test::ScopedEnv>> unset;
  TempFolder folder;
  HostWindowHandle handle;
  std::vector<uint16_t> game_words;
};

TEST_F(MenuKeysWindow, KeysMoveTheHandAndFlipASettingThatIsSaved) {
  focus();
  ASSERT_TRUE(menu_toggle());
  const std::vector<uint32_t> before = render();
  EXPECT_TRUE(hand_at(before, 0, 12)) << "the hand on Top's first row";

  press("Down");
  EXPECT_EQ(g_menu_row, 1);
  EXPECT_TRUE(hand_at(render(), 0, 28)) << "one row down";

  // A: Enhancements; Down, Down: Graphics; A; Down: Perspective; Right.
  for (const char* key : {"x", "Down", "Down", "x", "Down"}) press(key);
  EXPECT_EQ(g_menu_page, Graphics);
  EXPECT_EQ(g_menu_row, 2);
  const std::string off = perspective_value();
  EXPECT_EQ(off, ascii_of(world().art.options[3].values[1]));
  const std::string cfg = folder.read_text("enhancements.cfg");
  EXPECT_NE(cfg.find("perspective=0"), std::string::npos) << cfg;

  press("Right");
  EXPECT_TRUE(feature_flag(5u));
  const std::string saved = folder.read_text("enhancements.cfg");
  EXPECT_NE(saved.find("perspective=1"), std::string::npos) << saved;
  EXPECT_EQ(perspective_value(), ascii_of(world().art.options[3].values[0]));

  ASSERT_FALSE(game_words.empty());
  for (uint16_t word : game_words) EXPECT_EQ(word, 0x3FF);
}

}  // namespace
