/*
 * Decides from a frame's display registers whether the screen shows the battle layout, and answers
 * questions about the battle and status views. The battle test takes the previous frame's answer
 * and is stricter when that was no, so a battle has to be recognised in full once and then
 * survives layers being switched off. The sea and world tests admit special uses of BG2 on two
 * particular maps. During an excursion the "now" queries answer from separate copies, which must
 * be started by ws_begin_excursion_view, so the main frame's state is untouched.
 */
#include "zan/hooks/battle_view.h"

#include <cstring>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"

namespace zan {
namespace {

constexpr int kWorldLayoutMap = 84;
constexpr int kSeaMap = 117;

bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

// Read once, on first use.
struct Switches {
  bool read = false;
  bool no_bg1_off = false;
  bool no_sea_bg2 = false;
  bool no_world_bg2 = false;
};
Switches g_switches;

const Switches& switches() {
  // A change to these variables during a run has no effect until the test reset clears `read`.
  if (!g_switches.read) {
    g_switches.no_bg1_off = on("ZAN_WS_NO_BG1_OFF");
    g_switches.no_sea_bg2 = on("ZAN_NO_SEA_BG2");
    g_switches.no_world_bg2 = on("ZAN_NO_WORLD_BG2");
    g_switches.read = true;
  }
  return g_switches;
}

// For a text background 0 is 256x256 pixels, 1 is 512x256, 2 is 256x512 and 3 is 512x512.
uint32_t screen_size(uint16_t bgcnt) { return (bgcnt >> 14) & 3u; }

// OBJ-window sprites on screen: the game's own windowed effects, never the
// battle layout.
bool obj_window_sprite_shown() {
  const gba::GbaBus* bus = current_bus();
  // With no bus to look at, the answer is yes, which makes the battle test refuse the frame.
  if (!bus) return true;
  for (int n = 0; n < 128; ++n) {
    const uint16_t a0 = static_cast<uint16_t>(bus->oam[n * 8] | (bus->oam[n * 8 + 1] << 8));
    // In attribute 0, the value 2 in bits 8-9 means a hidden sprite and 2 in bits 10-11 an
    // OBJ-window sprite.
    if (((a0 >> 8) & 3) != 2 && ((a0 >> 10) & 3) == 2) return true;
  }
  return false;
}

bool layer_enables_pass(uint16_t dispcnt, bool previous) {
  const uint32_t bgs = (dispcnt >> 8) & 0xFu;
  const bool all = bgs == 0xF;
  const bool bg0 = bgs & 1u, bg1 = bgs & 2u;
  // With the switch on, losing BG1 ends the battle view, and the layout without BG1 no longer
  // starts one.
  if (switches().no_bg1_off) {
    if (all) return true;
    if (!previous) return false;
    return bg0 && bg1;
  }
  if (bgs == 0xD) return true;  // BG0, BG2 and BG3 without BG1
  if (!previous) return all;
  // After a battle frame any layout with BG0 on still is one (BG1 on or off).
  return bg0;
}

}  // namespace

int ws_current_map() {
  uint32_t size = 0;
  const uint8_t* ewram = bus_ewram(&size);
  // Both bytes of the map number must lie inside the buffer; -1 matches no map.
  if (!ewram || size <= rel::kMapNumberEwram + 1) return -1;
  return ewram[rel::kMapNumberEwram] | (ewram[rel::kMapNumberEwram + 1] << 8);
}

bool ws_sea_bg2(uint16_t dispcnt, const uint16_t bgcnt[4]) {
  if (switches().no_sea_bg2) return false;
  if ((dispcnt & 0x407) != 0x400 || screen_size(bgcnt[2]) != 0) return false;
  if (ws_current_map() != kSeaMap) return false;
  for (int row = 0; row < 32; ++row)
    for (int column = 0; column < 32; ++column)
      if ((ws_map_entry(bgcnt[2], column, row) & 0x3FF) == 0) return false;
  return true;
}

bool ws_world_bg2(uint16_t dispcnt, const uint16_t bgcnt[4], bool previous) {
  if (switches().no_world_bg2 || !previous) return false;
  if (ws_sea_bg2(dispcnt, bgcnt)) return true;
  // Mode 0 with BG0 to BG2 on, BG3 and all windows off, whatever the OBJ bit says. BG2 must be
  // 256x512 with its tiles in character block 2.
  return (dispcnt & 0xEF07) == 0x0700 && (bgcnt[2] & 0xC00C) == 0x8008 && ws_current_map() == kWorldLayoutMap;
}

bool ws_battle_test(uint16_t dispcnt, const uint16_t bgcnt[4], uint16_t winout, bool previous) {
  // A blank frame (no layer, no OBJ) says nothing about the layout.
  if ((dispcnt & 0x1F00) == 0) return previous;
  const uint32_t mode = dispcnt & 7u;
  // Mode 1 can continue a battle view but never start one.
  if (mode != 0 && !(mode == 1 && previous)) return false;
  if (!layer_enables_pass(dispcnt, previous)) return false;

  if (dispcnt & 0x8000) {
    // The mask keeps BG0, BG1 and OBJ. If these are the same inside and outside the OBJ window,
    // the window hides none of them and needs no further look.
    const uint32_t outside = winout & 0x13u, objwin = (winout >> 8) & 0x13u;
    if (outside != objwin) {
      if (on("ZAN_WS_OBJWIN_STRICT")) return false;
      if (obj_window_sprite_shown()) return false;
    }
  }
  // Anything above 0x1FFF has at least one of the three window bits set.
  if (on("ZAN_WS_NO_WINDOWED_MAP") && dispcnt > 0x1FFF) return false;
  // BG0 and BG1 must both be 512x256 with their tiles in character block 0.
  for (int n = 0; n < 2; ++n)
    if (screen_size(bgcnt[n]) != 1 || ((bgcnt[n] >> 2) & 3) != 0) return false;

  const bool world = ws_world_bg2(dispcnt, bgcnt, previous);
  const bool bg2_mode0 = (dispcnt & 0x407) == 0x400;
  const bool bg3_mode0 = (dispcnt & 0x807) == 0x800;
  if (!world && bg2_mode0 && screen_size(bgcnt[2]) != 0) return false;
  if (world || bg2_mode0) {
    // A first battle frame has BG3's size checked even when the layer is off. Later frames check
    // it only while it is on, so switching BG3 off does not end the view.
    if (bg3_mode0 || !previous) return screen_size(bgcnt[3]) == 0;
    return previous;
  }
  if (!previous) return screen_size(bgcnt[2]) == 0 && screen_size(bgcnt[3]) == 0;
  return bg3_mode0 ? screen_size(bgcnt[3]) == 0 : previous;
}

namespace {
// The status layout of the last full frame and an excursion's copies.
struct ViewRecord {
  bool status = false;
  bool excursion_battle = false;
  bool excursion_status = false;
};
ViewRecord g_view;
}  // namespace

bool ws_battle_view() { return g_ws_battle; }
bool ws_status_view() { return g_view.status; }
bool ws_status_view_now() { return excursion_active() ? g_view.excursion_status : g_view.status; }
bool ws_battle_view_now() { return excursion_active() ? g_view.excursion_battle : g_ws_battle; }

bool ws_unit_box(int* x, int* y, int* w, int* h) {
  // On false none of the outputs is written.
  if (!g_ws_panel_found || !g_ws_battle) return false;
  if (x) *x = g_ws_unit_box_x;
  if (y) *y = g_ws_unit_box_y;
  if (w) *w = 80;
  if (h) *h = 56;
  return true;
}

int ws_side_panel_state(uint8_t* rgb) {
  const int layer = g_ws_uniform_prev;
  // For states 0 and 1 the caller's colour is left untouched.
  if (rgb && layer > 1) std::memcpy(rgb, g_ws_uniform_prev_rgb, 3);
  return layer;
}

void ws_record_status_view(bool status) { g_view.status = status; }
// Starts from the main frame's answers, so the "now" queries do not change until the excursion
// records its own.
void ws_begin_excursion_view() {
  g_view.excursion_battle = g_ws_battle;
  g_view.excursion_status = g_view.status;
}
void ws_record_excursion_view(bool battle, bool status) {
  g_view.excursion_battle = battle;
  g_view.excursion_status = status;
}
bool ws_excursion_battle_view() { return g_view.excursion_battle; }

void battle_view_reset_for_tests() { g_switches.read = false; }
void ws_view_reset_for_tests() { g_view = ViewRecord{}; }

}  // namespace zan
