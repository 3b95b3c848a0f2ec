// Row actions: each stepper's cycle through the settings store, the game
// option rows' queue, the page rows, the shader and achievement rows and
// the action dialogs with what their buttons do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drive_setup.h"
#include "host/shader_pack.h"
#include "platform/open_url.h"
#include "support/temp_folder.h"
#include "zan/menu/row_actions.h"

using namespace menu_test;
using namespace zan;

namespace {

// Steps menu rows as a key press would and compares what reaches the recorded settings calls, the
// menu's globals, the dialog and the URL opener. A test puts the fake settings store in a state,
// steps a row, then reads the call list or the globals; for a dialog it may go on to choose a
// button, whose action can call a hook or open a second dialog. The URL opener is replaced for the
// length of each test, so addresses are collected here and nothing is launched. Stepping and
// choosing take the menu mutex themselves, so the test bodies call them without holding it.
std::vector<std::string> g_urls;
// What the replacement opener reports back; false drives the rows into the dialog that names the
// folder instead.
bool g_opener_works = true;
bool record_url(const std::string& url) {
  g_urls.push_back(url);
  return g_opener_works;
}

class RowActions : public ::testing::Test {
 protected:
  // The opener's result is restored here because a test may leave it false.
  void SetUp() override {
    reset_drive_menu();
    g_urls.clear();
    g_opener_works = true;
    platform::set_open_url_for_tests(record_url);
  }
  void TearDown() override { platform::set_open_url_for_tests(nullptr); }
  // The lock is held across the whole step and released on return, which lets a later choose take
  // it. The direction is 1 for right and -1 for left.
  void step(RowKind kind, int arg, int dir) {
    auto lock = menu_lock();
    const Row row{kind, arg, "row", nullptr};
    step_value(world().art, row, dir);
  }
  // Works in two stages: the chosen button's delivery is taken out under the lock, then finished
  // after the inner block has released it. The mutex is not recursive, so an action run by the
  // second stage could not lock it if this function still held it.
  void choose(int index) {
    DialogDelivery delivery;
    {
      auto lock = menu_lock();
      delivery = take_dialog_delivery_locked(index);
    }
    finish_dialog_delivery(std::move(delivery));
  }
};

// The recorded calls are compared as whole lists, so an extra setter call or a different order
// fails as well as a wrong value.
TEST_F(RowActions, SteppersCycleBothWaysThroughTheSetters) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    RowKind kind;
    int dir;
    std::vector<std::string> calls;
  };
  // Speeds wrap between 10 and 2. Depth of field treats off as one more stop beside radii 0 to 3:
  // right from off sets radius 0, left sets radius 3, and right from radius 3 only clears the
  // flag. A preset of -1 is on neither end, so right enters at 0 and left at 1. A view of 5 is
  // outside the cycle and goes to 1 or 4.
  const std::vector<Case> cases = {
      {"speed 10 right", [] { drive().ff_speed = 10; }, RowKind::FastForwardSpeed, 1, {"ff speed 2"}},
      {"speed 2 left", [] { drive().ff_speed = 2; }, RowKind::FastForwardSpeed, -1, {"ff speed 10"}},
      {"speed 4 left", [] { drive().ff_speed = 4; }, RowKind::FastForwardSpeed, -1, {"ff speed 3"}},
      {"depth of field off right", [] {}, RowKind::DepthOfField, 1, {"dof 0", "flag 4 on"}},
      {"depth of field off left", [] {}, RowKind::DepthOfField, -1, {"dof 3", "flag 4 on"}},
      {"radius 3 right", [] { drive().flags[4] = true, drive().dof_radius = 3; }, RowKind::DepthOfField, 1,
       {"flag 4 off"}},
      {"custom preset chosen", [] { drive().preset = -1; }, RowKind::Preset, 1, {"preset 0"}},
      {"custom preset left", [] { drive().preset = -1; }, RowKind::Preset, -1, {"preset 1"}},
      {"preset Enhanced right", [] { drive().preset = 0; }, RowKind::Preset, 1, {"preset 1"}},
      {"off-ladder view right", [] { drive().view = 5; }, RowKind::ViewSize, 1, {"view 1"}},
      {"off-ladder view left", [] { drive().view = 5; }, RowKind::ViewSize, -1, {"view 4"}},
      {"last view right", [] { drive().view = 4; }, RowKind::ViewSize, 1, {"view 0"}},
      {"rumble off still tests", [] { drive().rumble = 1; }, RowKind::Rumble, -1, {"rumble 0", "rumble test"}},
      {"a flag either way", [] { drive().flags[17] = true; }, RowKind::Flag, -1, {"flag 17 off"}},
  };
  for (const Case& c : cases) {
    // Clears the call list and the settings of the case before, so each setup lists only what
    // differs from the defaults.
    reset_drive();
    c.setup();
    // The argument matters for the flag row, where it is the flag's number; the other kinds here
    // get 0.
    step(c.kind, c.kind == RowKind::Flag ? 17 : 0, c.dir);
    EXPECT_EQ(drive().calls, c.calls) << c.what;
  }
}

TEST_F(RowActions, GameOptionRowsQueueTheirBytesInBothSets) {
  // The game's byte 3 holds options 3..7 inverted: bits 0 and 2 set
  // (options 3 and 5 at 0), bits 1 and 3 clear (options 4 and 6 at 1).
  drive().game_byte3 = 0xF5;
  drive().option_values[5] = 0;
  step(RowKind::GameOption, 5, 1);
  // Option 5 goes from 0 to 1, and as the bits are inverted its bit 2 is cleared: 0xF5 becomes
  // 0xF1. The other bits, including those above the options, must survive.
  EXPECT_EQ(g_game_option_pending[3], 0xF1) << "only bit 2 cleared";
  // The mask has one bit a byte, so 0x08 marks byte 3.
  EXPECT_EQ(g_game_option_pending_mask, 0x08);
  EXPECT_EQ(g_game_option_kept[3], 0xF1);
  EXPECT_EQ(g_game_option_kept_mask, 0x08);

  // Two options of byte 3 in a row: the second starts from the queued byte.
  reset_drive_menu();
  drive().game_byte3 = 0xF5;
  drive().option_values[4] = 1;
  drive().option_values[6] = 1;
  step(RowKind::GameOption, 4, -1);
  step(RowKind::GameOption, 6, -1);
  // Options 4 and 6 go to 0, which sets bits 1 and 3: 0xF5, 0xF7, 0xFF. Starting the second step
  // from the game's byte again would give 0xFD and lose the first change.
  EXPECT_EQ(g_game_option_pending[3], 0xFF);
  EXPECT_EQ(g_game_option_pending_mask, 0x08);

  // Options 0..2 are bytes 0..2, options 8..10 bytes 4..6; three values
  // each in this art, so 2 right wraps to 0.
  reset_drive_menu();
  drive().option_values[1] = 2;
  drive().option_values[9] = 1;
  step(RowKind::GameOption, 1, 1);
  step(RowKind::GameOption, 9, 1);
  EXPECT_EQ(g_game_option_pending[1], 0);
  EXPECT_EQ(g_game_option_pending[5], 2);
  // Bits 1 and 5, for the bytes of options 1 and 9.
  EXPECT_EQ(g_game_option_pending_mask, 0x22);
  EXPECT_EQ(g_game_option_kept_mask, 0x22);

  // The reset row: nothing on left, the defaults on right.
  reset_drive_menu();
  step(RowKind::GameOption, 11, -1);
  EXPECT_EQ(g_game_option_pending_mask, 0);
  step(RowKind::GameOption, 11, 1);
  // Seven bits, one for each of the bytes 0 to 6.
  EXPECT_EQ(g_game_option_pending_mask, 0x7F);
  EXPECT_EQ(g_game_option_kept_mask, 0x7F);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(g_game_option_pending[k], kGameOptionDefaults[k]) << k;
    EXPECT_EQ(g_game_option_kept[k], kGameOptionDefaults[k]) << k;
  }
}

TEST_F(RowActions, OpeningPagesResetsTheirState) {
  g_states_cursor = 4;
  g_states_armed = 3;
  g_states_scroll = 60.0f;
  // The serial counts up over the whole process, so the test compares with the value before the
  // step.
  const int serial = g_states_serial;
  step(RowKind::OpenPage, SaveStates, 1);
  EXPECT_EQ(g_menu_page, SaveStates);
  EXPECT_EQ(g_states_cursor, 0);
  EXPECT_EQ(g_states_armed, -1);
  EXPECT_EQ(g_states_scroll, 0.0f);
  EXPECT_EQ(g_states_serial, serial + 1);

  // The browser is built at once; its row 1 is the heading, so the hand
  // moves on to the first entry.
  drive().entries = {{"Reset", "", "", "No shader", 0, 1}, {"crt", "user:crt.glslp", "", "h", 0, 0}};
  // A folder left from an earlier visit is in place when the page opens.
  g_shader_browse_dir = "old";
  step(RowKind::OpenPage, ShaderBrowser, 1);
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  EXPECT_TRUE(called("browse "));
  // The step has already rebuilt the rows, so they can be read without drawing a frame.
  EXPECT_FALSE(g_shader_rows_stale);
  ASSERT_GE(g_shader_rows.size(), 3u);
  EXPECT_EQ(g_shader_rows[1].kind, RowKind::Heading);
  EXPECT_EQ(g_menu_row, 2);
}

TEST_F(RowActions, ShaderAndAchievementRows) {
  drive().entries = {{"..", "", "", "Up a folder.", 1, 0},
                     {"crt", "user:a/crt.glslp", "", "a/", 0, 0},
                     {"Reset", "", "", "", 0, 1},
                     {"sub", "", "a/sub", "", 1, 0}};
  // No page is opened here, so the list that the row arguments index is filled directly.
  g_shader_entries = drive().entries;
  g_shader_param_names = {"scan"};
  step(RowKind::ShaderEntry, 1, -1);  // left does nothing
  step(RowKind::ShaderEntry, 9, 1);   // past the entries
  step(RowKind::ShaderEntry, 1, 1);
  step(RowKind::ShaderEntry, 2, 1);
  step(RowKind::ShaderParam, 0, -1);
  step(RowKind::ShaderParam, 1, 1);
  step(RowKind::ResetShaderParams, 0, -1);
  step(RowKind::ResetShaderParams, 0, 1);
  // Four of the eight steps leave a call. Left on an entry or on the reset row, entry 9 of four
  // and parameter 1 of one do nothing, while left on a parameter is a real step of -1. The entry
  // with the empty path selects no shader.
  EXPECT_EQ(drive().calls,
            (std::vector<std::string>{"select 'user:a/crt.glslp' 0", "select '' 0", "param scan -1 0", "params reset 0"}));
  // A folder entry selects nothing: it changes the browsed folder, puts the hand on row 1 and
  // marks the rows for rebuilding.
  step(RowKind::ShaderEntry, 3, 1);
  EXPECT_EQ(g_shader_browse_dir, "a/sub");
  EXPECT_EQ(g_menu_row, 1);
  EXPECT_TRUE(g_shader_rows_stale);

  reset_drive();
  step(RowKind::Achievement, 1, 1);
  drive().status.state = kLoggingIn;
  step(RowKind::Achievement, 0, 1);
  drive().status.state = kLoginFailed;
  step(RowKind::Achievement, 0, 1);  // the front end has no text input
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"logout", "request login"}));
  // With text input available, the same row in the same failed state opens the menu's own login.
  g_menu_host_hooks.has_text_input = true;
  step(RowKind::Achievement, 0, 1);
  EXPECT_TRUE(g_login_shown);
  EXPECT_TRUE(menu_is_open());
}

// One row with the dialog it must open. The cancel field is an index into the buttons, here that
// of the last one, so a lone OK has 0.
struct DialogCase {
  const char* what;
  std::function<void()> setup;
  RowKind kind;
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  int cancel;
};

// Some dialogs depend on whether a hook is set at all; this one is set for that and not run, as
// the test chooses no button.
void no_hook() {}

TEST_F(RowActions, EachActionRowOpensItsDialog) {
  const std::string game =
      "Playing Orvanne: The Ashgrove. Go to the setup screen to play the other version? The game restarts. Each "
      "version has its own saves; these are kept.";
  // The mod's name loses just its last extension, so hack.v2.bps shows as hack.v2. Remove is
  // offered when a mod is active or was chosen in this run, even if the original game is still
  // playing. The BIOS row offers the opposite of the next start's setting. The folder under /proc
  // cannot be created.
  const std::vector<DialogCase> cases = {
      {"mod, no data folder", [] { drive().data_folder.clear(); }, RowKind::Mod, "Mod",
       "This run's mod is set on its command line (--rom-patch).", {"OK"}, 0},
      {"mod, no picker", [] {}, RowKind::Mod, "Mod",
       "A mod is chosen on the setup window. To open it again, quit and delete vardun.gba in the game's folder (your "
       "save is kept), or start the game with --setup.",
       {"OK"}, 0},
      {"mod, none", [] { g_menu_host_hooks.pick_mod = no_hook; }, RowKind::Mod, "Mod",
       "Playing: the original game.", {"Choose", "Cancel"}, 1},
      {"mod, active", [] { g_menu_host_hooks.pick_mod = no_hook, drive().mod = "hack.v2.bps"; }, RowKind::Mod,
       "Mod", "Playing: hack.v2.", {"Choose", "Remove", "Cancel"}, 2},
      {"mod, chosen", [] { g_menu_host_hooks.pick_mod = no_hook, g_menu_mod_chosen = true; }, RowKind::Mod, "Mod",
       "Playing: the original game.", {"Choose", "Remove", "Cancel"}, 2},
      {"game", [] { g_menu_host_hooks.restart_to_setup = no_hook; }, RowKind::Game, "Game", game,
       {"Setup", "Cancel"}, 1},
      {"game, no setup hook", [] {}, RowKind::Game, "Game", "This run's game is set on its command line (--rom).",
       {"OK"}, 0},
      {"licenses", [] {}, RowKind::Licenses, "Licenses", "See licenses.txt beside the game.", {"OK"}, 0},
      {"logs, none", [] {}, RowKind::Logs, "Logs", "This run keeps no logs (a\ndeveloper's run).", {"OK"}, 0},
      {"logs, opener failed", [] { drive().logs = "/d/logs", g_opener_works = false; }, RowKind::Logs, "Logs",
       "The logs are in /d/logs", {"OK"}, 0},
      {"quit", [] {}, RowKind::QuitGame, "Quit Game", "Close the game? Unsaved progress is lost.",
       {"Quit", "Cancel"}, 1},
      {"bios, no data folder", [] { drive().data_folder.clear(); }, RowKind::Bios, "BIOS",
       "This run's BIOS is set on its command line (--bios / --no-bios).", {"OK"}, 0},
      {"bios, to built-in", [] {}, RowKind::Bios, "BIOS",
       "Play with the built-in BIOS from the next start? (VS Network pairs only games on the same BIOS.)",
       {"Built-in", "Cancel"}, 1},
      {"bios, to the GBA's", [] { drive().next_bios_gba = false; }, RowKind::Bios, "BIOS",
       "Play with the GBA BIOS (gba_bios.bin) from the next start? (VS Network pairs only games on the same BIOS.)",
       {"GBA BIOS", "Cancel"}, 1},
      {"bios, no file", [] { drive().next_bios_gba = false, drive().bios_present = false; }, RowKind::Bios, "BIOS",
       "No gba_bios.bin in the game's folder. Put a GBA BIOS dump there (16 KB), then choose it here.", {"OK"}, 0},
      {"shader pack", [] {}, RowKind::ShaderPack, "Shaders",
       std::string("Download libretro's GLSL shader pack (27 MB, about 600 presets) from ") + shader_pack_host() +
           " into your shaders folder?",
       {"Download", "Cancel"}, 1},
      {"open folder failed", [] { drive().shaders_folder = "/proc/none", g_opener_works = false; },
       RowKind::OpenShaderFolder, "Shaders", "Put RetroArch .glslp presets in /proc/none", {"OK"}, 0},
  };
  for (const DialogCase& c : cases) {
    reset_drive_menu();
    // Two cases make the opener fail, and the next case must not inherit that.
    g_opener_works = true;
    c.setup();
    step(c.kind, 0, 1);
    ASSERT_TRUE(g_menu_dialog.shown) << c.what;
    EXPECT_EQ(g_menu_dialog.title, c.title) << c.what;
    EXPECT_EQ(g_menu_dialog.message, c.message) << c.what;
    EXPECT_EQ(g_menu_dialog.buttons, c.buttons) << c.what;
    EXPECT_EQ(g_menu_dialog.cancel, c.cancel) << c.what;
    EXPECT_TRUE(menu_is_open()) << c.what;
  }
}

TEST_F(RowActions, RowsThatOpenNoDialog) {
  // A set licenses hook takes the place of the dialog that names the file.
  g_menu_host_hooks.show_licenses = [] { log_call("licenses"); };
  step(RowKind::Licenses, 0, 1);
  drive().logs = "/d/my logs";
  step(RowKind::Logs, 0, 1);
  // While the pack is busy the row neither asks nor starts a second download.
  drive().pack_busy = 1;
  step(RowKind::ShaderPack, 0, 1);
  EXPECT_FALSE(g_menu_dialog.shown);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"licenses"});
  EXPECT_EQ(g_urls, std::vector<std::string>{"file:///d/my%20logs"});
}

TEST_F(RowActions, OpenFolderCreatesTheFolderAndOpensItsEncodedUrl) {
  TempFolder folder;
  // Space, # and % would each change the meaning of a URL if left as they are: # starts a fragment
  // and % an escape.
  const std::string shaders = folder.path() + "/x y#1%";
  drive().shaders_folder = shaders;
  step(RowKind::OpenShaderFolder, 0, -1);
  EXPECT_TRUE(g_urls.empty()) << "left does nothing";
  step(RowKind::OpenShaderFolder, 0, 1);
  // The folder did not exist before the step, so the row has to create it ahead of opening it.
  EXPECT_TRUE(std::filesystem::is_directory(shaders));
  ASSERT_EQ(g_urls.size(), 1u);
  EXPECT_EQ(g_urls[0], platform::file_url(folder.path()) + "/x%20y%231%25");
  EXPECT_FALSE(g_menu_dialog.shown);
}

TEST_F(RowActions, DialogButtonsCallTheirHooks) {
  // Static, so that the lambdas below can use it without a capture. It points at the list itself,
  // which is why the test clears the list and does not replace it.
  static std::vector<std::string>* log = &drive().calls;
  g_menu_host_hooks.pick_mod = [] { log->push_back("pick mod"); };
  g_menu_host_hooks.remove_mod = [] { log->push_back("remove mod"); };
  g_menu_host_hooks.quit = [] { log->push_back("quit"); };
  g_menu_host_hooks.restart_to_setup = [] { log->push_back("to setup"); };

  // No mod, none chosen: button 1 is Cancel and removes nothing.
  step(RowKind::Mod, 0, 1);
  choose(1);
  EXPECT_TRUE(drive().calls.empty());
  step(RowKind::Mod, 0, 1);
  choose(0);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"pick mod"});

  // A chosen mod: Remove forgets it and asks to restart.
  drive().calls.clear();
  // This alone turns button 1 from Cancel into Remove.
  g_menu_mod_chosen = true;
  step(RowKind::Mod, 0, 1);
  choose(1);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"remove mod"});
  EXPECT_FALSE(g_menu_mod_chosen);
  // Finishing the first dialog's button has opened a second one, which the next choose answers.
  ASSERT_TRUE(g_menu_dialog.shown);
  EXPECT_EQ(g_menu_dialog.title, "Mod");
  EXPECT_EQ(g_menu_dialog.message, "Mod removed. Restart now?");
  choose(1);

  drive().calls.clear();
  step(RowKind::QuitGame, 0, 1);
  // Button 1 is Cancel here and must leave no call; the list below holds a single quit, from the
  // second round.
  choose(1);
  step(RowKind::QuitGame, 0, 1);
  choose(0);
  step(RowKind::Game, 0, 1);
  choose(0);
  // A busy pack would open no dialog, and there would be no button to choose.
  drive().pack_busy = 0;
  step(RowKind::ShaderPack, 0, 1);
  choose(0);
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"quit", "to setup", "download"}));

  // The BIOS this run uses already: no restart question.
  drive().calls.clear();
  // The run uses the GBA BIOS while the next start is set to the built-in one. Choosing the GBA
  // BIOS brings the two back together, so a restart would change nothing.
  drive().next_bios_gba = false;
  drive().bios_in_use = true;
  step(RowKind::Bios, 0, 1);
  choose(0);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"next bios gba"});
  EXPECT_FALSE(g_menu_dialog.shown);
  // The other one: the restart question.
  step(RowKind::Bios, 0, 1);
  // The choice before set the next start to the GBA BIOS, so the row now offers the built-in one,
  // which differs from the BIOS in use.
  choose(0);
  EXPECT_TRUE(called("next bios built-in"));
  ASSERT_TRUE(g_menu_dialog.shown);
  EXPECT_EQ(g_menu_dialog.message, "Restart now to change the BIOS?");
  EXPECT_EQ(g_menu_dialog.title, "BIOS");
}

}  // namespace
