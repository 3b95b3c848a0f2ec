// The menu's dialogs: replacing, opening the menu, delivering a button
// (sound, callback outside the lock) and the dialogs other subsystems open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "menu_doubles.h"

using namespace menu_test;
using namespace zan;

namespace {

// Checks the one shared dialog, g_menu_dialog, from its opening to the delivery of a button. The
// tests open it directly or through the result and restart calls, read it with shown(), and answer
// it with choose(), which follows the input's order of lock, take, unlock, finish. What they check
// is the copied fields, what the callbacks recorded and the sound last requested. SetUp resets the
// menu before each test, but g_restarts lives outside it and is zeroed by the test that counts
// with it.
class MenuDialogs : public ::testing::Test {
 protected:
  void SetUp() override { reset_menu(); }
  // Copies these fields under the lock, so the checks run on a snapshot after it is released. A
  // new check on another field needs that field copied here too, or it reads the default.
  MenuDialog shown() {
    auto lock = menu_lock();
    MenuDialog copy;
    copy.shown = g_menu_dialog.shown;
    copy.title = g_menu_dialog.title;
    copy.message = g_menu_dialog.message;
    copy.buttons = g_menu_dialog.buttons;
    copy.selected = g_menu_dialog.selected;
    copy.pressed = g_menu_dialog.pressed;
    copy.cancel = g_menu_dialog.cancel;
    copy.busy = g_menu_dialog.busy;
    return copy;
  }
  // The input's way: take with the lock, finish without it.
  void choose(int index) {
    // Declared outside the locked block so that the taken delivery outlives the lock and can be
    // finished without it.
    DialogDelivery delivery;
    {
      auto lock = menu_lock();
      delivery = take_dialog_delivery_locked(index);
    }
    finish_dialog_delivery(std::move(delivery));
  }
};

int g_restarts = 0;
void record_restart() { ++g_restarts; }

TEST_F(MenuDialogs, ANewerDialogReplacesTheOlderOneUncalled) {
  auto first_alive = std::make_shared<int>(0);
  std::weak_ptr<int> first_watch = first_alive;
  int first_calls = 0, second_calls = 0, second_choice = -9;
  menu_show_dialog("One", "first", {"A", "B"}, 1, [first_alive, &first_calls](int) { ++first_calls; });
  // From here the callback's capture is the sole owner of the int, so first_watch expires exactly
  // when the callback is destroyed.
  first_alive.reset();
  EXPECT_TRUE(menu_is_open());  // a dialog opens a closed menu
  EXPECT_TRUE(g_menu_redraw.exchange(false));
  menu_show_dialog("Two", "second", {"X", "Y", "Z"}, 2, [&](int i) {
    ++second_calls;
    second_choice = i;
  });
  EXPECT_TRUE(first_watch.expired());  // destroyed, never called
  const MenuDialog d = shown();
  EXPECT_EQ(d.title, "Two");
  EXPECT_EQ(d.buttons.size(), 3u);
  EXPECT_EQ(d.selected, 0);  // the hand starts on the leftmost button whatever cancel is
  EXPECT_EQ(d.cancel, 2);
  EXPECT_EQ(d.pressed, -1);
  choose(1);
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second_calls, 1);
  EXPECT_EQ(second_choice, 1);
  EXPECT_FALSE(shown().shown);
  // Button 1 is not the cancel index 2, so the sound is 173; the cancel button asks for 176.
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  choose(0);  // nothing is up: nothing is delivered again
  EXPECT_EQ(second_calls, 1);
}

TEST_F(MenuDialogs, TheCancelButtonSoundsLikeGoingBackAndCallbacksMayOpenTheNext) {
  bool reopened = false;
  menu_show_dialog("Mod", "Remove it?", {"OK"}, 0, [&](int) {
    // Runs without the menu's lock: it may open the next dialog.
    menu_show_dialog("Mod", "Mod removed. Restart now?", {"Restart", "Later"}, 1, nullptr);
    reopened = true;
  });
  // The only button has index 0, which is also the cancel index, so even an OK sounds like going
  // back.
  choose(0);
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  EXPECT_TRUE(reopened);
  // Finishing the first delivery must leave the dialog its callback opened in place.
  EXPECT_EQ(shown().message, "Mod removed. Restart now?");
}

TEST_F(MenuDialogs, ModResults) {
  // A name loses only its last extension: x.y.bps becomes x.y. A name that is nothing but an
  // extension, or has none, stays whole. A null name means failure, shown with the error's own
  // text or a general sentence when that is null too.
  const struct {
    const char* name;
    const char* error;
    const char* message;
  } kCases[] = {
      {"x.y.bps", nullptr, "Restart to play x.y?"},
      {"hack.ips", nullptr, "Restart to play hack?"},
      {".bps", nullptr, "Restart to play .bps?"},
      {"plain", nullptr, "Restart to play plain?"},
      {nullptr, nullptr, "The file could not be used."},
      {nullptr, "install: the patch does not fit", "install: the patch does not fit"},
  };
  for (const auto& c : kCases) {
    menu_mod_result(c.name, c.error);
    const MenuDialog d = shown();
    EXPECT_EQ(d.title, "Mod");
    EXPECT_EQ(d.message, c.message);
    if (c.name) {
      EXPECT_EQ(d.buttons, (std::vector<std::string>{"Restart", "Later"}));
      EXPECT_EQ(d.cancel, 1);
    } else {
      EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK"}));
      EXPECT_EQ(d.cancel, 0);
    }
  }
  // Taken after the last shown(), which locks for itself.
  auto lock = menu_lock();
  EXPECT_TRUE(g_menu_mod_chosen);
}

TEST_F(MenuDialogs, RestartCallsTheFrontEndsRestartOnlyOnRestart) {
  MenuHostHooks hooks{};
  hooks.restart = record_restart;
  menu_set_host_hooks(hooks);
  g_restarts = 0;
  menu_mod_result("a.bps", nullptr);
  choose(1);  // Later
  EXPECT_EQ(g_restarts, 0);
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  // The message comes first and the title second, the reverse of menu_show_dialog.
  ask_restart("Restart now?", "Game");
  EXPECT_EQ(shown().title, "Game");
  choose(0);
  EXPECT_EQ(g_restarts, 1);
  // Without a launcher the button only closes the dialog.
  menu_set_host_hooks(MenuHostHooks{});
  ask_restart("Restart now?", "Game");
  choose(0);
  EXPECT_EQ(g_restarts, 1);
  EXPECT_FALSE(shown().shown);
}

TEST_F(MenuDialogs, ShaderImportResults) {
  // One preset takes the singular wording, a null or empty folder reads as "the folder", and a
  // count of zero or less means nothing was found. An error replaces the message whatever the
  // count, as the row with 5 shows.
  const struct {
    int count;
    const char* folder;
    const char* error;
    const char* message;
  } kCases[] = {
      {1, "", nullptr, "1 preset imported from the folder. They are listed under Your Shaders."},
      {12, "libretro", nullptr, "12 presets imported from libretro. They are listed under Your Shaders."},
      {0, "mine", nullptr, "No .glslp preset in mine: choose a folder of RetroArch GLSL shaders."},
      {-3, nullptr, nullptr, "No .glslp preset in the folder: choose a folder of RetroArch GLSL shaders."},
      {5, "libretro", "shaders: the download failed", "shaders: the download failed"},
  };
  for (const auto& c : kCases) {
    {
      auto lock = menu_lock();
      // Cleared for each case, or the flag set by the one before would satisfy the check; failed
      // imports must set it as well.
      g_shader_rows_stale = false;
    }
    menu_shader_import_result(c.count, c.folder, c.error);
    const MenuDialog d = shown();
    EXPECT_EQ(d.title, "Shaders");
    EXPECT_EQ(d.message, c.message) << c.count;
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(d.cancel, 0);
    auto lock = menu_lock();
    EXPECT_TRUE(g_shader_rows_stale);
  }
}

TEST_F(MenuDialogs, ABusyNoticeHasNoButtonsAndNoWayOut) {
  menu_show_busy("Test", "Working...");
  const MenuDialog d = shown();
  EXPECT_TRUE(d.busy);
  EXPECT_TRUE(d.buttons.empty());
  // An index of -1 names no button, so going back has nothing to deliver.
  EXPECT_EQ(d.cancel, -1);
  // Closing the menu leaves the dialog for the next opening.
  EXPECT_FALSE(menu_toggle());
  EXPECT_TRUE(shown().shown);
}

}  // namespace
