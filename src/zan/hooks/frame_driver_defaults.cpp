// Weak defaults of the game-layer features the frame driver calls that are
// not in this build yet, each declared in its owner's header. None fakes a
// result: a step or installer does nothing, a query gives the answer for
// "nothing there", and a graphics-unit callback answers "draw as the console
// would". A feature that lands deletes its defaults here (a weak definition
// in a static library can hide the real one).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/actions.h"
#include "zan/hooks/ghost.h"
#include "zan/menu/menu.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/state_cells.h"
#include "zan/versus/states.h"
#include "zan/pages/a7_decode.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/tile_edit.h"
#include "zan/versus/versus.h"
#include "zan/warp/warp.h"

#define WEAK __attribute__((weak))

namespace zan {

// Unit records and lists.
WEAK void sheet_probe_frame() {}
WEAK void unit_list_frame(uint32_t) {}
WEAK void shop_buy_install() {}
WEAK bool shop_buy_waiting() { return false; }

// Perspective warp: the game draws its own weather.
WEAK bool rain_shown() { return false; }
WEAK bool snow_shown() { return false; }
WEAK bool rain_mockup_on() { return false; }
WEAK bool snow_mockup_on() { return false; }

// Page painter: no A7 decoder, so the game decodes its own streams.
WEAK bool a7_decode(const uint8_t*, size_t, uint32_t, uint32_t, std::vector<uint8_t>*) { return false; }

// In-game menu: it never holds the game and draws nothing.
WEAK void menu_install_hooks() {}
WEAK void menu_test_frame() {}
WEAK void menu_hold_frame() {}
WEAK int menu_holds_game() { return 0; }
WEAK bool menu_art_window(uint32_t*, int, int, int, int, int, int) { return false; }
WEAK int menu_art_text(uint32_t*, int, int, const char*, int, int) { return 0; }
WEAK int menu_art_text_width(const char*) { return 0; }
// The menu's art layer: until it reads the cartridge the art is never ready
// (so the menu does not open), texts are empty and nothing is drawn but
// tiles and frames, whose rules are fixed.
WEAK Art::Art() {
  for (GameOptionText& o : options) o.name.name_plate = o.help.name_plate = -1;
}
WEAK const Art& load_art() {
  static const Art none;
  return none;
}
WEAK void draw_tile(ArtPainter& painter, int x, int y, const uint8_t* tile, const uint32_t* palette) {
  for (int row = 0; row < 8; ++row) {
    const int py = y + row;
    if (py < painter.clip_top || py >= painter.clip_bottom || py >= painter.height || py < 0) continue;
    for (int column = 0; column < 8; ++column) {
      const int px = x + column;
      const uint8_t pair = tile[row * 4 + column / 2];
      const int nibble = column % 2 == 0 ? (pair & 15) : (pair >> 4);
      if (nibble == 0 || px < 0 || px >= painter.width) continue;
      painter.pixels[py * painter.width + px] = palette[nibble];
    }
  }
}
WEAK void draw_window(ArtPainter& painter, int x0, int y0, int x1, int y1) {
  if (x1 < x0 || y1 < y0 || !painter.art) return;
  const std::vector<uint8_t>& tiles = painter.art->window_tiles;
  for (int r = y0; r <= y1; ++r)
    for (int c = x0; c <= x1; ++c) {
      int n;
      if (r == y0)
        n = c == x0 ? 17 : (c == x1 ? 18 : 21);
      else if (r == y1)
        n = c == x0 ? 19 : (c == x1 ? 20 : 22);
      else
        n = c == x0 ? 23 : (c == x1 ? 24 : 5 + (((c - x0 - 1 + 2 * ((r - y0 - 1) & 1)) % 4 + 4) % 4));
      if (static_cast<size_t>(n + 1) * 32 > tiles.size()) continue;
      draw_tile(painter, 8 * c, 8 * r, tiles.data() + n * 32, painter.art->palettes + 64);
    }
}
WEAK int draw_text(ArtPainter&, const GameText&, int, int) { return 0; }
WEAK GameText game_text_from_ascii(const char*) { return {}; }
WEAK int game_text_width(const Art&, const GameText&) { return 0; }
WEAK GameText value_text(const Art&, const Row&) { return {}; }
// The menu's run-time pages, Save States cells and game options: no rows,
// no cells, every option on its first value.
WEAK void build_achievements_page() {}
WEAK void build_shader_page() { g_shader_rows_stale = false; }
WEAK void build_shader_params_page() { g_shader_params_stale = false; }
WEAK void poll_login() {}
// The login form's close, which the menu's closing needs even before the
// form itself lands: the typed password never outlives the form.
WEAK void menu_login_close() {
  for (char& c : g_login_password) c = 0;
  g_login_password.clear();
  g_login_shown = false;
  g_login_user.clear();
  g_login_focus = 0;
  g_login_field = 0;
  g_login_busy = false;
  g_login_message.clear();
  if (g_menu_host_hooks.grab_text_input) g_menu_host_hooks.grab_text_input(0);
  g_menu_redraw.store(true);
}
WEAK void draw_state_cell(ArtPainter&, const StateInfo&, bool, int, int, bool) {}
WEAK int game_option_value(int) { return 0; }

// Versus play, the computer army and the numbered states.
WEAK void states_install() {}
WEAK std::vector<StateInfo> states_list() { return {}; }
WEAK void ai_army_install() {}
WEAK void vs_bot_install() {}
WEAK void vs_install() {}
WEAK void states_test_frame() {}
WEAK void ai_army_frame(uint32_t) {}
WEAK void vs_bot_frame(uint32_t) {}
WEAK void vs_frame() {}

}  // namespace zan
