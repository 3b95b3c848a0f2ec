// The Japanese program's row actions where they differ from the USA
// program's: the Game dialog names the Japanese release, and the options
// held in the flag byte step from the game's byte as the bridge gives it
// (0xFF with no console: every option 3..7 at its value 0).
#include <gtest/gtest.h>

#include "drive_setup.h"
#include "zan/menu/row_actions.h"

using namespace menu_test;
using namespace zan;

namespace {

static_assert(rel::kJapanese, "linked with the Japanese game layer");

void step(RowKind kind, int arg, int dir) {
  auto lock = menu_lock();
  const Row row{kind, arg, "row", nullptr};
  step_value(world().art, row, dir);
}

void no_hook() {}

TEST(RowActionsJp, TheGameDialogNamesTheJapaneseRelease) {
  reset_drive_menu();
  g_menu_host_hooks.restart_to_setup = no_hook;
  step(RowKind::Game, 0, 1);
  ASSERT_TRUE(g_menu_dialog.shown);
  EXPECT_EQ(g_menu_dialog.title, "Game");
  EXPECT_EQ(g_menu_dialog.message,
            "Playing Orvanne Merrow: The Ashgrove (Japan). Go to the setup screen to play the other version? The game "
            "restarts. Each version has its own saves; these are kept.");
  EXPECT_EQ(g_menu_dialog.buttons, (std::vector<std::string>{"Setup", "Cancel"}));
  EXPECT_EQ(g_menu_dialog.cancel, 1);

  for (const bool folder : {false, true}) {
    reset_drive_menu();
    if (!folder) {
      drive().data_folder.clear();
      g_menu_host_hooks.restart_to_setup = no_hook;
    }
    step(RowKind::Game, 0, 1);
    ASSERT_TRUE(g_menu_dialog.shown);
    EXPECT_EQ(g_menu_dialog.message, "This run's game is set on its command line (--rom).") << folder;
    EXPECT_EQ(g_menu_dialog.buttons, (std::vector<std::string>{"OK"}));
  }
}

TEST(RowActionsJp, FlagByteOptionsStartFromTheNoConsoleByte) {
  for (int option = 3; option <= 7; ++option) {
    reset_drive_menu();
    drive().game_byte3 = 0xFF;
    drive().option_values[option] = 0;
    step(RowKind::GameOption, option, 1);
    EXPECT_EQ(g_game_option_pending[3], static_cast<uint8_t>(0xFF & ~(1u << (option - 3)))) << option;
    EXPECT_EQ(g_game_option_pending_mask, 0x08);
  }
}

}  // namespace
