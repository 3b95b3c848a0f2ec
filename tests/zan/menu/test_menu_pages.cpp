// The menu's pages: every fixed row against the design's tables, cursor
// movement over headings and the full-screen Window Size row, and Back with
// the row it lands on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "menu_fixture.h"

using namespace menu_test;
using namespace zan;

namespace {

struct ExpectedRow {
  int page;
  int row;
  RowKind kind;
  int arg;
  const char* name;
  const char* help;
};

// The tables as the design gives them, copied row by row.
const ExpectedRow kExpected[] = {
    // kTopRows
    {zan::Top, 0, zan::RowKind::OpenPage, 10, "Game Options", "The game's own options, as\nits OPTION command shows them."},
    {zan::Top, 1, zan::RowKind::OpenPage, 11, "Enhancements", "Presets, display, graphics,\nsound, gameplay, cheats, mods."},
    {zan::Top, 2, zan::RowKind::OpenPage, 7, "Save States", "Every numbered state:\ntap one to load it."},
    {zan::Top, 3, zan::RowKind::OpenPage, 8, "Achievements", "RetroAchievements: log in and\nsee what you have unlocked."},
    {zan::Top, 4, zan::RowKind::QuitGame, 0, "Quit Game", "Close the game. Save first:\nunsaved progress is lost."},
    // kEnhancementRows
    {zan::Enhancements, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Enhancements, 1, zan::RowKind::Preset, 0, "Preset", "Sets the other options at once:\nEnhanced, or the game as it was."},
    {zan::Enhancements, 2, zan::RowKind::OpenPage, 9, "Display", "A window or full screen, the\npicture's shape, the size."},
    {zan::Enhancements, 3, zan::RowKind::OpenPage, 4, "Graphics", "View size and each graphics\neffect, on or off."},
    {zan::Enhancements, 4, zan::RowKind::OpenPage, 2, "Audio", "Sound quality, volumes\nand effects."},
    {zan::Enhancements, 5, zan::RowKind::OpenPage, 5, "Gameplay", "Controls, rumble and\nquicker battles."},
    {zan::Enhancements, 6, zan::RowKind::OpenPage, 6, "Cheats", "Shortcuts past the\ngame's rules."},
    {zan::Enhancements, 7, zan::RowKind::Mod, 0, "Mod", "Load a mod file made\nfor this game."},
    {zan::Enhancements, 8, zan::RowKind::OpenPage, 12, "Technical", "The BIOS the game runs on,\nand the licenses."},
    // kDisplayRows
    {zan::Display, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Display, 1, zan::RowKind::DisplayMode, 0, "Display", "A window, or the whole screen.\nAlt+Enter switches too."},
    {zan::Display, 2, zan::RowKind::Ratio, 0, "Ratio", "The picture's shape. View Size\noffers sizes of this shape."},
    {zan::Display, 3, zan::RowKind::WindowSize, 0, "Window Size", "The window's size, in Window\nmode. 2x, 3x: the view's multiples."},
    {zan::Display, 4, zan::RowKind::Scaling, 0, "Scaling", nullptr},
    {zan::Display, 5, zan::RowKind::Flag, 45, "V-Sync", "Each picture waits for the\nscreen's refresh: no tearing."},
    {zan::Display, 6, zan::RowKind::OpenPage, 13, "Shader", "RetroArch GLSL presets (.glslp)\nover the picture."},
    // kGraphicsRows
    {zan::Graphics, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Graphics, 1, zan::RowKind::ViewSize, 0, "View Size", "Size of the battlefield view.\nWider shows more of the map."},
    {zan::Graphics, 2, zan::RowKind::Flag, 5, "Perspective", "The battlefield shrinks with\ndistance, like a real camera."},
    {zan::Graphics, 3, zan::RowKind::DepthOfField, 0, "Depth of Field", "Blurs terrain far from the\ncursor, this strongly."},
    {zan::Graphics, 4, zan::RowKind::AmbientOcclusion, 0, "Ambient Occl.", "Shades ground near higher\nground. Not at Original size."},
    {zan::Graphics, 5, zan::RowKind::Shadows, 0, "Shadows", "Higher ground casts shadows,\nsun at the top right."},
    {zan::Graphics, 6, zan::RowKind::Flag, 17, "Torchlight", "Torches cast a warm, flickering\nlight. Not at Original size."},
    {zan::Graphics, 7, zan::RowKind::Flag, 28, "Bump Mapping", "Wet floors glint in the lamps'\nlight. Needs Torchlight."},
    {zan::Graphics, 8, zan::RowKind::Flag, 25, "Water", "Water ripples and reflects the\nshore. Not at Original size."},
    {zan::Graphics, 9, zan::RowKind::Flag, 29, "Special Effects", "Fire and smoke drawn anew.\nNeeds Lifted Props. Experimental."},
    {zan::Graphics, 10, zan::RowKind::Flag, 18, "Unit Shadows", "Units cast shadows and sit in\nshade, with Shadows or AO on."},
    {zan::Graphics, 11, zan::RowKind::Flag, 20, "Lifted Props", "Trees and statues stand off\nthe ground. Heavy to run."},
    {zan::Graphics, 12, zan::RowKind::Flag, 21, "Lifted Walls", "Pillar and wall edges show the\nwall behind. Heavy to run."},
    {zan::Graphics, 13, zan::RowKind::Flag, 27, "Plant Sway", "Trees and bushes move with the\nwind. Needs Lifted Props."},
    {zan::Graphics, 14, zan::RowKind::Flag, 0, "Clear Move Range", "Movement range tiles are\nsee-through."},
    {zan::Graphics, 15, zan::RowKind::Flag, 2, "Wide Weather", "Rain and snow fall across\nthe whole widened view."},
    {zan::Graphics, 16, zan::RowKind::Flag, 34, "New Rain", "Rain falls in the world and\nsplashes where it lands."},
    {zan::Graphics, 17, zan::RowKind::Flag, 35, "Wet Rain", "Puddles grow as it rains and\ndry after; walls drip."},
    {zan::Graphics, 18, zan::RowKind::Flag, 40, "New Snow", "Snow falls in the world and\nmelts where it lands."},
    {zan::Graphics, 19, zan::RowKind::Flag, 36, "Smooth Boxes", "Dialog boxes open and close a\nlittle every frame."},
    {zan::Graphics, 20, zan::RowKind::Flag, 39, "Smooth Sky", "The sky's colours blend\nwithout bands."},
    {zan::Graphics, 21, zan::RowKind::Flag, 41, "Smooth Pacing", "Frames at the screen's 60 Hz;\nthe game runs 0.5% faster."},
    // kAudioRows
    {zan::Audio, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Audio, 1, zan::RowKind::Sound, 0, "Sound", "HQ replays the music cleanly.\nHD: high-definition instruments."},
    {zan::Audio, 2, zan::RowKind::MusicVolume, 0, "Music Volume", "Volume of the music.\nNeeds HQ sound."},
    {zan::Audio, 3, zan::RowKind::EffectsVolume, 0, "Effects Volume", "Volume of sound effects.\nNeeds HQ sound."},
    {zan::Audio, 4, zan::RowKind::Flag, 6, "Placed Effects", "Sound effects come from where\nthey happen. Needs HQ sound."},
    {zan::Audio, 5, zan::RowKind::Flag, 7, "Soft Tones", "Softens the square wave and\nnoise channels."},
    // kGameplayRows
    {zan::Gameplay, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Gameplay, 1, zan::RowKind::Flag, 43, "Swap Face Buttons", "A and B trade places,\nand X and Y."},
    {zan::Gameplay, 2, zan::RowKind::Flag, 26, "Analog Cursor", "The left stick moves the hand\nfreely; it settles on a tile."},
    {zan::Gameplay, 3, zan::RowKind::Rumble, 0, "Rumble", "The handheld shakes with the\ngame's thunder, this strongly."},
    {zan::Gameplay, 4, zan::RowKind::FastForward, 0, "Fast Forward", "R2 (2 on a keyboard): held,\nor a press turns it on or off."},
    {zan::Gameplay, 5, zan::RowKind::FastForwardSpeed, 0, "Fast Forward Speed", "How fast the game runs while\nfast forward is on."},
    {zan::Gameplay, 6, zan::RowKind::Flag, 24, "Fast Loading", "Screens load quicker than\nthe cartridge did."},
    {zan::Gameplay, 7, zan::RowKind::Flag, 30, "Fast Actions", "No pause before each\nbattle action."},
    {zan::Gameplay, 8, zan::RowKind::Flag, 31, "Fast Walking", "Units walk twice as fast,\nevery side."},
    {zan::Gameplay, 9, zan::RowKind::Flag, 32, "Quick Enemy Turns", "The enemy decides its move\nat once."},
    {zan::Gameplay, 10, zan::RowKind::Flag, 33, "Fast Attacks", "A strike plays twice as\nfast, every side."},
    {zan::Gameplay, 11, zan::RowKind::Flag, 38, "Fast Spells", "A spell or an item's use\nplays twice as fast."},
    {zan::Gameplay, 12, zan::RowKind::VsMode, 0, "VS Mode", "VS's other player: the computer, or\none on this network (Exchange too)."},
    // kCheatsRows
    {zan::Cheats, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Cheats, 1, zan::RowKind::Flag, 16, "Shop Anywhere", "The Shop button works on the\nworld map away from towns."},
    {zan::Cheats, 2, zan::RowKind::Flag, 10, "No Random Battles", "No random battles when\ntravelling on the world map."},
    {zan::Cheats, 3, zan::RowKind::Flag, 44, "Rewind", "L2 goes back a second at a\ntime, as held. Uses memory."},
    // kTechnicalRows
    {zan::Technical, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
    {zan::Technical, 1, zan::RowKind::Bios, 0, "BIOS", "The GBA BIOS, or the built-in\none. Takes effect on restart."},
    {zan::Technical, 2, zan::RowKind::Game, 0, "Game", "The version played: USA or\nJapan, each with its own saves."},
    {zan::Technical, 3, zan::RowKind::Logs, 0, "Logs", "The game's logs: send them with\na bug report or after a crash."},
    {zan::Technical, 4, zan::RowKind::Licenses, 0, "Licenses", "The licenses of the software\nthis app is built with."},
    // kSaveStatesRows
    {zan::SaveStates, 0, zan::RowKind::Back, 0, "Back", "Return to the options."},
};

bool same_text(const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

class MenuPages : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_menu();
    lock_ = menu_lock();
  }
  void TearDown() override { lock_.unlock(); }
  void on(int page, int row = 0, float scroll = 0.0f) {
    g_menu_page = page;
    g_menu_row = row;
    g_menu_scroll = scroll;
  }
  std::unique_lock<std::mutex> lock_;
};

TEST_F(MenuPages, EveryFixedRowIsTheDesignsRow) {
  const struct {
    int page;
    int count;
  } kCounts[] = {{Top, 5},       {Audio, 6},        {Graphics, 22}, {Gameplay, 13}, {Cheats, 4},  {SaveStates, 1},
                 {Display, 7},   {GameOptions, 13}, {Enhancements, 9}, {Technical, 5}};
  for (const auto& c : kCounts) {
    g_menu_page = c.page;
    int count = 0;
    page_rows(count);
    EXPECT_EQ(count, c.count) << "page " << c.page;
  }
  for (const ExpectedRow& e : kExpected) {
    g_menu_page = e.page;
    int count = 0;
    const Row* rows = page_rows(count);
    ASSERT_LT(e.row, count) << "page " << e.page;
    const Row& r = rows[e.row];
    EXPECT_EQ(r.kind, e.kind) << "page " << e.page << " row " << e.row;
    EXPECT_EQ(r.arg, e.arg) << "page " << e.page << " row " << e.row;
    EXPECT_TRUE(same_text(r.name, e.name)) << "page " << e.page << " row " << e.row;
    EXPECT_TRUE(same_text(r.help, e.help)) << "page " << e.page << " row " << e.row << ": " << (r.help ? r.help : "null");
  }
  g_menu_page = GameOptions;
  int count = 0;
  const Row* rows = page_rows(count);
  EXPECT_EQ(rows[0].kind, RowKind::Back);
  EXPECT_STREQ(rows[0].name, "Back");
  EXPECT_STREQ(rows[0].help, "Return to the options.");
  for (int n = 1; n < 13; ++n) {
    EXPECT_EQ(rows[n].kind, RowKind::GameOption);
    EXPECT_EQ(rows[n].arg, n - 1);
    EXPECT_EQ(rows[n].name, nullptr);
    EXPECT_EQ(rows[n].help, nullptr);
  }
  // A number that names no page shows the Top page.
  g_menu_page = 3;
  EXPECT_EQ(page_rows(count), kTopRows);
  EXPECT_EQ(count, 5);
}

TEST_F(MenuPages, TheCursorWrapsAndStepsOverRowsItCannotRestOn) {
  const struct {
    bool fullscreen;
    int from;
    int step;
    int to;
  } kCases[] = {
      {false, 1, -1, 0}, {false, 0, -1, 6},  // up from Back wraps to "Shader"
      {false, 6, +1, 0}, {false, 2, +1, 3},  // Window Size is a row like any other in a window
      {true, 2, +1, 4},  {true, 4, -1, 2},   // in full screen it is stepped over
  };
  for (const auto& c : kCases) {
    world().fullscreen = c.fullscreen;
    on(Display, c.from);
    g_menu_show_value_help = true;
    move_cursor(c.step);
    EXPECT_EQ(g_menu_row, c.to) << c.from << " by " << c.step << (c.fullscreen ? " full screen" : "");
    EXPECT_EQ(g_menu_scroll, 0.0f);  // fewer than 8 rows never scroll
    EXPECT_FALSE(g_menu_show_value_help);
  }
  // Headings of a built page are stepped over too.
  g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr},
                        {RowKind::Heading, 0, "- Achievements -", nullptr},
                        {RowKind::Achievement, 100, "First", nullptr}};
  on(Achievements, 0);
  move_cursor(+1);
  EXPECT_EQ(g_menu_row, 2);
  move_cursor(-1);
  EXPECT_EQ(g_menu_row, 0);
}

TEST_F(MenuPages, TheCursorKeepsItsRowInView) {
  on(Graphics, 0);
  for (int i = 0; i < 7; ++i) move_cursor(+1);
  EXPECT_EQ(g_menu_row, 7);
  EXPECT_EQ(g_menu_scroll, 16.0f);  // row 7's bottom at 128 shows with the list's top at 16
  move_cursor(-1);
  EXPECT_EQ(g_menu_scroll, 16.0f);
  on(Graphics, 2, 160.0f);
  move_cursor(-1);
  EXPECT_EQ(g_menu_scroll, 16.0f);  // row 1 at the top
  on(Graphics, 21);
  move_cursor(+1);  // wraps to Back
  EXPECT_EQ(g_menu_row, 0);
  EXPECT_EQ(g_menu_scroll, 0.0f);
  on(Graphics, 0);
  move_cursor(-1);  // wraps to the last row: the largest scroll, (22 - 7) x 16
  EXPECT_EQ(g_menu_row, 21);
  EXPECT_EQ(g_menu_scroll, 240.0f);
}

TEST_F(MenuPages, BackLandsOnTheRowThatLedToThePageLeft) {
  const struct {
    int from;
    int page;
    int row;
    float scroll;
  } kCases[] = {
      {Audio, Enhancements, 4, 0.0f},      {Technical, Enhancements, 8, 32.0f}, {Graphics, Enhancements, 3, 0.0f},
      {Display, Enhancements, 2, 0.0f},    {Enhancements, Top, 1, 0.0f},        {GameOptions, Top, 0, 0.0f},
      {SaveStates, Top, 2, 0.0f},          {Achievements, Top, 3, 0.0f},        {ShaderBrowser, Display, 6, 0.0f},
      {Cheats, Enhancements, 6, 0.0f},     {Gameplay, Enhancements, 5, 0.0f},
  };
  g_achievement_rows = {{RowKind::Back, 0, "Back", nullptr}};
  for (const auto& c : kCases) {
    on(c.from, 3, 48.0f);
    go_back();
    EXPECT_EQ(g_menu_page, c.page) << "from " << c.from;
    EXPECT_EQ(g_menu_row, c.row) << "from " << c.from;
    EXPECT_EQ(g_menu_scroll, c.scroll) << "from " << c.from;
  }
  // From the parameters page to the browser's "Parameters" row.
  g_shader_rows = {{RowKind::Back, 0, "Back", nullptr},
                   {RowKind::Heading, 0, "- CRT -", nullptr},
                   {RowKind::OpenPage, 14, "Parameters", nullptr},
                   {RowKind::ShaderEntry, 0, "Reset", nullptr}};
  g_shader_param_rows = {{RowKind::Back, 0, "Back", nullptr}};
  on(ShaderParams, 0);
  go_back();
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  EXPECT_EQ(g_menu_row, 2);
  EXPECT_STREQ(g_shader_rows[g_menu_row].name, "Parameters");
}

TEST_F(MenuPages, BackInsideTheShaderBrowserClimbsOneFolder) {
  g_shader_rows = {{RowKind::Back, 0, "Back", nullptr}, {RowKind::ShaderEntry, 0, "x", nullptr}};
  g_shader_browse_dir = "crt/lottes";
  on(ShaderBrowser, 1, 16.0f);
  go_back();
  EXPECT_EQ(g_shader_browse_dir, "crt");
  EXPECT_TRUE(g_shader_rows_stale);
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  EXPECT_EQ(g_menu_row, 1);
  EXPECT_EQ(g_menu_scroll, 0.0f);
  go_back();
  EXPECT_EQ(g_shader_browse_dir, "");
  EXPECT_EQ(g_menu_page, ShaderBrowser);
  go_back();
  EXPECT_EQ(g_menu_page, Display);
  EXPECT_EQ(g_menu_row, 6);
}

TEST_F(MenuPages, BackFromTheGamesOwnOptionScreenClosesTheMenu) {
  g_menu_open.store(true);
  g_menu_from_game_option = true;
  on(GameOptions, 5);
  go_back();
  EXPECT_FALSE(g_menu_open.load());
  EXPECT_EQ(g_menu_page, GameOptions);
  EXPECT_EQ(g_menu_row, 5);
}

}  // namespace
