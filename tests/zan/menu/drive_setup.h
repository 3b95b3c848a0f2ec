// Set-up shared by the tests that drive the menu: the fixture's menu and
// the recording doubles reset, the key filter's memory cleared, and key
// words built from button lists.
#pragma once
#include <initializer_list>

#include "drive_doubles.h"
#include "menu_doubles.h"
#include "zan/menu/achievements_page.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_input.h"
#include "zan/menu/state_cells.h"

namespace menu_test {

// The real value texts and Save States cells, on the recording doubles.
inline const ScopedCalls<zan::MenuRenderCalls> g_real_values_and_cells{zan::menu_render_calls(),
                                                                       with_real(true, true)};

inline void reset_drive_menu() {
  reset_menu();
  reset_drive();
  auto lock = zan::menu_lock();
  zan::g_menu_keys_latched = 0;
  zan::g_menu_keys_prev = 0x3FF;
  for (int64_t& t : zan::g_menu_key_repeat_at) t = 0;
  zan::g_state_thumbs.clear();
  zan::g_login_saved_user.clear();
  zan::g_login_field = 0;
  zan::g_menu_drag_down = false;
  zan::g_menu_drag_moved = false;
  std::fill(std::begin(zan::g_game_option_pending), std::end(zan::g_game_option_pending), 0);
  std::fill(std::begin(zan::g_game_option_kept), std::end(zan::g_game_option_kept), 0);
  zan::g_game_option_pending_mask = 0;
  zan::g_game_option_kept_mask = 0;
}

// The key word with these buttons pressed (bit clear).
inline uint16_t held(std::initializer_list<int> buttons) {
  uint16_t word = 0x3FF;
  for (int b : buttons) word = static_cast<uint16_t>(word & ~(1u << b));
  return word;
}

inline void open_on(int page, int row) {
  auto lock = zan::menu_lock();
  zan::g_menu_open.store(true);
  zan::g_menu_page = page;
  zan::g_menu_row = row;
  zan::g_menu_scroll = 0.0f;
}

inline void at_ms(int64_t ms) { world().clock_ns = ms * 1'000'000; }

inline std::vector<zan::StateInfo> numbered_states(int n) {
  std::vector<zan::StateInfo> states;
  for (int i = 0; i < n; ++i) {
    zan::StateInfo s;
    s.number = i + 1;
    s.level = 3;
    states.push_back(s);
  }
  return states;
}

}  // namespace menu_test
