/*
 * Works out where a background pixel of the wide view takes its picture from: which screen column,
 * which line and, in the margins, which map entry. Columns come by two routes, ws_line_x for one
 * pixel and bgx_row for a span, and both must give equal answers. A change to the order of rules
 * in ws_column or uis therefore needs the same change in fill_row and bgx_row_ui; check_row
 * compares the two when switched on. ws_line_y finds the source line by a similar chain and also
 * blanks hidden windows. The rules read the g_ws_* frame state; the state kept here is the row
 * check's switch and count.
 */
#include "zan/wide/ws_background.h"

#include <cstdio>
#include <cstdlib>

#include "console/io_registers.h"
#include "runtime/env.h"
#include "zan/hooks/ws_state.h"
#include "zan/settings/map_source.h"
#include "zan/wide/circle_window.h"
#include "zan/wide/scene_strip.h"

namespace zan {
namespace {

// The widest row the graphics unit hands over whole; longer spans go pixel
// by pixel.
constexpr uint32_t kRowMax = 576;
constexpr int8_t kNothing = -1;  // 255 in the row form

// Builds a 16-bit register from two bytes, low byte first. g_ws_io is not tested here, so the
// caller must have done it.
inline uint16_t io16(uint32_t offset) { return static_cast<uint16_t>(g_ws_io[offset] | (g_ws_io[offset + 1] << 8)); }

// BG3 always; BG2 unless it is scenery.
inline bool ui_layer(uint32_t layer) { return layer == 3 || (layer == 2 && !g_ws_world_bg2); }

inline bool inside(int32_t x) { return x >= g_ws_left && x < g_ws_left + 240; }

inline bool on_screen_line(int32_t y) { return y >= 0 && y <= 159; }

// The screen's first tile column repeated every 8 pixels.
inline int32_t tile8(int32_t x, int32_t* column) {
  *column = (x - g_ws_left) & 7;
  // The mask also wraps columns left of the screen: with g_ws_left 40, view x 37 gives -3 & 7 = 5,
  // so the pattern runs on without a seam.
  return 1;
}

// The pinned place is in view columns, while the unit box's own place below is in screen columns;
// mixing them up shifts the test by g_ws_left.
inline bool in_pinned_box(int32_t x, int32_t y) {
  return x >= g_ws_pin_x && x <= g_ws_pin_x + 79 && y >= g_ws_pin_y && y <= g_ws_pin_y + 55;
}

// The unit box's own place on the screen (screen column c, line y).
inline bool in_unit_box_place(int32_t c, int32_t y) {
  return c >= g_ws_unit_box_x && c <= g_ws_unit_box_x + 79 && y >= g_ws_unit_box_y && y <= g_ws_unit_box_y + 55;
}

// Asked only for pixels outside the 240 screen columns, so an x that is not in the right margin is
// in the left one. With a map source active the margin is always open, and ws_margin_entry decides
// what it shows.
int32_t edge(uint32_t layer, int32_t x, int32_t y) {
  if (map_source_active()) return 0;
  return ws_edge_tile_set(layer, y, x >= g_ws_left + 240) ? 0 : -1;
}

// For layers whose bit is set in g_ws_layers. A sea BG2 fills both margins whatever its edge tiles
// hold.
int32_t served(uint32_t layer, int32_t x, int32_t y) {
  if (layer == 2 && g_ws_sea_bg2) return 0;
  return edge(layer, x, y);
}

int32_t not_served(uint32_t layer, int32_t x, int32_t y, int32_t* column) {
  if (g_ws_bar && g_ws_bar_found && ui_layer(layer) && y >= 139) return tile8(x, column);
  return -1;
}

// s is a source line, not the line drawn. The range test must come first, because a line off the
// screen would index outside the row arrays.
inline bool row_flagged(int32_t s, int32_t shift) {
  return on_screen_line(s) && g_ws_row_flag[s >> 3] && g_ws_row_vshift[s >> 3] == shift;
}

// Whether a line repeats the bar or a full-width row sideways (the ROWS
// outcome gives the first tile column there).
bool rows_line(int32_t y) {
  if (!g_ws_bar) return false;
  if (g_ws_rows_any &&
      (row_flagged(y, 0) || row_flagged(y - g_ws_bottom, g_ws_bottom) || row_flagged(y + g_ws_top, -g_ws_top)))
    return true;
  // The bar is 21 lines high, 139..159 before its shift; a shift of 16 puts it on 155..175.
  return g_ws_bar_found && g_ws_bar_shift + 138 < y && y <= g_ws_bar_shift + 159;
}

int32_t panel(uint32_t layer, int32_t x, int32_t y, int32_t* column) {
  const int32_t r = ws_panel_row(layer, x, y);
  if (r >= 0 && g_ws_ui_shift_valid && (layer == 2 || layer == 3)) {
    int32_t c;
    // ws_panel_row has already made this same lookup and found a column inside the panel, so this
    // call only fetches it.
    if (ui_shift_source(layer, x, r, &c, nullptr)) {
      *column = c;
      return 1;
    }
  }
  return -1;
}

// A UI layer under the HUD anchor.
int32_t uis(uint32_t layer, int32_t x, int32_t y, int32_t* column) {
  // The first rule that matches wins: uniform layer, shifted element, bar or full row, side panel.
  // bgx_row_ui keeps the same order. The index needs layer 2 or 3, which ui_layer ensures for the
  // callers.
  if (g_ws_uniform[layer - 2]) return tile8(x, column);
  int32_t c;
  if (g_ws_ui_shift_valid && ui_shift_source(layer, x, y, &c, nullptr)) {
    *column = c;
    return 1;
  }
  if (rows_line(y)) return tile8(x, column);
  return panel(layer, x, y, column);
}

// The side panel's source line for a line, from everything but the pixel's
// column; -1 when the panel is not repeated there.
int32_t panel_line(uint32_t layer, int32_t y) {
  const int32_t p = g_ws_panel_period;
  if (!g_ws_panel_extend || !g_ws_hud_anchor || static_cast<int32_t>(layer) != g_ws_panel_layer || p <= 0 ||
      on_screen_line(y) || g_ws_panel_x1 < g_ws_panel_x0 || !g_ws_ui_shift_valid || layer < 2 || layer > 3)
    return -1;
  // The remainder of a negative number is negative in C++, hence the second step. With period 24,
  // g_ws_panel_y0 8 and y -5: -13 % 24 = -13, plus 24 is 11, so the source line is 19.
  return g_ws_panel_y0 + ((p + (y - g_ws_panel_y0) % p) % p);
}

// Keeps the row form uniform: a column is stored only with a 1, and is 0 otherwise.
inline void store(int8_t* values, int32_t* columns, uint32_t i, int32_t answer, int32_t column) {
  values[i] = static_cast<int8_t>(answer < 0 ? kNothing : answer);
  columns[i] = answer > 0 ? column : 0;
}

// A UI layer under the anchor, whole row: the pinned box, the shifted UI
// elements, the bar and full-width rows, the side panel, else nothing.
void bgx_row_ui(uint32_t layer, int32_t y, int32_t x0, uint32_t n, int8_t* values, int32_t* columns) {
  // Pending marks a pixel no rule has claimed. Later steps touch only pending pixels, so an
  // earlier step wins, as an early return does in ws_column and uis.
  for (uint32_t i = 0; i < n; ++i) {
    values[i] = kUiShiftPending;
    columns[i] = 0;
  }
  // The pinned box comes first and so covers whatever element lies under it. With the box pinned
  // at 0 and its own place at column 160, view x 5 takes column 165.
  if (g_ws_panel_pin && g_ws_panel_found && !g_ws_hide_unit_panel && y >= g_ws_pin_y && y <= g_ws_pin_y + 55) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t x = x0 + static_cast<int32_t>(i);
      if (x < g_ws_pin_x || x > g_ws_pin_x + 79) continue;
      values[i] = 1;
      columns[i] = x - g_ws_pin_x + g_ws_unit_box_x;
    }
  }
  const bool uniform = g_ws_uniform[layer - 2] != 0;
  if (!uniform && g_ws_ui_shift_valid) ui_shift_row(layer, y, x0, n, values, columns);
  if (uniform || rows_line(y)) {
    for (uint32_t i = 0; i < n; ++i) {
      if (values[i] != kUiShiftPending) continue;
      values[i] = 1;
      columns[i] = (x0 + static_cast<int32_t>(i) - g_ws_left) & 7;
    }
    return;
  }
  const int32_t r = panel_line(layer, y);
  if (r >= 0) {
    // The panel's line r; a pixel keeps what it finds there only inside
    // the panel's columns.
    bool pending[kRowMax];
    // Remembers what was open before the second lookup, so that pixels settled by the first one
    // are not cut to the panel's columns. fill_row passes at most kRowMax pixels, which keeps the
    // index within the array.
    for (uint32_t i = 0; i < n; ++i) pending[i] = values[i] == kUiShiftPending;
    ui_shift_row(layer, r, x0, n, values, columns);
    for (uint32_t i = 0; i < n; ++i) {
      if (!pending[i] || values[i] == kUiShiftPending) continue;
      if (columns[i] < g_ws_panel_x0 || columns[i] > g_ws_panel_x1) {
        values[i] = kNothing;
        columns[i] = 0;
      }
    }
  }
  // Pending is a working mark, not an answer, so none may be left in the row.
  for (uint32_t i = 0; i < n; ++i) {
    if (values[i] != kUiShiftPending) continue;
    values[i] = kNothing;
    columns[i] = 0;
  }
}

void fill_row(uint32_t layer, int32_t y, int32_t x0, uint32_t n, int8_t* values, int32_t* columns) {
  const unsigned line = static_cast<unsigned>(y);
  int tx, ty, offset;
  // The whole row takes the one column tx; ws_line_y supplies ty.
  if (scene_strip_title_cell(static_cast<int>(layer), line, &tx, &ty)) {
    for (uint32_t i = 0; i < n; ++i) store(values, columns, i, 1, tx);
    return;
  }
  if (scene_strip_line_offset(layer, line, &offset)) {
    for (uint32_t i = 0; i < n; ++i) store(values, columns, i, 1, x0 + static_cast<int32_t>(i) + offset - g_ws_left);
    return;
  }
  if (layer == 2 && g_ws_magic_circle) {
    for (uint32_t i = 0; i < n; ++i) store(values, columns, i, inside(x0 + static_cast<int32_t>(i)) ? 0 : -1, 0);
    return;
  }
  const bool ui = ui_layer(layer);
  if (!ui && n <= kRowMax) {
    // The answer depends only on the side of the screen.
    int32_t unused;
    // One probe on each side is enough. For a layer that is not UI, ws_column never gives 1 on
    // this path, so the column is not needed and 0 is stored.
    const int32_t left = ws_column(layer, g_ws_left - 1, y, &unused);
    const int32_t right = ws_column(layer, g_ws_left + 240, y, &unused);
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t x = x0 + static_cast<int32_t>(i);
      store(values, columns, i, x < g_ws_left ? left : (x < g_ws_left + 240 ? 0 : right), 0);
    }
    return;
  }
  if (ui && g_ws_hud_anchor && n <= kRowMax) {
    // The phase must be brought up to date before it is read. bgx_row_ui knows nothing of the box
    // animation, so lines the animation touches go through ws_column below.
    if (layer == 3) box_anim_update();
    if (layer != 3 || g_box_anim_phase == 0 || !box_anim_touches_line(y)) {
      bgx_row_ui(layer, y, x0, n, values, columns);
      return;
    }
  }
  // The slow path: UI layers without the HUD anchor, spans wider than kRowMax, and BG3 lines with
  // a moving box.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t column = 0;
    const int32_t answer = ws_column(layer, x0 + static_cast<int32_t>(i), y, &column);
    store(values, columns, i, answer, column);
  }
}

struct RowCheck {
  bool read = false;
  bool on = false;
};
RowCheck g_row_check;
uint64_t g_rows_agreed = 0;

// ZAN_BGX_ROW_CHECK: on when set and not beginning with '0', read once.
bool row_check_on() {
  if (!g_row_check.read) {
    const char* v = env_text("ZAN_BGX_ROW_CHECK");
    g_row_check.on = v && v[0] != '0';
    g_row_check.read = true;
  }
  return g_row_check.on;
}

// Every pixel of a filled row again the slow way; the first difference is
// a programming error and stops the process.
void check_row(uint32_t layer, int32_t y, int32_t x0, uint32_t n, const int8_t* values, const int32_t* columns) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + static_cast<int32_t>(i);
    int32_t column = 0;
    const int32_t answer = ws_line_x(layer, x, y, &column);
    // The column is compared only for a 1; with 0 or -1 it carries no meaning.
    const bool agree = answer < 0    ? values[i] == kNothing
                       : answer == 0 ? values[i] == 0
                                     : values[i] == 1 && columns[i] == column;
    if (agree) continue;
    std::fprintf(stderr, "bgx_row MISMATCH bg=%d y=%d x=%d: row=(%d,%d) pixel=(%d,%d) after %llu rows\n",
                 static_cast<int>(layer), y, x, values[i], columns[i], answer, answer > 0 ? column : 0,
                 static_cast<unsigned long long>(g_rows_agreed));
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
  }
  ++g_rows_agreed;
  if (g_rows_agreed % 100000 == 0) {
    std::fprintf(stderr, "bgx_row: %llu rows agree\n", static_cast<unsigned long long>(g_rows_agreed));
    std::fflush(stderr);
  }
}

}  // namespace

bool ws_edge_tile_set(uint32_t layer, int32_t line, bool right_side) {
  if (!g_ws_vram || !g_ws_io || layer > 3) return true;
  // Each layer has a horizontal and a vertical scroll register side by side, hence the step of 4;
  // the control registers are 2 apart. Scroll values have 9 bits.
  const int h = io16(gba::kBg0hofs + 4 * layer) & 511;
  const int v = io16(gba::kBg0vofs + 4 * layer) & 511;
  // The tile under screen column 0 or 239. A scroll of 20 gives map column 2 on the left and 259
  // >> 3 = 32 on the right.
  const int column = right_side ? (h + 239) >> 3 : h >> 3;
  const int row = (v + line) / 8;  // toward zero: lines -7..-1 stay on row 0 at scroll 0
  // The low ten bits are the tile number; flip and palette bits do not count.
  return (ws_map_entry(io16(gba::kBg0cnt + 2 * layer), column, row) & 0x3FF) != 0;
}

bool ui_shift_source(uint32_t layer, int32_t x, int32_t y, int32_t* column, int32_t* source_line) {
  if (layer < 2 || layer > 3) return false;
  const int t = static_cast<int>(layer) - 2;
  const int32_t c0 = x - g_ws_left;
  // Works backwards from the pixel to the three places its tile may have come from: not moved,
  // moved right by g_ws_right, or moved left by g_ws_left. With both margins 40, view x 10 gives
  // -30, -70 and 10, so only a tile moved left can cover it.
  const int32_t candidates[3] = {c0, c0 - g_ws_right, x};
  const int32_t hshift[3] = {0, g_ws_right, -g_ws_left};
  const int32_t vshift[3] = {0, g_ws_bottom, -g_ws_top};
  // With no top or bottom margin the three vertical shifts are all 0, and one pass is enough.
  const int vertical = g_ws_top == 0 && g_ws_bottom == 0 ? 1 : 3;
  const bool pinned = g_ws_panel_pin && g_ws_panel_found;
  for (int v = 0; v < vertical; ++v) {
    const int32_t s = y - vshift[v];
    if (!on_screen_line(s)) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t c = candidates[k];
      if (c < 0 || c > 239) continue;
      const int row = s >> 3, col = c >> 3;
      // Being on the candidate's place is not enough: the tile must carry exactly the shift that
      // brings it to this pixel, or it is shown elsewhere.
      if (!g_ws_ui_occupied[t][row][col] || g_ws_ui_hshift[t][row][col] != hshift[k] ||
          g_ws_ui_vshift[t][row][col] != vshift[v])
        continue;
      // The pinned box is drawn at its pin, so its own place is passed over here; another
      // candidate may still cover the pixel.
      if (pinned && in_unit_box_place(c, s)) continue;
      if (column) *column = c;
      if (source_line) *source_line = s;
      return true;
    }
  }
  return false;
}

void ui_shift_row(uint32_t layer, int32_t y, int32_t x0, uint32_t n, int8_t* values, int32_t* columns) {
  if (layer < 2 || layer > 3) return;
  const int t = static_cast<int>(layer) - 2;
  // Source column of pixel i for candidate k: i + base[k].
  const int32_t base[3] = {x0 - g_ws_left, x0 - g_ws_left - g_ws_right, x0};
  const int32_t hshift[3] = {0, g_ws_right, -g_ws_left};
  const int32_t vshift[3] = {0, g_ws_bottom, -g_ws_top};
  const int vertical = g_ws_top == 0 && g_ws_bottom == 0 ? 1 : 3;
  const bool pinned = g_ws_panel_pin && g_ws_panel_found;
  const int64_t count = n;
  for (int v = 0; v < vertical; ++v) {
    const int32_t s = y - vshift[v];
    if (!on_screen_line(s)) continue;
    const int row = s >> 3;
    const bool box_line = pinned && s >= g_ws_unit_box_y && s <= g_ws_unit_box_y + 55;
    // Shifts are tried in the same order as in ui_shift_source, and a pixel once written is no
    // longer pending, so overlapping elements resolve alike in both.
    for (int k = 0; k < 3; ++k) {
      // Only the pixels whose source column lies on the screen.
      const int64_t first = base[k] < 0 ? -static_cast<int64_t>(base[k]) : 0;
      // With base -40 and 320 pixels the loop runs from 40 up to 279. If the span misses the
      // screen, end is not above first and nothing runs.
      int64_t end = 240 - static_cast<int64_t>(base[k]);
      if (end > count) end = count;
      for (int64_t i = first; i < end; ++i) {
        if (values[i] != kUiShiftPending) continue;
        const int32_t c = static_cast<int32_t>(i) + base[k];
        const int col = c >> 3;
        if (!g_ws_ui_occupied[t][row][col] || g_ws_ui_hshift[t][row][col] != hshift[k] ||
            g_ws_ui_vshift[t][row][col] != vshift[v])
          continue;
        if (box_line && c >= g_ws_unit_box_x && c <= g_ws_unit_box_x + 79) continue;
        values[i] = 1;
        columns[i] = c;
      }
    }
  }
}

int32_t ws_panel_row(uint32_t layer, int32_t x, int32_t y) {
  const int32_t r = panel_line(layer, y);
  if (r < 0) return -1;
  int32_t c;
  if (ui_shift_source(layer, x, r, &c, nullptr) && c >= g_ws_panel_x0 && c <= g_ws_panel_x1) return r;
  return -1;
}

int32_t ws_column(uint32_t layer, int32_t x, int32_t y, int32_t* column) {
  if (layer == 3) {
    box_anim_update();
    if (g_box_anim_phase != 0) {
      int sx, sy;
      const int answer = box_anim_source(x, y, &sx, &sy);
      if (answer == 1) {
        *column = sx;
        return 1;
      }
      // Any answer other than 1 or -1 leaves the pixel to the ordinary rules below.
      if (answer == -1) return -1;
    }
  }
  if (layer == 2 && g_ws_magic_circle) return inside(x) ? 0 : -1;
  const bool ui = ui_layer(layer);
  if (g_ws_panel_pin && g_ws_panel_found && ui) {
    if (!g_ws_hide_unit_panel && in_pinned_box(x, y)) {
      *column = x - g_ws_pin_x + g_ws_unit_box_x;
      return 1;
    }
    if (g_ws_hud_anchor) return uis(layer, x, y, column);
    // Without the anchor no element lookup runs, so the box's own place has to be blanked here.
    // Under the anchor ui_shift_source passes over it.
    if (in_unit_box_place(x - g_ws_left, y)) return -1;
  } else if (g_ws_hud_anchor && ui) {
    return uis(layer, x, y, column);
  }
  if (inside(x)) return 0;
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
  if (layer < 32 && (g_ws_layers >> layer & 1u)) return served(layer, x, y);
  return not_served(layer, x, y, column);
}

int32_t ws_line_x(uint32_t layer, int32_t x, int32_t y, int32_t* column) {
  const unsigned line = static_cast<unsigned>(y);
  int tx, ty, offset;
  if (scene_strip_title_cell(static_cast<int>(layer), line, &tx, &ty)) {
    *column = tx;
    return 1;
  }
  if (scene_strip_line_offset(layer, line, &offset)) {
    *column = x + offset - g_ws_left;
    return 1;
  }
  return ws_column(layer, x, y, column);
}

int32_t bgx_row(uint32_t layer, int32_t y, int32_t x0, uint32_t n, int8_t* values, int32_t* columns) {
  fill_row(layer, y, x0, n, values, columns);
  if (row_check_on()) check_row(layer, y, x0, n, values, columns);
  return 1;
}

uint64_t bgx_row_checked_rows() { return g_rows_agreed; }

void bgx_row_reset_for_tests() {
  g_row_check = RowCheck{};
  g_rows_agreed = 0;
}

int32_t ws_line_y(uint32_t layer, int32_t x, int32_t y, int32_t* source_line) {
  int32_t a = 0;
  // c starts as the pixel's own line, so the hiding tests at the end also work when no rule moves
  // it.
  int32_t c = y;
  const bool ui = ui_layer(layer);
  int tx, ty;
  if (scene_strip_title_cell(static_cast<int>(layer), static_cast<unsigned>(y), &tx, &ty)) {
    a = 1;
    c = ty;
  } else {
    bool decided = false;
    if (layer == 3) {
      box_anim_update();
      if (g_box_anim_phase != 0) {
        int sx, sy;
        const int answer = box_anim_source(x, y, &sx, &sy);
        if (answer == -1) return -1;
        if (answer == 1) {
          a = 1;
          c = sy;
          decided = true;
        }
      }
    }
    if (!decided && ui) {
      if (g_ws_hud_anchor && g_ws_uniform[layer - 2]) {
        a = 1;
        c = y & 7;
        decided = true;
      } else if (g_ws_panel_pin && g_ws_panel_found && !g_ws_hide_unit_panel && in_pinned_box(x, y)) {
        a = 1;
        c = y - g_ws_pin_y + g_ws_unit_box_y;
        decided = true;
      }
    }
    if (!decided) {
      const int32_t r = ws_panel_row(layer, x, y);
      if (r >= 0) {
        a = 1;
        c = r;
        decided = true;
      }
    }
    // Without a top or bottom margin nothing is moved vertically, and the pixel keeps its line.
    if (!decided && g_ws_hud_anchor && ui && (g_ws_top != 0 || g_ws_bottom != 0)) {
      int32_t s;
      if (g_ws_ui_shift_valid && ui_shift_source(layer, x, y, nullptr, &s) && s != y) {
        a = 1;
        // A row that belongs on this line unmoved wins over one shifted onto it, hence the
        // row_flagged(y, 0) tests below.
        c = s;
      } else if (g_ws_bar && g_ws_rows_any && !row_flagged(y, 0) && g_ws_bottom != 0 &&
                 row_flagged(y - g_ws_bottom, g_ws_bottom)) {
        a = 1;
        c = y - g_ws_bottom;
      } else if (g_ws_bar && g_ws_rows_any && !row_flagged(y, 0) && g_ws_top != 0 &&
                 row_flagged(y + g_ws_top, -g_ws_top)) {
        a = 1;
        c = y + g_ws_top;
      } else if (g_ws_bar && g_ws_bar_shift != 0 && g_ws_bar_found && g_ws_bar_shift + 138 < y &&
                 y <= g_ws_bar_shift + 159) {
        a = 1;
        c = y - g_ws_bar_shift;
      }
    }
  }
  if (ui) {
    // Hiding goes by the source line, so a window stays hidden wherever it was moved. As unsigned,
    // a negative line becomes huge and fails the tests below, which also keeps the cell index in
    // range.
    const uint32_t line = static_cast<uint32_t>(c);
    if (g_ws_arrow_hide && line < 80) return -1;
    if (g_ws_bottom_window && c >= 136 && c <= 159) return -1;
    if (g_ws_top_window && line < 32) {
      int32_t d = 0;
      const int32_t answer = ws_line_x(layer, x, y, &d);
      if (answer < 0) return -1;
      // Answer 0 leaves d unset, so the pixel's own screen column is used. Only columns 0..79 have
      // cells, ten per row.
      if (answer == 0) d = x - g_ws_left;
      if (d >= 0 && d <= 79 && !g_ws_top_window_cells[c >> 3][d >> 3]) return -1;
    }
  }
  if (a == 1) *source_line = c;
  return a;
}

int32_t ws_margin_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry) {
  if (layer == 2) {
    // The casts turn negative values into large ones, so one comparison covers both ends. Outside
    // the screen the circle's layer shows nothing.
    if (g_ws_magic_circle && (static_cast<uint32_t>(column) > 239 || static_cast<uint32_t>(line) > 159)) return 0;
    if (!(g_ws_layers & 4u) || g_ws_sea_bg2) return 2;
  } else if (layer > 31 || !(g_ws_layers >> layer & 1u)) {
    return 2;
  }
  uint16_t e = 0;
  if (map_source_cell_at(layer, column, line, &e)) {
    *entry = e;
    return 1;
  }
  // An active map source without a cell here means an empty margin; without a source VRAM's entry
  // stands.
  return map_source_active() ? 0 : 2;
}

int32_t ws_override_entry(uint32_t layer, int32_t column, int32_t line, uint16_t vram_entry, uint16_t* entry) {
  // Layers without a bit in g_ws_layers are never looked up, so their entry stays as it was.
  if (layer > 31 || !(g_ws_layers >> layer & 1u)) return 0;
  return map_source_override_at(layer, column, line, vram_entry, entry) ? 1 : 0;
}

int32_t ws_ext_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry) {
  if (layer > 31 || !(g_ws_layers >> layer & 1u)) return 0;
  return map_source_ext_at(layer, column, line, entry) ? 1 : 0;
}

int32_t ws_layer_scroll_x(uint32_t layer) {
  const int s = map_source_scroll_x(layer);
  if (layer < 32 && (g_ws_layers >> layer & 1u) && s >= 0) return s;
  // Only the low three bits are wanted, so the register's low byte is enough.
  if (layer <= 3 && g_ws_io) return g_ws_io[gba::kBg0hofs + 4 * layer] & 7;
  return -1;
}

}  // namespace zan
