// The UI layout analysis. Reads the frame's I/O view, VRAM and palette
// (screen maps of BG2 and BG3 without scroll) and the margins and layout
// switches of ws_state.h; writes the g_ws_ui_* tables, the uniform layers,
// the unit box and pin, the status bar, the full-width rows and the side
// panel. Working tables are static: no allocation, no recursion.
#include "zan/wide/ui_layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/hooks/ws_state.h"

namespace zan {
namespace {

// The 240x160 screen in 8-pixel tiles; with kColumns it fixes the reach of every grid loop below.
constexpr int kRows = 20;
constexpr int kColumns = 30;
constexpr int kCells = kRows * kColumns;

// A connected group of occupied cells, held as its bounding box. All four bounds are inclusive
// tile positions, so the width is c1 - c0 + 1; h and v are pixels, negative for left and up.
struct Element {
  int c0, c1, r0, r1;
  int h, v;  // shifts
};

// One background's working state. bgcnt must be set before build_grid, which reads the map through
// it. Entries of elements beyond count are leftovers of earlier calls; slot 0 stays unused so that
// label 0 can mean an empty cell.
struct Layer {
  uint16_t bgcnt = 0;
  uint8_t occupied[kRows][kColumns];
  int32_t label[kRows][kColumns];  // 0: no element
  Element elements[kCells + 1];    // by label, 1..count
  int count = 0;
  bool uniform = false;
};

Layer g_layers[2];  // BG2, BG3
long g_dump_calls = 0;

struct Switches {
  bool read = false;
  bool wide_box_anchored = false;
};
Switches g_switches;

// Reads the environment once and keeps the answer, so a later change of the variable has no effect
// until ui_layout_reset_for_tests clears the cache.
bool wide_box_anchored() {
  if (!g_switches.read) {
    g_switches.wide_box_anchored = env_switch("ZAN_WS_WIDE_BOX_ANCHORED", EnvSwitch::OnUnlessLeadingZero);
    g_switches.read = true;
  }
  return g_switches.wide_box_anchored;
}

uint16_t io16(uint32_t offset) { return static_cast<uint16_t>(g_ws_io[offset] | (g_ws_io[offset + 1] << 8)); }
// Keeps the ten tile-number bits and drops the flip and palette bits. Tile 0 counts as an empty
// cell throughout the analysis.
uint32_t tile_of(uint16_t entry) { return entry & 0x3FFu; }

// The layer's average colour of one tile's non-zero pixels; false when no
// pixel counts or the tile lies beyond the first 64 KiB of VRAM.
bool tile_colour(uint16_t bgcnt, uint16_t entry, uint8_t rgb[3]) {
  const gba::GbaBus* bus = current_bus();
  if (!bus) return false;
  const uint32_t chars = ((bgcnt >> 2) & 3u) * 16384u;
  const uint32_t tile = tile_of(entry);
  uint32_t sum[3] = {}, n = 0;
  auto add = [&](uint32_t index) {
    const uint16_t colour = static_cast<uint16_t>(bus->palette[index * 2] | (bus->palette[index * 2 + 1] << 8));
    sum[0] += colour & 31;
    sum[1] += (colour >> 5) & 31;
    sum[2] += (colour >> 10) & 31;
    ++n;
  };
  // Bit 7 of BGxCNT selects 256 colours: 64 bytes a tile, one palette index per byte. Otherwise a
  // tile has 32 bytes with two pixels each, and the entry's top four bits choose a bank of 16
  // colours. Index 0 is transparent in both forms and is left out of the average.
  if (bgcnt & 0x80) {
    const uint32_t at = chars + tile * 64;
    if (at + 64 > 65536) return false;
    for (uint32_t i = 0; i < 64; ++i)
      if (const uint8_t p = g_ws_vram[at + i]) add(p);
  } else {
    const uint32_t at = chars + tile * 32;
    if (at > 65503) return false;
    const uint32_t bank = (entry >> 12) & 15u;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint8_t b = g_ws_vram[at + i];
      if (b & 15) add(bank * 16 + (b & 15));
      if (b >> 4) add(bank * 16 + (b >> 4));
    }
  }
  if (n == 0) return false;
  for (int k = 0; k < 3; ++k) {
    // Rounds the mean to the nearest 5-bit value, then widens it to 8 bits so that the full range
    // is reached: 31 gives 248 + 7 = 255, 16 gives 128 + 4 = 132.
    const uint32_t v = (sum[k] + n / 2) / n;
    rgb[k] = static_cast<uint8_t>(v * 8 + v / 4);
  }
  return true;
}

// Marks the cells whose tile is not 0. A world layer ends up with no occupied cells, hence no
// elements and no shifts, and is never tested for uniformity. The uniform test compares whole map
// entries, so one differing flip or palette bit keeps the layer an ordinary one.
void build_grid(Layer& l, int index, bool world_layer) {
  std::memset(l.label, 0, sizeof l.label);
  l.count = 0;
  l.uniform = false;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) l.occupied[r][c] = tile_of(ws_map_entry(l.bgcnt, c, r)) != 0;
  if (world_layer) {
    std::memset(l.occupied, 0, sizeof l.occupied);
    return;
  }
  if (!l.occupied[0][0]) return;
  const uint16_t first = ws_map_entry(l.bgcnt, 0, 0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (ws_map_entry(l.bgcnt, c, r) != first) return;
  // One tile over the whole screen is a fill, not an element.
  std::memset(l.occupied, 0, sizeof l.occupied);
  uint8_t rgb[3] = {};
  // Without a usable colour the layer is not reported as uniform, yet its grid stays cleared: a
  // screen-wide fill must not become a 30x20 element either way.
  l.uniform = tile_colour(l.bgcnt, first, rgb);
  g_ws_uniform[index] = l.uniform ? 1 : 0;
  std::memcpy(g_ws_uniform_rgb[index], rgb, 3);
}

// Flood fill over the four direct neighbours; cells that touch only at a corner belong to
// different elements. Labels are handed out in reading order of each element's first cell, and
// shift_elements visits them in that order.
void label_elements(Layer& l) {
  int stack[kCells];
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      if (!l.occupied[r][c] || l.label[r][c]) continue;
      const int id = ++l.count;
      Element& e = l.elements[id];
      e = Element{c, c, r, r, 0, 0};
      int top = 0;
      stack[top++] = r * kColumns + c;
      l.label[r][c] = id;
      while (top > 0) {
        const int cell = stack[--top];
        const int cr = cell / kColumns, cc = cell % kColumns;
        if (cc < e.c0) e.c0 = cc;
        if (cc > e.c1) e.c1 = cc;
        if (cr < e.r0) e.r0 = cr;
        if (cr > e.r1) e.r1 = cr;
        const int next[4][2] = {{cr - 1, cc}, {cr + 1, cc}, {cr, cc - 1}, {cr, cc + 1}};
        for (const auto& n : next) {
          if (n[0] < 0 || n[0] >= kRows || n[1] < 0 || n[1] >= kColumns) continue;
          if (!l.occupied[n[0]][n[1]] || l.label[n[0]][n[1]]) continue;
          // Labelling on push, not on pop, puts each cell on the stack at most once, which is why
          // kCells entries are enough.
          l.label[n[0]][n[1]] = id;
          stack[top++] = n[0] * kColumns + n[1];
        }
      }
    }
  }
}

int side_of(const Element& e) { return e.c0 + e.c1 >= 30 ? g_ws_right : -g_ws_left; }

// The panel's rows repeat with a period of 1, 2 or 4 tiles.
int panel_period(const Layer& l, const Element& e) {
  const int height = e.r1 - e.r0 + 1;
  // Tries 1, 2 and 4 tiles and returns the first match in pixels (8, 16 or 32), or 0 for none. The
  // limit height - 1 guarantees at least one pair of rows to compare. Only tile numbers are
  // compared, so flips and palettes may differ.
  for (int v = 1, tries = 0; tries < 3 && v <= height - 1; v *= 2, ++tries) {
    bool same = true;
    for (int r = e.r0; same && r + v <= e.r1; ++r)
      for (int c = e.c0; same && c <= e.c1; ++c)
        same = tile_of(ws_map_entry(l.bgcnt, c, r)) == tile_of(ws_map_entry(l.bgcnt, c, r + v));
    if (same) return v * 8;
  }
  return 0;
}

bool frame_tile_in_row(const Layer& l, const Element& e) {
  for (int c = e.c0; c <= e.c1; ++c) {
    const uint32_t t = tile_of(ws_map_entry(l.bgcnt, c, e.r0));
    if (t >= 25 && t <= 32) return true;
  }
  return false;
}

// Gives each element its first shifts from its own shape and place alone; fix_up later reconciles
// the two layers. Horizontally, an element moves only if it comes within two columns of a screen
// edge and is at most 10 wide: columns 1..8 move left, columns 2..8 stay.
void shift_elements(Layer& l, int index) {
  for (int id = 1; id <= l.count; ++id) {
    Element& e = l.elements[id];
    const int width = e.c1 - e.c0 + 1, height = e.r1 - e.r0 + 1;
    const bool central = (e.c1 < 28 && e.c0 > 1) || width > 10;
    bool panel = false;
    // A tall element on an edge column is the side panel. It moves even at 11 or 12 columns, where
    // the width rule for central elements would hold it in place.
    if (g_ws_side_panel && height >= 19 && width <= 12 && (e.c0 == 0 || e.c1 == 29)) {
      e.h = side_of(e);
      panel = true;
    } else {
      e.h = central ? 0 : side_of(e);
    }
    if (panel) {
      // The panel's extent is published in pixels with both ends inclusive: columns 0..9 become
      // 0..79. If several elements qualify, the last one visited overwrites the others.
      g_ws_panel_x0 = e.c0 * 8;
      g_ws_panel_x1 = e.c1 * 8 + 7;
      g_ws_panel_shift = e.h;
      g_ws_panel_y0 = e.r0 * 8;
      g_ws_panel_layer = index + 2;
      g_ws_panel_period = 0;
      g_ws_panel_period = panel_period(l, e);
    }

    e.v = 0;
    if (height > 9) continue;
    // Elements sharing columns with the panel get no vertical shift. The first comparison is false
    // until a panel has been met in this call, because ui_layout_analyse resets g_ws_panel_x1 to
    // -1. Labels and layers visited before the panel are therefore not affected.
    if (g_ws_panel_x1 >= g_ws_panel_x0 && g_ws_panel_x1 >= e.c0 * 8 && e.c1 * 8 + 8 > g_ws_panel_x0) continue;
    // Widths 11 to 29 never move vertically. A BG3 element of the full 30 columns moves if the
    // switch is on or its top row has no tile 25..32; a full-width BG2 element needs no such test.
    const bool width_ok = index == 0 ? (width < 11 || width > 29)
                                     : (width <= 10 || (width == 30 && (wide_box_anchored() || !frame_tile_in_row(l, e))));
    if (!width_ok) continue;
    // Reaching row 18 or 19 ties an element to the bottom margin, starting in row 0 or 1 to the
    // top one. Rows 15..19 move down, rows 1..5 move up, rows 2..6 stay.
    if (e.r1 > 17)
      e.v = e.r0 >= 2 ? g_ws_bottom : 0;
    else if (e.r0 < 2)
      e.v = -g_ws_top;
  }
}

// Bar rows are 20 - k .. 19 for k = 1..4 full rows at the bottom of BG3.
int find_bar(const Layer& bg3) {
  int k = 0;
  for (int r = kRows - 1; r >= 0; --r) {
    int n = 0;
    for (int c = 0; c < kColumns; ++c) n += bg3.occupied[r][c] ? 1 : 0;
    // A row counts as full from 26 occupied cells, so up to four gaps are tolerated. The first row
    // below that ends the count.
    if (n <= 25) break;
    ++k;
  }
  // Five or more such rows are taken as a filled screen, not a bar, and give 0.
  return k >= 1 && k <= 4 ? k : 0;
}

// Looks for a window of 10x7 tiles that BG3 fills completely, while BG2 shows at least one tile of
// 168..169 and one of 170..173 in it. The loop limits keep the window on screen (13 + 7 = 20 rows,
// 20 + 10 = 30 columns), and the first match in reading order wins.
bool find_unit_box(const Layer& bg2, const Layer& bg3) {
  for (int r = 0; r <= 13; ++r) {
    for (int c = 0; c <= 20; ++c) {
      bool full = true, name = false, stats = false;
      for (int rr = r; full && rr < r + 7; ++rr) {
        for (int cc = c; cc < c + 10; ++cc) {
          if (!bg3.occupied[rr][cc]) {
            full = false;
            break;
          }
          const uint32_t t = tile_of(ws_map_entry(bg2.bgcnt, cc, rr));
          name = name || t == 168 || t == 169;
          stats = stats || (t >= 170 && t <= 173);
        }
      }
      if (full && name && stats) {
        g_ws_panel_found = true;
        g_ws_unit_box_x = c * 8;
        g_ws_unit_box_y = r * 8;
        return true;
      }
    }
  }
  return false;
}

Element* element_at(Layer& l, int r, int c) {
  const int id = l.label[r][c];
  return id ? &l.elements[id] : nullptr;
}

// Compares bounding boxes, not cells; equal boxes count as inside each other.
bool inside(const Element& a, const Element& b) {
  return a.c0 >= b.c0 && a.r0 >= b.r0 && a.c1 <= b.c1 && a.r1 <= b.r1;
}

// Every element with a cell in rows [r0, r1] and columns [c0, c1].
template <typename F>
void for_elements_in(Layer& l, int r0, int r1, int c0, int c1, F f) {
  // An element covers many cells, so this makes f run once for each element.
  bool seen[kCells + 1] = {};
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      if (const int id = l.label[r][c]; id && !seen[id]) {
        seen[id] = true;
        f(l.elements[id]);
      }
}

// Reconciles the shifts of both layers in a fixed order: bar, adoption, conflicts, pin. Adoption
// has to precede the conflict step; otherwise unshifted text inside a shifted window would cancel
// the window's shift instead of following it.
void fix_up(int bar_rows, bool unit_box) {
  Layer& bg2 = g_layers[0];
  Layer& bg3 = g_layers[1];
  if (bar_rows) {
    // Elements touching the bar rows lose their horizontal shift even when there is no bottom
    // margin, so the bar stays in one piece.
    for (Layer* l : {&bg2, &bg3}) for_elements_in(*l, 20 - bar_rows, 19, 0, 29, [](Element& e) { e.h = 0; });
    if (g_ws_bottom != 0) {
      g_ws_bar_shift = g_ws_bottom;
      for (Layer* l : {&bg2, &bg3})
        for_elements_in(*l, 20 - bar_rows, 19, 0, 29, [](Element& e) { e.v = g_ws_bottom; });
    }
  }
  // Adoption: an unshifted element inside a shifted one of the other layer
  // moves with it.
  for (int vertical = 0; vertical < 2; ++vertical) {
    for (int pass = 0; pass < 2; ++pass) {
      Layer& la = pass == 0 ? bg2 : bg3;
      Layer& lb = pass == 0 ? bg3 : bg2;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
          Element* a = element_at(la, r, c);
          Element* b = element_at(lb, r, c);
          if (!a || !b) continue;
          int& sa = vertical ? a->v : a->h;
          const int sb = vertical ? b->v : b->h;
          // BG2 adopts from BG3 first, then BG3 from BG2, so a shift that a BG2 element has just
          // taken over can pass on to a BG3 element inside it.
          if (sa == 0 && sb != 0 && inside(*a, *b)) sa = sb;
        }
    }
  }
  // Conflicts: a shifted element over an unshifted one stays.
  for (int twice = 0; twice < 2; ++twice) {
    for (int pass = 0; pass < 2; ++pass) {
      Layer& la = pass == 0 ? bg2 : bg3;
      Layer& lb = pass == 0 ? bg3 : bg2;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
          Element* a = element_at(la, r, c);
          Element* b = element_at(lb, r, c);
          if (!a || !b) continue;
          // Sharing one cell is enough to cancel a shift. Cancelling can leave another overlapping
          // element on an unshifted one, hence the second round. The two axes are settled
          // independently.
          if (a->h != 0 && b->h == 0) a->h = 0;
          if (a->v != 0 && b->v == 0) a->v = 0;
        }
    }
  }
  if (unit_box && g_ws_panel_pin) {
    // The box is 80x56 pixels, so 160 is 240 - 80 and puts it against the right edge of the
    // widened view, with its lower edge on the bar's top. A two-row bar has its top at 144, giving
    // y = 88; without a bar it is 160 - 56 = 104.
    g_ws_pin_x = g_ws_left + g_ws_right + 160;
    g_ws_pin_y = g_ws_bar_top - 56 < 0 ? 0 : g_ws_bar_top - 56;
    const int r0 = g_ws_unit_box_y / 8, c0 = g_ws_unit_box_x / 8;
    for (Layer* l : {&bg2, &bg3}) for_elements_in(*l, r0, r0 + 6, c0, c0 + 9, [](Element& e) { e.h = 0; });
  }
}

// Gives all elements lying wholly in columns 23..29 and rows 0..8 a common shift, even those
// fix_up left at 0. The axes are chosen separately, and the last non-zero value found, BG2 before
// BG3, applies.
void top_right_group() {
  int h = 0, v = 0;
  auto in_group = [](const Element& e) { return e.c0 > 22 && e.c1 <= 29 && e.r0 >= 0 && e.r1 <= 8; };
  for (Layer& l : g_layers)
    for (int id = 1; id <= l.count; ++id) {
      const Element& e = l.elements[id];
      if (!in_group(e)) continue;
      if (e.h != 0) h = e.h;
      if (e.v != 0) v = e.v;
    }
  if (h == 0 && v == 0) return;
  for (Layer& l : g_layers)
    for (int id = 1; id <= l.count; ++id)
      if (in_group(l.elements[id])) {
        l.elements[id].h = h;
        l.elements[id].v = v;
      }
}

void write_tables() {
  for (int i = 0; i < 2; ++i) {
    Layer& l = g_layers[i];
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        g_ws_ui_occupied[i][r][c] = l.occupied[r][c];
        const Element* e = element_at(l, r, c);
        // The tables hold signed bytes, so margins must stay within -128..127 to arrive unchanged.
        g_ws_ui_hshift[i][r][c] = static_cast<int8_t>(e ? e->h : 0);
        g_ws_ui_vshift[i][r][c] = static_cast<int8_t>(e ? e->v : 0);
      }
  }
  g_ws_ui_shift_valid = true;
}

bool row_full(const Layer& l, int r) {
  for (int c = 0; c < kColumns; ++c)
    if (!l.occupied[r][c]) return false;
  return true;
}

// A row can be widened if at least one layer fills it and the layers' edge cells are plain:
// columns 0, 1 and 29 must hold the same map entry. A layer that is empty at column 0 is not
// tested.
bool row_passes(int r) {
  if (!row_full(g_layers[0], r) && !row_full(g_layers[1], r)) return false;
  for (int i = 0; i < 2; ++i) {
    const Layer& l = g_layers[i];
    if (i == 0 && g_ws_world_bg2) continue;  // BG2 is scenery, not UI
    if (!l.occupied[r][0] || l.uniform) continue;
    const uint16_t first = ws_map_entry(l.bgcnt, 0, r);
    if (ws_map_entry(l.bgcnt, 1, r) != first || ws_map_entry(l.bgcnt, 29, r) != first) return false;
  }
  return true;
}

void full_width_rows() {
  std::memset(g_ws_row_flag, 0, sizeof g_ws_row_flag);
  // The flags grow inward from the top and the bottom and stop at the first row that fails, so a
  // passing row in the middle, cut off from both edges, stays unflagged.
  for (int r = 0; r < kRows && row_passes(r); ++r) g_ws_row_flag[r] = 1;
  for (int r = kRows - 1; r >= 0 && row_passes(r); --r) g_ws_row_flag[r] = 1;
  g_ws_rows_any = false;
  for (int r = 0; r < kRows; ++r) {
    // The row's vertical shift comes from the element at column 0 of the layer that fills the row,
    // BG3 first. This needs the final shifts, so it must run after fix_up and top_right_group.
    Layer& from = row_full(g_layers[1], r) ? g_layers[1] : row_full(g_layers[0], r) ? g_layers[0] : g_layers[1];
    const Element* e = element_at(from, r, 0);
    g_ws_row_vshift[r] = e ? e->v : 0;
    if (g_ws_row_flag[r]) g_ws_rows_any = true;
  }
}

void dump() {
  const char* v = env_text("ZAN_WS_UI_DUMP");
  if (!v || !*v || *v == '0') return;
  // The variable's number selects the call to print: 3 prints on the third call made while it is
  // set, and no other.
  if (++g_dump_calls != std::atol(v)) return;
  for (int i = 0; i < 2; ++i) {
    const Layer& l = g_layers[i];
    std::fprintf(stderr, "[ui] BG%d  (extra %d/%d, side panel hw %d..%d shift %d)\n", i + 2, g_ws_left, g_ws_right,
                 g_ws_panel_x0, g_ws_panel_x1, g_ws_panel_shift);
    for (int r = 0; r < kRows; ++r) {
      char line[kColumns + 1];
      for (int c = 0; c < kColumns; ++c) {
        const Element* e = l.occupied[r][c] ? element_at(const_cast<Layer&>(l), r, c) : nullptr;
        if (!e) {
          line[c] = '.';
        } else if (e->v != 0) {
          // A vertical shift hides a horizontal one in the picture; '=' marks an element that
          // stays.
          line[c] = e->v < 0 ? '^' : 'v';
        } else {
          line[c] = e->h == 0 ? '=' : e->h < 0 ? '<' : '>';
        }
      }
      line[kColumns] = 0;
      std::fprintf(stderr, "  r%02d %s\n", r, line);
    }
  }
  std::fflush(stderr);
}

}  // namespace

// Returns 1 after a full analysis, 0 if the frame's views are absent or both layout switches are
// off. In the second case the shift tables keep old contents, and g_ws_ui_shift_valid stays false
// to say so. The previous uniform layer must be saved before the reset wipes it; BG3 takes
// precedence over BG2.
int ui_layout_analyse() {
  // 1. The uniform layer of the previous call, for the HUD glow.
  g_ws_uniform_prev = g_ws_uniform[1] ? 3 : g_ws_uniform[0] ? 2 : -1;
  if (g_ws_uniform_prev > 1) std::memcpy(g_ws_uniform_prev_rgb, g_ws_uniform_rgb[g_ws_uniform_prev - 2], 3);

  // 2. Reset.
  g_ws_ui_shift_valid = false;
  g_ws_panel_found = false;
  g_ws_bar_found = false;
  g_ws_rows_any = false;
  g_ws_uniform[0] = g_ws_uniform[1] = 0;
  g_ws_panel_x1 = -1;
  g_ws_panel_layer = -1;
  g_ws_panel_period = 0;
  g_ws_bar_shift = 0;
  // The screen's lower edge stands in for the bar's top when no bar is found; fix_up computes the
  // pin from it.
  g_ws_bar_top = 160;
  if (!g_ws_vram || !g_ws_io) return 0;
  if (!g_ws_hud_anchor && !g_ws_panel_pin) return 0;

  // 3-7. Grids, elements and their shifts, BG2 then BG3.
  for (int i = 0; i < 2; ++i) {
    Layer& l = g_layers[i];
    l.bgcnt = io16(i == 0 ? gba::kBg2cnt : gba::kBg3cnt);
    build_grid(l, i, i == 0 && g_ws_world_bg2);
    label_elements(l);
    shift_elements(l, i);
  }

  // 8. Status bar.
  const int bar_rows = find_bar(g_layers[1]);
  if (bar_rows) {
    g_ws_bar_found = true;
    g_ws_bar_top = (20 - bar_rows) * 8;
  }
  // 9. Unit box.
  const bool unit_box = find_unit_box(g_layers[0], g_layers[1]);
  // 10. Fix-ups.
  fix_up(bar_rows, unit_box);
  // 11. The group beside the terrain box moves as one.
  if (g_ws_hud_anchor && terrain_box_visible()) top_right_group();
  // 12, 13.
  write_tables();
  full_width_rows();
  // 14.
  dump();
  return 1;
}

// Restarts the dump count and makes the switch be read again; the working layers and the g_ws_
// results are left as they are.
void ui_layout_reset_for_tests() {
  g_dump_calls = 0;
  g_switches = Switches{};
}

}  // namespace zan
