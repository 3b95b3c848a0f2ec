// The menu's fixed page tables, the current page's rows, cursor movement
// with its scroll rule, and Back.
#include "zan/menu/menu_pages.h"

#include <algorithm>

#include "desktop/display_settings.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_state.h"

namespace zan {

namespace {
// Supplies the rows of the page named by `g_menu_page` and moves between rows and pages. Most
// pages are constant tables; Achievements, the shader browser and the shader parameters come from
// vectors filled on demand. Cursor movement and Back both work on `g_menu_row` and
// `g_menu_scroll`, look the rows up again after a change of page, and limit the scroll by the row
// count. A table row's position is therefore its cursor index, and its kind decides how `arg` is
// read.
constexpr const char* kBackHelp = "Return to the options.";
using K = RowKind;
}  // namespace

// In an OpenPage row `arg` is the number of the page it opens. `go_back` searches for that number
// to put the cursor back on the row the player came from, so a page should be listed in the table
// of its parent in `kParentPage`.
const Row kTopRows[5] = {
    {K::OpenPage, GameOptions, "Game Options", "The game's own options, as\nits OPTION command shows them."},
    {K::OpenPage, Enhancements, "Enhancements", "Presets, display, graphics,\nsound, gameplay, cheats, mods."},
    {K::OpenPage, SaveStates, "Save States", "Every numbered state:\ntap one to load it."},
    {K::OpenPage, Achievements, "Achievements", "RetroAchievements: log in and\nsee what you have unlocked."},
    {K::QuitGame, 0, "Quit Game", "Close the game. Save first:\nunsaved progress is lost."},
};

// The array size is written here and in the header, and the two must agree. A size larger than the
// list would compile and leave zeroed rows at the end, which read as GameOption rows for option 0.
const Row kEnhancementRows[9] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::Preset, 0, "Preset", "Sets the other options at once:\nEnhanced, or the game as it was."},
    {K::OpenPage, Display, "Display", "A window or full screen, the\npicture's shape, the size."},
    {K::OpenPage, Graphics, "Graphics", "View size and each graphics\neffect, on or off."},
    {K::OpenPage, Audio, "Audio", "Sound quality, volumes\nand effects."},
    {K::OpenPage, Gameplay, "Gameplay", "Controls, rumble and\nquicker battles."},
    {K::OpenPage, Cheats, "Cheats", "Shortcuts past the\ngame's rules."},
    {K::Mod, 0, "Mod", "Load a mod file made\nfor this game."},
    {K::OpenPage, Technical, "Technical", "The BIOS the game runs on,\nand the licenses."},
};

// Scaling has no fixed help because the renderer asks `scaling_help` for a text that fits the
// current setting. Window Size stays in the table in full screen, where `row_selectable` makes the
// cursor pass over it.
const Row kDisplayRows[7] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::DisplayMode, 0, "Display", "A window, or the whole screen.\nAlt+Enter switches too."},
    {K::Ratio, 0, "Ratio", "The picture's shape. View Size\noffers sizes of this shape."},
    {K::WindowSize, 0, "Window Size", "The window's size, in Window\nmode. 2x, 3x: the view's multiples."},
    {K::Scaling, 0, "Scaling", nullptr},
    {K::Flag, 45, "V-Sync", "Each picture waits for the\nscreen's refresh: no tearing."},
    {K::OpenPage, ShaderBrowser, "Shader", "RetroArch GLSL presets (.glslp)\nover the picture."},
};

// With 22 rows and 7 visible this page scrolls up to (22 - 7) * 16 = 240 pixels. In Flag rows
// `arg` is a flag number, which may equal a page number, so code that searches by `arg` has to
// test the kind first.
const Row kGraphicsRows[22] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::ViewSize, 0, "View Size", "Size of the battlefield view.\nWider shows more of the map."},
    {K::Flag, 5, "Perspective", "The battlefield shrinks with\ndistance, like a real camera."},
    {K::DepthOfField, 0, "Depth of Field", "Blurs terrain far from the\ncursor, this strongly."},
    {K::AmbientOcclusion, 0, "Ambient Occl.", "Shades ground near higher\nground. Not at Original size."},
    {K::Shadows, 0, "Shadows", "Higher ground casts shadows,\nsun at the top right."},
    {K::Flag, 17, "Torchlight", "Torches cast a warm, flickering\nlight. Not at Original size."},
    {K::Flag, 28, "Bump Mapping", "Wet floors glint in the lamps'\nlight. Needs Torchlight."},
    {K::Flag, 25, "Water", "Water ripples and reflects the\nshore. Not at Original size."},
    {K::Flag, 29, "Special Effects", "Fire and smoke drawn anew.\nNeeds Lifted Props. Experimental."},
    {K::Flag, 18, "Unit Shadows", "Units cast shadows and sit in\nshade, with Shadows or AO on."},
    {K::Flag, 20, "Lifted Props", "Trees and statues stand off\nthe ground. Heavy to run."},
    {K::Flag, 21, "Lifted Walls", "Pillar and wall edges show the\nwall behind. Heavy to run."},
    {K::Flag, 27, "Plant Sway", "Trees and bushes move with the\nwind. Needs Lifted Props."},
    {K::Flag, 0, "Clear Move Range", "Movement range tiles are\nsee-through."},
    {K::Flag, 2, "Wide Weather", "Rain and snow fall across\nthe whole widened view."},
    {K::Flag, 34, "New Rain", "Rain falls in the world and\nsplashes where it lands."},
    {K::Flag, 35, "Wet Rain", "Puddles grow as it rains and\ndry after; walls drip."},
    {K::Flag, 40, "New Snow", "Snow falls in the world and\nmelts where it lands."},
    {K::Flag, 36, "Smooth Boxes", "Dialog boxes open and close a\nlittle every frame."},
    {K::Flag, 39, "Smooth Sky", "The sky's colours blend\nwithout bands."},
    {K::Flag, 41, "Smooth Pacing", "Frames at the screen's 60 Hz;\nthe game runs 0.5% faster."},
};

const Row kAudioRows[6] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::Sound, 0, "Sound", "HQ replays the music cleanly.\nHD: high-definition instruments."},
    {K::MusicVolume, 0, "Music Volume", "Volume of the music.\nNeeds HQ sound."},
    {K::EffectsVolume, 0, "Effects Volume", "Volume of sound effects.\nNeeds HQ sound."},
    {K::Flag, 6, "Placed Effects", "Sound effects come from where\nthey happen. Needs HQ sound."},
    {K::Flag, 7, "Soft Tones", "Softens the square wave and\nnoise channels."},
};

const Row kGameplayRows[13] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::Flag, 43, "Swap Face Buttons", "A and B trade places,\nand X and Y."},
    {K::Flag, 26, "Analog Cursor", "The left stick moves the hand\nfreely; it settles on a tile."},
    {K::Rumble, 0, "Rumble", "The handheld shakes with the\ngame's thunder, this strongly."},
    {K::FastForward, 0, "Fast Forward", "R2 (2 on a keyboard): held,\nor a press turns it on or off."},
    {K::FastForwardSpeed, 0, "Fast Forward Speed", "How fast the game runs while\nfast forward is on."},
    {K::Flag, 24, "Fast Loading", "Screens load quicker than\nthe cartridge did."},
    {K::Flag, 30, "Fast Actions", "No pause before each\nbattle action."},
    {K::Flag, 31, "Fast Walking", "Units walk twice as fast,\nevery side."},
    {K::Flag, 32, "Quick Enemy Turns", "The enemy decides its move\nat once."},
    {K::Flag, 33, "Fast Attacks", "A strike plays twice as\nfast, every side."},
    {K::Flag, 38, "Fast Spells", "A spell or an item's use\nplays twice as fast."},
    {K::VsMode, 0, "VS Mode", "VS's other player: the computer, or\none on this network (Exchange too)."},
};

const Row kCheatsRows[4] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::Flag, 16, "Shop Anywhere", "The Shop button works on the\nworld map away from towns."},
    {K::Flag, 10, "No Random Battles", "No random battles when\ntravelling on the world map."},
    {K::Flag, 44, "Rewind", "L2 goes back a second at a\ntime, as held. Uses memory."},
};

const Row kTechnicalRows[5] = {
    {K::Back, 0, "Back", kBackHelp},
    {K::Bios, 0, "BIOS", "The GBA BIOS, or the built-in\none. Takes effect on restart."},
    {K::Game, 0, "Game", "The version played: USA or\nJapan, each with its own saves."},
    {K::Logs, 0, "Logs", "The game's logs: send them with\na bug report or after a crash."},
    {K::Licenses, 0, "Licenses", "The licenses of the software\nthis app is built with."},
};

const Row kSaveStatesRows[1] = {{K::Back, 0, "Back", kBackHelp}};

// Names and help texts are null because the renderer reads them from the loaded art, indexed by
// `arg`. Back takes row 0, so option n sits on row n + 1; the renderer accepts options 0 to 11.
const Row kGameOptionRows[13] = {
    {K::Back, 0, "Back", kBackHelp},      {K::GameOption, 0, nullptr, nullptr}, {K::GameOption, 1, nullptr, nullptr},
    {K::GameOption, 2, nullptr, nullptr}, {K::GameOption, 3, nullptr, nullptr}, {K::GameOption, 4, nullptr, nullptr},
    {K::GameOption, 5, nullptr, nullptr}, {K::GameOption, 6, nullptr, nullptr}, {K::GameOption, 7, nullptr, nullptr},
    {K::GameOption, 8, nullptr, nullptr}, {K::GameOption, 9, nullptr, nullptr}, {K::GameOption, 10, nullptr, nullptr},
    {K::GameOption, 11, nullptr, nullptr},
};

// Pages 0, 1 and 3 are not pages: Back from them (never reached) goes to Top.
const int kParentPage[15] = {Top, Top, Enhancements, Top, Enhancements, Enhancements, Enhancements, Top,
                             Top, Enhancements, Top, Top, Enhancements, Display, ShaderBrowser};

namespace {

// The count is deduced from the array type, so it follows the table when rows are added or
// removed.
template <size_t N>
const Row* table(const Row (&rows)[N], int& count) {
  count = static_cast<int>(N);
  return rows;
}

// Builds just when the list is empty; a list that is out of date but not empty is returned
// unchanged. Refreshing such a list is left to the renderer, which checks the stale flags before
// it draws.
const Row* built(std::vector<Row>& rows, void (*build)(), int& count) {
  if (rows.empty()) build();
  count = static_cast<int>(rows.size());
  // A build may leave the list empty. The result is then null with a count of 0, so callers test
  // the count before they index. Otherwise the pointer leads into the vector and must not be kept
  // across a rebuild.
  return rows.empty() ? nullptr : rows.data();
}

void clamp_scroll() {
  int count = 0;
  page_rows(count);
  // The upper limit is never below 0, so taking the minimum last still gives a scroll inside the
  // page. A page of seven rows or fewer ends up at 0.
  g_menu_scroll = std::min(std::max(g_menu_scroll, 0.0f), max_scroll(count));
}

}  // namespace

// Gives the pixels that do not fit in the seven visible rows: 9 rows give (9 - 7) * 16 = 32, and 5
// rows give 0 instead of a negative limit.
float max_scroll(int count) { return static_cast<float>(std::max(0, (count - kVisibleRows) * kRowHeight)); }

bool row_selectable(const Row& row) {
  if (row.kind == RowKind::Heading) return false;
  // The display mode is asked at each call, so the row becomes selectable again as soon as the
  // display leaves full screen.
  if (row.kind == RowKind::WindowSize && menu_pages_calls().display_fullscreen()) return false;
  return true;
}

// Not a pure lookup: for the three run-time pages it may run a builder, which fills the page's
// list.
const Row* page_rows(int& count) {
  switch (g_menu_page) {
    case Top: return table(kTopRows, count);
    case Audio: return table(kAudioRows, count);
    case Graphics: return table(kGraphicsRows, count);
    case Gameplay: return table(kGameplayRows, count);
    case Cheats: return table(kCheatsRows, count);
    case SaveStates: return table(kSaveStatesRows, count);
    case Achievements: return built(g_achievement_rows, build_achievements_page, count);
    case Display: return table(kDisplayRows, count);
    case GameOptions: return table(kGameOptionRows, count);
    case Enhancements: return table(kEnhancementRows, count);
    case Technical: return table(kTechnicalRows, count);
    case ShaderBrowser: return built(g_shader_rows, build_shader_page, count);
    case ShaderParams: return built(g_shader_param_rows, build_shader_params_page, count);
    // A number with no page of its own shows the Top rows, so an unexpected `g_menu_page` still
    // yields a usable list.
    default: return table(kTopRows, count);
  }
}

void move_cursor(int step) {
  int count = 0;
  const Row* rows = page_rows(count);
  if (count > 0) {
    int cursor = g_menu_row;
    // The number of tries is limited so that a page without a selectable row cannot loop forever.
    // An unselectable row costs another whole `step`: in full screen, going down from Ratio (2)
    // passes Window Size (3) and rests on Scaling (4).
    for (int tries = 0; tries < count; ++tries) {
      // Adding `count` makes a step up from the first row wrap to the last: with 5 rows, (-1 + 0 +
      // 5) % 5 = 4.
      cursor = (step + cursor + count) % count;
      // The remainder is negative in C++ when the step is larger than a page: step -7 from row 0
      // of 5 gives -2, corrected here to 3.
      if (cursor < 0) cursor += count;
      if (row_selectable(rows[cursor])) break;
    }
    g_menu_row = cursor;
  }
  // The help of an option's value belongs to the row being left; the next row starts with its
  // general help.
  g_menu_show_value_help = false;
  const float top = static_cast<float>(g_menu_row * kRowHeight);
  // The view moves by the least amount that shows the whole row. Above the view, the row becomes
  // the first one visible.
  if (g_menu_scroll > top) g_menu_scroll = top;
  // Below the view, the row becomes the last one visible: row 7 has its top at 112, so from scroll
  // 0 the new scroll is 112 + 16 - 112 = 16.
  if (top + kRowHeight > g_menu_scroll + kVisibleRows * kRowHeight)
    g_menu_scroll = top + kRowHeight - kVisibleRows * kRowHeight;
  // For a page without rows the limit is 0, which undoes any scroll worked out from an old cursor
  // row.
  clamp_scroll();
}

void go_back() {
  const int page = g_menu_page;
  // When Game Options was entered with `g_menu_from_game_option` set, there is no parent page to
  // show: Back closes the menu and leaves page, row and scroll as they are.
  if (page == GameOptions && g_menu_from_game_option) {
    g_menu_open.exchange(false);
    return;
  }
  // Inside a folder of the shader browser, Back climbs one folder and stays on the page; the page
  // is left once the path is empty.
  if (page == ShaderBrowser && !g_shader_browse_dir.empty()) {
    const size_t slash = g_shader_browse_dir.rfind('/');
    // Cuts the last part of the path: "a/b" becomes "a", and "a", having no slash, becomes the
    // empty path.
    g_shader_browse_dir = slash == std::string::npos ? std::string() : g_shader_browse_dir.substr(0, slash);
    // Needed because `page_rows` would go on returning the old folder's rows as long as the list
    // is not empty. The renderer rebuilds on this flag and then fits the row set below to the new
    // list.
    g_shader_rows_stale = true;
    g_menu_row = 1;
    g_menu_scroll = 0.0f;
    return;
  }
  // The range test protects the table lookup; a number outside 0 to 14 leads to Top.
  g_menu_page = (page >= 0 && page < 15) ? kParentPage[page] : Top;
  // Row 0 stands if the parent has no row that opens the page just left.
  g_menu_row = 0;
  int count = 0;
  const Row* rows = page_rows(count);
  for (int i = 0; i < count; ++i)
    if (rows[i].kind == RowKind::OpenPage && rows[i].arg == page) g_menu_row = i;
  const int top = g_menu_row * kRowHeight;
  // Scrolls just far enough to show the row found. Back from Technical lands on row 8 of
  // Enhancements: 128 + 16 is more than 112, so the scroll is 32. Back from the shader browser
  // lands on row 6 of Display, which ends at exactly 112 and needs none.
  g_menu_scroll = top + kRowHeight > kVisibleRows * kRowHeight
                      ? static_cast<float>(top + kRowHeight - kVisibleRows * kRowHeight)
                      : 0.0f;
  clamp_scroll();
}

// The table is created at the first call and handed out by reference, so a changed entry applies
// to later calls of `row_selectable`.
MenuPagesCalls& menu_pages_calls() {
  static MenuPagesCalls calls{.display_fullscreen = display_fullscreen};
  return calls;
}

}  // namespace zan
