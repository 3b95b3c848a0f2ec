// The in-game menu's pages: the row record, the row kinds, the page numbers,
// the fixed tables, the current page's rows, cursor movement and Back. All
// of it runs with `g_menu_mutex` held by the caller.
#pragma once
#include <cstdint>

namespace zan {

enum class RowKind : uint8_t {
  GameOption = 0,
  Heading = 1,
  Flag = 2,
  ViewSize = 3,
  DepthOfField = 4,
  AmbientOcclusion = 5,
  Shadows = 6,
  Sound = 7,
  MusicVolume = 8,
  EffectsVolume = 9,
  OpenPage = 11,
  Back = 12,
  Preset = 13,
  Rumble = 14,
  FastForward = 15,
  FastForwardSpeed = 16,
  Achievement = 17,
  Mod = 18,
  Game = 20,
  Licenses = 21,
  Logs = 22,
  QuitGame = 24,
  DisplayMode = 25,
  WindowSize = 26,
  Ratio = 27,
  VsMode = 28,
  Bios = 29,
  Scaling = 30,
  ShaderEntry = 32,
  ImportShaders = 33,
  OpenShaderFolder = 34,
  ShaderPack = 35,
  ShaderParam = 36,
  ResetShaderParams = 37,
};

// One line of a page: a label, a value (by kind) and a help text ("\n"
// starts its second line).
struct Row {
  RowKind kind;
  int32_t arg;
  const char* name;
  const char* help;
};

enum MenuPage : int {
  Top = 0,
  Audio = 2,
  Graphics = 4,
  Gameplay = 5,
  Cheats = 6,
  SaveStates = 7,
  Achievements = 8,
  Display = 9,
  GameOptions = 10,
  Enhancements = 11,
  Technical = 12,
  ShaderBrowser = 13,
  ShaderParams = 14,
};

inline constexpr int kRowHeight = 16;
inline constexpr int kVisibleRows = 7;

extern const Row kTopRows[5];
extern const Row kEnhancementRows[9];
extern const Row kDisplayRows[7];
extern const Row kGraphicsRows[22];
extern const Row kAudioRows[6];
extern const Row kGameplayRows[13];
extern const Row kCheatsRows[4];
extern const Row kTechnicalRows[5];
extern const Row kSaveStatesRows[1];
extern const Row kGameOptionRows[13];
// Parent of each page number 0..14 for Back.
extern const int kParentPage[15];

// The current page's rows; builds a run-time page whose list is empty.
const Row* page_rows(int& count);
// Moves the cursor by `step` rows over the selectable ones and keeps it in
// view.
void move_cursor(int step);
// Back from the current page.
void go_back();
// Whether the cursor may rest on the row (not a heading, not Window Size in
// full screen).
bool row_selectable(const Row& row);
// The largest scroll of a page of `count` rows.
float max_scroll(int count);

}  // namespace zan
