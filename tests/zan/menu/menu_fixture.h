// A synthetic art record and stand-ins for the art layer's text calls and
// the menu's neighbours (put in the menu's calls, zan/menu/menu_calls.h, by
// menu_doubles.h), so that the menu's tests see exactly what they set up.
//
// The art: window tile n carries n in its first two pixels (palette
// indices 1 + n / 15 and 1 + n % 15), every other pixel index 15; palette
// colour k (palette k / 16, index k % 16) is 0xFF100000 | k << 8; cursor
// palette colour i is 0xFFC0C000 | i; icon palette colour k is
// 0xFF200000 | k << 8. The hand's left tile is index 1 throughout, its
// right tile index 2; the arrow's top row index 3, its other rows 4.
// Text: one code per character, 5 pixels a glyph, 4 a space, 6 a menu
// symbol; draw_text draws nothing and records what it was asked.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "host/shader_settings.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/art.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_render.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/menu_wrap.h"
#include "zan/menu/state_cells.h"
#include "zan/release.h"
#include "zan/versus/states.h"

namespace menu_test {

inline constexpr uint16_t kBreak = zan::rel::kJapanese ? 0xF100 : 136;
inline constexpr uint16_t kSpace = zan::rel::kJapanese ? 0xEFFF : 137;
inline constexpr uint16_t kHash = zan::rel::kJapanese ? 0xE000 : 224;
// Ordinary characters keep their ASCII value, shifted in the Japanese build
// so that nothing collides with its codes.
inline constexpr uint16_t kShift = zan::rel::kJapanese ? 0x100 : 0;

struct TextCall {
  std::string text;
  int x = 0;
  int y = 0;
  bool grey = false;
  int clip_top = 0;
  int clip_bottom = 0;
};

struct World {
  zan::Art art;
  std::vector<uint8_t> rom;
  bool art_ok = true;
  std::vector<TextCall> texts;
  std::function<std::string(const zan::Row&)> value;
  bool fullscreen = false;
  std::vector<zan::StateInfo> states;
  std::vector<int> cells;  // state numbers painted
  std::map<std::string, std::vector<uint32_t>> badges;  // by badge name; sizes 16 and 32 answered alike
  int shader_status = 0;
  std::string shader_message;
  std::string shader_preset;
  int64_t clock_ns = 0;
};

inline World& world() {
  static World* w = new World;
  return *w;
}

inline uint32_t palette_colour(int k) { return 0xFF100000u | (static_cast<uint32_t>(k) << 8); }
inline uint32_t cursor_colour(int i) { return 0xFFC0C000u | static_cast<uint32_t>(i); }
inline uint32_t icon_colour(int k) { return 0xFF200000u | (static_cast<uint32_t>(k) << 8); }
inline uint32_t dimmed(uint32_t p) { return ((p >> 1) & 0x7F7F7Fu) | 0xFF000000u; }

// One code per character, as the fixture's text calls read them.
inline zan::GameText text_from_ascii(const char* ascii) {
  zan::GameText text;
  for (const char* c = ascii; c && *c; ++c) {
    if (*c == '\n')
      text.codes.push_back(kBreak);
    else if (*c == ' ')
      text.codes.push_back(kSpace);
    else if (*c == '#')
      text.codes.push_back(kHash);
    else
      text.codes.push_back(static_cast<uint16_t>(static_cast<unsigned char>(*c) + kShift));
  }
  return text;
}

inline void fill_tile(std::vector<uint8_t>& tiles, int n, int nibble) {
  if (tiles.size() < static_cast<size_t>(n + 1) * 32) tiles.resize(static_cast<size_t>(n + 1) * 32);
  for (int i = 0; i < 32; ++i) tiles[n * 32 + i] = static_cast<uint8_t>(nibble | nibble << 4);
}

inline void build_art() {
  World& w = world();
  zan::Art& a = w.art;
  w.rom.assign(0x718000, 0);
  auto raw = [&](uint32_t address, uint8_t first_row, uint8_t rest) {
    uint8_t* t = w.rom.data() + (address - 0x08000000u);
    for (int i = 0; i < 32; ++i) t[i] = i < 4 ? first_row : rest;
  };
  raw(zan::rel::kArtHandLeft, 0x11, 0x11);
  raw(zan::rel::kArtHandRight, 0x22, 0x22);
  raw(zan::rel::kArtArrow, 0x33, 0x44);
  a.rom = w.rom.data();
  a.rom_size = static_cast<uint32_t>(w.rom.size());
  a.window_tiles.assign(218 * 32, 0);
  for (int n = 0; n < 218; ++n) {
    uint8_t* t = a.window_tiles.data() + n * 32;
    for (int i = 0; i < 32; ++i) t[i] = 0xFF;
    t[0] = static_cast<uint8_t>((1 + n / 15) | (1 + n % 15) << 4);
  }
  for (int t = 0; t < 4; ++t) fill_tile(a.option_tab, t, t + 1);
  for (int t = 0; t < 84; ++t) fill_tile(a.bar_icons, t, 1);
  for (int t = 0; t < 41; ++t) fill_tile(a.busy_tiles, t, t >= 38 ? t - 37 : 9);
  a.roster_icons.assign(23 * 32, 0x11);
  for (int k = 0; k < 256; ++k) {
    a.palettes[k] = palette_colour(k);
    a.icon_palettes[k] = icon_colour(k);
  }
  for (int i = 0; i < 16; ++i) a.cursor_palette[i] = cursor_colour(i);
  for (int t = 0; t < 76; ++t) a.icon_palette_numbers[t] = static_cast<uint8_t>(3 | 5 << 4);
  for (int o = 0; o < 12; ++o) {
    a.options[o].name = text_from_ascii(("Option " + std::to_string(o)).c_str());
    a.options[o].help = text_from_ascii(("Option help " + std::to_string(o)).c_str());
    a.options[o].values.clear();
    a.options[o].value_helps.clear();
    for (int v = 0; v < 3; ++v) {
      a.options[o].values.push_back(text_from_ascii(("V" + std::to_string(v)).c_str()));
      a.options[o].value_helps.push_back(text_from_ascii(("Value help " + std::to_string(v)).c_str()));
    }
  }
  a.ok = 1;
}

inline std::string ascii_of(const zan::GameText& text) {
  if (text.name_plate >= 0) return "<plate " + std::to_string(text.name_plate) + ">";
  std::string s;
  for (uint16_t c : text.codes) {
    if (c == kBreak)
      s += '\n';
    else if (c == kSpace)
      s += ' ';
    else if (c == kHash)
      s += '#';
    else
      s += static_cast<char>(c - kShift);
  }
  return s;
}

inline int text_width(const zan::GameText& text) {
  if (text.name_plate >= 0) return 16;
  int w = 0;
  for (uint16_t c : text.codes) {
    if (c == kBreak) break;
    w += c == kSpace ? 4 : (c >= kHash && c <= kHash + 16 ? 6 : 5);
  }
  return w;
}

// The menu state as the process starts, with this fixture's art and clock.
inline int64_t test_clock() { return world().clock_ns; }

inline void reset_menu() {
  using namespace zan;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    g_menu_open.store(false);
    g_menu_page = Top;
    g_menu_row = 0;
    g_menu_scroll = 0.0f;
    g_menu_show_value_help = false;
    g_menu_from_game_option = false;
    g_menu_art_warned = false;
    g_states_cursor = 0;
    g_states_scroll = 0.0f;
    g_states_armed = -1;
    g_states_save_pressed = false;
    g_states_strip_mode = false;
    g_login_shown = false;
    g_login_user.clear();
    g_login_password.clear();
    g_login_focus = 0;
    g_login_busy = false;
    g_login_message.clear();
    g_menu_dialog = MenuDialog{};
    g_menu_mod_chosen = false;
    g_menu_host_hooks = MenuHostHooks{};
    // The page remembers the achievement client's change count it was
    // built at: built once here, a page whose rows a test sets stays as
    // set until the client changes.
    build_achievements_page();
    g_achievement_rows.clear();
    g_achievement_list.clear();
    g_shader_rows.clear();
    g_shader_param_rows.clear();
    g_shader_entries.clear();
    g_shader_browse_dir.clear();
    g_shader_rows_stale = false;
    g_shader_params_stale = false;
    g_shader_rows_status = 0;
    g_shader_param_names.clear();
  }
  g_menu_sound_request.store(-1);
  g_menu_redraw.store(false);
  g_menu_blink_drawn.store(0);
  World& w = world();
  w.art_ok = true;
  w.texts.clear();
  w.value = nullptr;
  w.fullscreen = false;
  w.states.clear();
  w.cells.clear();
  w.badges.clear();
  w.shader_status = 0;
  w.shader_message.clear();
  w.shader_preset.clear();
  w.clock_ns = 0;
  set_menu_clock_for_tests(test_clock);
  if (!w.art.ok) build_art();
}

// The window tile drawn at tile cell (c, r) of a panel, from its two
// leading pixels in palette 4; -1 when they are not a window tile's.
inline int window_tile_at(const uint32_t* panel, int c, int r, int palette = 4) {
  const uint32_t a = panel[(8 * r) * zan::kMenuPanelWidth + 8 * c];
  const uint32_t b = panel[(8 * r) * zan::kMenuPanelWidth + 8 * c + 1];
  const int ka = static_cast<int>((a >> 8) & 0xFF) - 16 * palette;
  const int kb = static_cast<int>((b >> 8) & 0xFF) - 16 * palette;
  if ((a & 0xFFFF00FFu) != 0xFF100000u || (b & 0xFFFF00FFu) != 0xFF100000u) return -1;
  if (ka < 1 || ka > 15 || kb < 1 || kb > 15) return -1;
  return (ka - 1) * 15 + (kb - 1);
}

inline const TextCall* find_text(const std::string& text) {
  for (const TextCall& call : world().texts)
    if (call.text == text) return &call;
  return nullptr;
}

inline std::vector<uint32_t> render() {
  std::vector<uint32_t> panel(zan::kMenuPanelWidth * zan::kMenuPanelHeight, 0x12345678u);
  world().texts.clear();
  EXPECT_TRUE(zan::menu_render(panel.data()));
  return panel;
}

inline uint32_t at(const std::vector<uint32_t>& panel, int x, int y) { return panel[y * zan::kMenuPanelWidth + x]; }

// Whether the hand's left tile (cursor colour 1) covers (x..x+7, y..y+7)
// and its right tile (colour 2) the 8 columns after.
inline bool hand_at(const std::vector<uint32_t>& panel, int x, int y) {
  for (int dy = 0; dy < 8; ++dy)
    for (int dx = 0; dx < 8; ++dx)
      if (at(panel, x + dx, y + dy) != cursor_colour(1) || at(panel, x + 8 + dx, y + dy) != cursor_colour(2))
        return false;
  return true;
}

// 1 for an up arrow at (x, y), 2 for a down arrow, 0 for none.
inline int arrow_at(const std::vector<uint32_t>& panel, int x, int y) {
  const uint32_t top = at(panel, x, y), bottom = at(panel, x, y + 7);
  if (top == cursor_colour(3) && bottom == cursor_colour(4)) return 1;
  if (top == cursor_colour(4) && bottom == cursor_colour(3)) return 2;
  return 0;
}

// The stand-ins; menu_doubles.h puts them in the menu's calls.
namespace stand_in {

inline const zan::Art& load_art() {
  static const zan::Art none;
  return world().art_ok ? world().art : none;
}

inline int draw_text(zan::ArtPainter& painter, const zan::GameText& text, int x, int y) {
  TextCall call;
  call.text = ascii_of(text);
  call.x = x;
  call.y = y;
  call.grey = painter.grey != 0;
  call.clip_top = painter.clip_top;
  call.clip_bottom = painter.clip_bottom;
  world().texts.push_back(call);
  return text_width(text);
}

inline int game_text_width(const zan::Art&, const zan::GameText& text) { return text_width(text); }

inline zan::GameText value_text(const zan::Art&, const zan::Row& row) {
  const auto& value = world().value;
  return text_from_ascii(value ? value(row).c_str() : "");
}

inline bool display_fullscreen() { return world().fullscreen; }

inline std::vector<zan::StateInfo> states_list() { return world().states; }

inline void draw_state_cell(zan::ArtPainter&, const zan::StateInfo& state, bool, int, int, bool) {
  world().cells.push_back(state.number);
}

inline std::vector<uint32_t> cheevos_badge_pixels(const std::string& name, int size, bool) {
  auto it = world().badges.find(name);
  if (it == world().badges.end()) return {};
  return std::vector<uint32_t>(static_cast<size_t>(size) * size, it->second.empty() ? 0u : it->second[0]);
}

inline ShaderStatus shader_screen_status(int) { return static_cast<ShaderStatus>(world().shader_status); }

inline std::string shader_screen_message(int) { return world().shader_message; }

inline const std::string& shader_preset_setting(int) { return world().shader_preset; }

}  // namespace stand_in

// The fixture's art record in place of the cartridge's for every menu
// source, with the real text calls and neighbours (for a benchmark of the
// real painting).
struct ArtOnly {
  ScopedCalls<zan::ArtPaintCalls> art_paint{zan::art_paint_calls(), [] {
    zan::ArtPaintCalls calls = zan::art_paint_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::MenuHarnessCalls> menu_harness{zan::menu_harness_calls(), [] {
    zan::MenuHarnessCalls calls = zan::menu_harness_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::MenuInputCalls> menu_input{zan::menu_input_calls(), [] {
    zan::MenuInputCalls calls = zan::menu_input_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::MenuRenderCalls> menu_render{zan::menu_render_calls(), [] {
    zan::MenuRenderCalls calls = zan::menu_render_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::NoticeCardsCalls> notice_cards{zan::notice_cards_calls(), [] {
    zan::NoticeCardsCalls calls = zan::notice_cards_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::StateCellCalls> state_cell{zan::state_cell_calls(), [] {
    zan::StateCellCalls calls = zan::state_cell_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::MenuStateCalls> menu_state{zan::menu_state_calls(), [] {
    zan::MenuStateCalls calls = zan::menu_state_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
  ScopedCalls<zan::GameBridgeCalls> game_bridge{zan::game_bridge_calls(), [] {
    zan::GameBridgeCalls calls = zan::game_bridge_calls();
    calls.load_art = stand_in::load_art;
    return calls;
  }()};
};

// The stand-ins with the real value texts and/or the real state cells back
// in their place, for tests that run those through the rest of the
// stand-ins.
inline zan::MenuRenderCalls with_real(bool value_texts, bool state_cells) {
  zan::MenuRenderCalls calls = zan::menu_render_calls();
  if (value_texts) calls.value_text = zan::value_text;
  if (state_cells) calls.draw_state_cell = zan::draw_state_cell;
  return calls;
}

}  // namespace menu_test
