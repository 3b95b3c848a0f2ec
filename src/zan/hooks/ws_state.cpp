#include "zan/hooks/ws_state.h"

#include "host/host_globals.h"
#include "runtime/env.h"

namespace zan {

const uint8_t* g_ws_io = nullptr;
const uint8_t* g_ws_vram = nullptr;

int g_ws_left = 0;
int g_ws_right = 0;
int g_ws_top = 0;
int g_ws_bottom = 0;
int g_ws_screen_x0 = 0;
int g_ws_screen_x1 = 240;
uint32_t g_ws_frame_serial = 0;

// A run that resumes a state saved in battle starts in the battle view.
bool g_ws_battle = env_switch("ZAN_WS_WAS_BATTLE", EnvSwitch::OnWhenSet);

namespace {
// The wide view's margins outside the picture are black; the host's own
// start colour is not meant for the game.
const bool g_clear_black = [] {
  g_host_clear_color = 0x000000;
  return true;
}();
}  // namespace
bool g_ws_world_bg2 = false;
bool g_ws_sea_bg2 = false;
bool g_ws_magic_circle = false;

uint32_t g_ws_layers = 0;
bool g_ws_bar = false;
bool g_ws_hud_anchor = false;
bool g_ws_panel_pin = false;
bool g_ws_hide_unit_panel = false;
bool g_ws_side_panel = false;
bool g_ws_panel_extend = false;

bool g_ws_arrow_hide = false;
bool g_ws_top_window = false;
bool g_ws_bottom_window = false;
bool g_ws_top_window_cells[4][10] = {};

bool g_ws_ui_shift_valid = false;
uint8_t g_ws_ui_occupied[2][20][30] = {};
int8_t g_ws_ui_hshift[2][20][30] = {};
int8_t g_ws_ui_vshift[2][20][30] = {};
uint8_t g_ws_uniform[2] = {};
uint8_t g_ws_uniform_rgb[2][3] = {};
int g_ws_uniform_prev = -1;
uint8_t g_ws_uniform_prev_rgb[3] = {};
bool g_ws_panel_found = false;
int g_ws_unit_box_x = 0;
int g_ws_unit_box_y = 0;
int g_ws_pin_x = 0;
int g_ws_pin_y = 0;
bool g_ws_bar_found = false;
int g_ws_bar_top = 160;
int g_ws_bar_shift = 0;
bool g_ws_rows_any = false;
uint8_t g_ws_row_flag[20] = {};
int32_t g_ws_row_vshift[20] = {};
int g_ws_panel_layer = -1;
int g_ws_panel_x0 = 0;
int g_ws_panel_x1 = -1;
int g_ws_panel_y0 = 0;
int g_ws_panel_period = 0;
int g_ws_panel_shift = 0;

uint16_t ws_map_entry(uint16_t bgcnt, int column, int row) {
  if (!g_ws_vram) return 0;
  const int width = (bgcnt & 0x4000) ? 64 : 32;
  const int height = (bgcnt & 0x8000) ? 64 : 32;
  // C's remainder truncates toward zero: add the size once more so that
  // negative positions wrap like positive ones.
  const int c = (width + column % width) % width;
  const int r = (height + row % height) % height;
  uint32_t block = static_cast<uint32_t>(c / 32);
  if (r >= 32) block += width == 64 ? 2 : 1;
  const uint32_t offset = ((bgcnt >> 8) & 31u) * 2048u + block * 2048u +
                          static_cast<uint32_t>(((r % 32) * 32 + c % 32) * 2);
  if (offset + 1 > 98303) return 0;
  return static_cast<uint16_t>(g_ws_vram[offset] | (g_ws_vram[offset + 1] << 8));
}

}  // namespace zan
