// The x shift of side-panel UI sprites: they follow the windows the layout
// analysis moved into the margins, by the majority of their cells, or the
// side panel's shift, or the task index's unwrapped x.
#include <algorithm>

#include "runtime/env.h"
#include "zan/hooks/ws_state.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_index.h"
#include "zan/sprites/obj_state.h"

namespace zan {
namespace {

// Finds the new x of sprites that belong to a window or panel moved sideways. `ws_obj_shift`
// caches per OBJ what `ui_sprite_shift` answers, and that asks `ui_shift_vote` first, then tries
// the side panel's shift and falls back on the task index. The vote weighs the shifts of the
// screen cells under a sprite by the pixels covered and gives both dx and dy, so the y lookup of
// the task index can use it too. Window shifts and panel bounds are shared globals that must be
// set before sprites are asked for.
struct ShiftCacheEntry {
  uint64_t frame = 0;
  uint16_t a0 = 0, a1 = 0, a2 = 0;
  int32_t result = 0;
  int32_t x = 0;
};
ShiftCacheEntry g_shift_cache[128];

struct Switches {
  bool read = false;
  bool no_ui_sprite_shift = false;
};
Switches g_switches;

bool no_ui_sprite_shift() {
  if (!g_switches.read) {
    g_switches.no_ui_sprite_shift = env_switch("ZAN_WS_NO_UI_SPRITE_SHIFT", EnvSwitch::OnUnlessLeadingZero);
    g_switches.read = true;
  }
  return g_switches.no_ui_sprite_shift;
}

int32_t signed9(uint16_t attr1) {
  // x 500 becomes -12, while 255 stays 255.
  const int32_t x = attr1 & 0x1FF;
  return (x & 0x100) ? x - 512 : x;
}

// Length of [a, a + n) inside [b, b + 8).
int32_t overlap8(int32_t a, int32_t n, int32_t b) {
  const int32_t lo = std::max(a, b), hi = std::min(a + n, b + 8);
  return hi > lo ? hi - lo : 0;
}

}  // namespace

int32_t ws_obj_shift(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* x) {
  if (!x) return 0;
  if (static_cast<uint32_t>(obj) > 127) return ui_sprite_shift(attr0, attr1, attr2, x) ? 1 : 0;
  ShiftCacheEntry& e = g_shift_cache[obj];
  const uint64_t frame = obj_frame_count();
  // The attributes are compared as well, because the same OBJ index may carry another sprite later
  // in the frame.
  if (e.frame != frame || e.a0 != attr0 || e.a1 != attr1 || e.a2 != attr2) {
    int32_t shifted = 0;
    e.result = ui_sprite_shift(attr0, attr1, attr2, &shifted) ? 1 : 0;
    e.x = shifted;
    e.a0 = attr0;
    e.a1 = attr1;
    e.a2 = attr2;
    e.frame = frame;
  }
  if (e.result) *x = e.x;
  return e.result;
}

bool ui_sprite_shift(uint16_t a0, uint16_t a1, uint16_t a2, int32_t* out) {
  if (!out) return false;
  const int32_t x = signed9(a1), y = a0 & 0xFF;
  int32_t dx = 0, dy = 0;
  if (ui_shift_vote(a0, a1, a2, &dx, &dy)) {
    *out = x + dx;
    return true;
  }
  // A value of 2 in bits 8 and 9 of attribute 0 means the OBJ is switched off, so the panel's
  // shift is not tried for it.
  if (g_ws_hud_anchor && g_ws_panel_shift != 0 && g_ws_panel_x1 >= g_ws_panel_x0 && ((a0 >> 8) & 3) != 2) {
    int32_t test_x = a1 & 0x1FF;
    if (test_x & 0x100) {
      // From 256 up x is really negative, which only a panel starting at 0 or further left can
      // contain.
      if (g_ws_panel_x0 >= 1 || y >= 160) return objx_lookup(a0, a1, out, true);
      test_x -= 512;
    } else if (y > 159 || test_x < g_ws_panel_x0) {
      return objx_lookup(a0, a1, out, true);
    }
    if (test_x <= g_ws_panel_x1) {
      // An exact task position outranks the panel. Otherwise priority 0 sprites take its shift:
      // with a panel from 160 to 239 and a shift of 40, x 176 becomes 216.
      if (objx_lookup(a0, a1, out, false)) return true;
      if (((a2 >> 10) & 3) == 0) {
        *out = test_x + g_ws_panel_shift;
        return true;
      }
    }
  }
  return objx_lookup(a0, a1, out, true);
}

bool ui_shift_vote(uint16_t a0, uint16_t a1, uint16_t a2, int32_t* dx, int32_t* dy) {
  if (no_ui_sprite_shift()) return false;
  if (!g_ws_hud_anchor || !g_ws_ui_shift_valid) return false;
  // Affine and switched-off OBJs, priorities other than 0 and the invalid shape 3 get no vote.
  if ((a0 & 0x300) != 0 || ((a2 >> 10) & 3) != 0 || a0 >= 0xC000) return false;
  int w = 0, h = 0;
  obj_size(a0, a1, &w, &h);
  int32_t y = a0 & 0xFF;
  int first_row;
  if (y > 159) {
    y -= 256;
    first_row = 0;
  } else {
    first_row = y / 8;
  }
  const int32_t x = signed9(a1);
  if (obj_near_cursor(x, y, w, h)) return false;

  // Row 19 is the last on screen: y + h = 152 ends in row 18, 153 in row 19. A sprite ending just
  // above the screen can still reach row 0 through the truncating division, but it overlaps
  // nothing there and adds no weight.
  const int last_row = y + h < 153 ? (y + h - 1) / 8 : 19;
  if (last_row < first_row) return false;
  const int first_column = x < 8 ? 0 : x / 8;
  const int last_column = std::min(x + w < 233 ? (x + w - 1) / 8 : 29, 29);

  struct Pair {
    int32_t h, v, weight;
  };
  Pair pairs[8];
  int count = 0, best = -1;
  int32_t best_weight = 0;
  for (int r = std::max(first_row, 0); r <= last_row && r < 20; ++r) {
    const int32_t rows_in = overlap8(y, h, r * 8);
    for (int c = first_column; c <= last_column; ++c) {
      int32_t hs = 0, vs = 0;
      bool counts = false;
      // The first layer with an occupied and shifted cell speaks for the cell. Cells that do not
      // move are not tallied, yet their area counts against the vote in the last test.
      for (int layer = 0; layer < 2 && !counts; ++layer) {
        if (!g_ws_ui_occupied[layer][r][c]) continue;
        hs = g_ws_ui_hshift[layer][r][c];
        vs = g_ws_ui_vshift[layer][r][c];
        counts = hs != 0 || vs != 0;
      }
      if (!counts) continue;
      int p = 0;
      while (p < count && (pairs[p].h != hs || pairs[p].v != vs)) ++p;
      if (p == count) {
        if (count == 8) continue;  // a ninth distinct pair is not tallied
        pairs[count++] = Pair{hs, vs, 0};
      }
      pairs[p].weight += rows_in * overlap8(x, w, c * 8);
      if (pairs[p].weight > best_weight) {
        best_weight = pairs[p].weight;
        best = p;
      }
    }
  }
  // The winning shift must cover more than half of the whole sprite, parts off screen included: a
  // 16x16 OBJ needs over 128 of its 256 pixels, and exactly 128 is refused.
  if (best < 0 || w * h >= 2 * best_weight) return false;
  if (dx) *dx = pairs[best].h;
  if (dy) *dy = pairs[best].v;
  return true;
}

void ui_sprites_reset_for_tests() {
  for (ShiftCacheEntry& e : g_shift_cache) e = ShiftCacheEntry{};
  g_switches = Switches{};
}

}  // namespace zan
