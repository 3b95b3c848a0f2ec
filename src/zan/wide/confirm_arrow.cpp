/*
 * Finds the arrow object in OAM, holds its palette for a few frames after it vanishes, and turns
 * this and a few BG2 and BG3 map entries into the g_ws_ marks. The order within a frame matters:
 * confirm_arrow_update publishes the palette that window_marks_update then tests. Windows are
 * recognised by tile number alone, and only while the arrow is hidden and a unit is acting. The
 * state is plain globals without locks, and the switches are read from the environment once.
 */
#include "zan/wide/confirm_arrow.h"

#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/ws_state.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

constexpr int kHoldFrames = 8;

// Frames of hold left. A frame with the arrow sets it to 8, so the next eight frames without it
// still publish the palette and the ninth publishes -1.
int g_hold = 0;
int g_found_palette = -1;
int g_published_palette = -1;

// Read once, on first use; each counts when set at all.
struct Switches {
  bool read = false;
  bool keep_arrow = false;
  bool arrow_test = false;
  bool box_over_windows = false;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.keep_arrow = env_switch("ZAN_KEEP_CONFIRM_ARROW", EnvSwitch::OnWhenSet);
    g_switches.arrow_test = env_switch("ZAN_CONFIRM_ARROW_TEST", EnvSwitch::OnWhenSet);
    g_switches.box_over_windows = env_switch("ZAN_UNIT_BOX_OVER_WINDOWS", EnvSwitch::OnWhenSet);
    g_switches.read = true;
  }
  return g_switches;
}

// Drops the flip and palette bits of a map entry, so the comparisons below hold for a tile however
// it is flipped or coloured.
uint32_t tile_of(uint16_t entry) { return entry & 0x3FFu; }

}  // namespace

bool is_confirm_arrow_obj(uint16_t attr0, uint16_t attr1, uint16_t attr2) {
  const uint32_t tile = attr2 & 0x3FFu;
  const uint32_t priority = (attr2 >> 10) & 3u;
  const uint32_t x = attr1 & 0x1FFu;
  const uint32_t y = attr0 & 0xFFu;
  return tile >= 316 && tile <= 330 && priority == 0 && x >= 96 && x <= 136 && y >= 12 && y <= 28;
}

bool confirm_arrow_find(int* palette) {
  const gba::GbaBus* bus = current_bus();
  if (!bus) return false;
  for (int n = 0; n < 128; ++n) {
    const uint8_t* e = bus->oam + n * 8;
    const uint16_t a0 = static_cast<uint16_t>(e[0] | (e[1] << 8));
    const uint16_t a1 = static_cast<uint16_t>(e[2] | (e[3] << 8));
    const uint16_t a2 = static_cast<uint16_t>(e[4] | (e[5] << 8));
    // Mode 2 in attribute 0 disables an object, but its other attributes may still match an arrow.
    if (((a0 >> 8) & 3) == 2) continue;  // not displayed
    if (!is_confirm_arrow_obj(a0, a1, a2)) continue;
    if (palette) *palette = (a2 >> 12) & 15;
    return true;
  }
  return false;
}

void confirm_arrow_update(bool battle) {
  int palette = -1;
  if (battle && confirm_arrow_find(&palette)) {
    g_hold = kHoldFrames;
  } else if (g_hold > 0) {
    // Also reached when `battle` is false, so leaving the battle runs the hold down instead of
    // cutting it off.
    --g_hold;
    g_published_palette = g_found_palette;
    return;
  } else {
    palette = -1;
  }
  g_found_palette = palette;
  g_published_palette = palette;
}

int confirm_arrow_palette() { return g_published_palette; }

bool confirm_arrow_hidden() {
  if (switches().keep_arrow) return false;
  if (second_screen_active() || switches().arrow_test) return ws_battle_view();
  return false;
}

void window_marks_update() {
  const bool hidden = confirm_arrow_hidden();
  g_ws_arrow_hide = hidden && confirm_arrow_palette() >= 0;
  g_ws_top_window = false;
  g_ws_bottom_window = false;
  if (hidden && acting_unit_in_action() && g_ws_io) {
    const uint16_t bg2cnt = static_cast<uint16_t>(g_ws_io[gba::kBg2cnt] | (g_ws_io[gba::kBg2cnt + 1] << 8));
    const uint16_t bg3cnt = static_cast<uint16_t>(g_ws_io[gba::kBg3cnt] | (g_ws_io[gba::kBg3cnt + 1] << 8));
    // Column 0 must show tile 0xC2 in rows 1 and 3 while column 10 is blank in row 1.
    g_ws_top_window = tile_of(ws_map_entry(bg3cnt, 0, 1)) == 0xC2 && tile_of(ws_map_entry(bg3cnt, 0, 3)) == 0xC2 &&
                      tile_of(ws_map_entry(bg3cnt, 10, 1)) == 0;
    g_ws_bottom_window = tile_of(ws_map_entry(bg2cnt, 1, 18)) == 0xB3 && tile_of(ws_map_entry(bg2cnt, 2, 18)) == 0xB4;
  }
  // Cleared before the early return, so that a frame without the window keeps no cells of the last
  // one.
  std::memset(g_ws_top_window_cells, 0, sizeof g_ws_top_window_cells);
  if (!g_ws_top_window || switches().box_over_windows) return;
  // g_ws_io cannot be null here, since g_ws_top_window is set only after that test above.
  const uint16_t bg3cnt = static_cast<uint16_t>(g_ws_io[gba::kBg3cnt] | (g_ws_io[gba::kBg3cnt + 1] << 8));
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 10; ++column) {
      const uint32_t tile = tile_of(ws_map_entry(bg3cnt, column, row));
      g_ws_top_window_cells[row][column] = (tile >= 5 && tile <= 8) || (tile >= 17 && tile <= 24);
    }
  }
}

void window_marks_clear() {
  g_ws_arrow_hide = false;
  g_ws_top_window = false;
  g_ws_bottom_window = false;
  std::memset(g_ws_top_window_cells, 0, sizeof g_ws_top_window_cells);
}

void confirm_arrow_reset_for_tests() {
  g_hold = 0;
  g_found_palette = -1;
  g_published_palette = -1;
  g_switches.read = false;
}

}  // namespace zan
