/*
 * Gathers the flame or smoke tiles of the captured map into cards, finds each card a depth, and
 * gives that depth to the frame pixels where the card shows. Tiles are claimed first, because the
 * depth search and the marking both look cards up by the numbers stored in the tile grid. A map
 * with the smoke setting uses the smoke shapes throughout, even if flames are set as well. Working
 * data is kept per thread, and results go out through the g_flame and g_layer globals and
 * flame_card_groups.
 */
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/props_and_walls.h"
#include "zan/release.h"
#include "zan/scene/cells.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

// A switch that is on whenever its variable exists (read again after a
// test resets the environment).
bool env_set(EnvOnce<bool>& once, const char* name) {
  return once.get([name] { return env_switch(name, EnvSwitch::OnWhenSet); });
}

// groups, refs and traced share one index, the card number, which is also what grid stores.
struct FlameScratch {
  std::vector<int32_t> grid;  // rows x 128 card numbers, -1 none
  std::vector<FlameGroup> groups;
  std::vector<std::array<int, 2>> refs;  // each card's reference point (X, Yr)
  std::vector<uint8_t> traced;
};
thread_local FlameScratch t_flames;

constexpr int kColumns = 128;

// Needs a tile number other than 0 in the low ten bits and 15 in the top four: 0xF001 passes,
// 0xF400 doesn't.
bool is_flame_tile(uint16_t entry) { return (entry & 0x3FF) != 0 && (entry >> 12) == 15; }

// The pixel's top layer code: the capture's layer map, else the code byte
// with a taken-over background looked through.
int top_code(const uint8_t* codes, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  const int c = codes[i];
  // For a low nibble of 0 to 3 whose mask bit is set, the high nibble is used instead: 0x12 gives
  // 1 if bit 2 is set, else 2.
  if ((c & 0x0C) == 0 && ((g_frame_capture.layer_mask >> (c & 15)) & 1) != 0) return c >> 4;
  return c & 15;
}

}  // namespace

// Refers to this thread's working list, which a later flame_cards call on the thread refills; copy
// it to keep it.
const std::vector<FlameGroup>& flame_card_groups() { return t_flames.groups; }

void flame_cards(const uint8_t* codes, int W, int H, int sx, int sy, int ox, int oy) {
  static EnvOnce<bool> off_once;
  const bool off = env_set(off_once, "ZAN_NO_FLAME_CARDS");
  static EnvOnce<bool> trace_once;
  const bool trace = env_set(trace_once, "ZAN_FLAME_TRACE");
  static EnvOnce<bool> no_smoke_once;
  const bool no_smoke = env_set(no_smoke_once, "ZAN_NO_SMOKE_CARDS");
  static EnvOnce<bool> native_only_once;
  const bool native_only = env_set(native_only_once, "ZAN_FLAME_NATIVE_ONLY");
  // Cleared ahead of the checks so that an early return leaves no marks or points from the frame
  // before.
  g_layer_flame.clear();
  g_flame_points.clear();
  const FrameCapture& capture = g_frame_capture;
  if (off || !capture.map_cells_ok || !capture.view_scroll_set || W <= 0 || H <= 0) return;
  const int map = scene_map_id();
  if (map < 0) return;
  const bool smoke = map_setting(MapSettingKey::smoke, static_cast<unsigned>(map));
  if (!smoke && !map_setting(MapSettingKey::flames, static_cast<unsigned>(map))) return;
  if (smoke && no_smoke) return;
  const uint8_t* ewram = scene_ewram();
  if (ewram == nullptr) return;

  const MapSourceCells& cells = capture.map_cells;
  const int rows = cells.rows < 0 ? 0 : (cells.rows > 256 ? 256 : cells.rows);
  const int cx = cells.origin[0], cy = cells.origin[1];
  const int dx = scroll_delta8(capture.view_scroll[0], cells.origin[2]);
  const int dy = scroll_delta8(capture.view_scroll[1], cells.origin[3]);
  if (dx > 16 || dx < -16 || dy > 16 || dy < -16) return;
  // Offsets from frame to map pixels: the tile under frame pixel (t, j) is column (V + t) / 8, row
  // (P + j) / 8, and 8 * r - P leads back to the frame.
  const int V = dx + cx - sx, P = dy + cy - sy;
  const int grid_x = ox + dx + cx - 16;
  // The card grid has to fall on whole tiles, or the parity below would mean nothing.
  if (grid_x % 8 != 0 || (oy + dy + cy + 16) % 8 != 0) return;
  const int parity = (grid_x / 8) & 1;

  FlameScratch& s = t_flames;
  s.grid.assign(static_cast<size_t>(rows) * kColumns, -1);
  s.groups.clear();
  auto flame_at = [&](int r, int c) { return is_flame_tile(cells.guest_bg1[r][c]); };
  auto owner = [&](int r, int c) -> int32_t& { return s.grid[static_cast<size_t>(r) * kColumns + c]; };

  std::vector<std::array<int, 2>>& refs = s.refs;
  refs.clear();
  // Goes from the bottom row up, so the first free tile met is on its card's lowest row and cards
  // need to grow upward only.
  for (int r = rows - 1; r >= 0; --r) {
    for (int c = 0; c < kColumns; ++c) {
      if (!flame_at(r, c) || owner(r, c) != -1) continue;
      const int32_t card = static_cast<int32_t>(s.groups.size());
      FlameGroup g{r, 0, 0, 0, 0, 0};
      int X = 0, Yr = 0;
      if (!smoke) {
        // The 4 x 4 window on the card grid's parity holding the most
        // free flame tiles.
        int best_m = 0, best = -1;
        // Each candidate contains the tile at c, so that tile is sure to be claimed. For c = 10
        // and even parity the starts are 8 and 10; on a tie the left one stays.
        for (int m = c - 3; m <= c; ++m) {
          if ((m & 1) != parity) continue;
          int count = 0;
          for (int rr = r - 3; rr <= r; ++rr)
            for (int cc = m; cc <= m + 3; ++cc)
              if (rr >= 0 && cc >= 0 && cc < kColumns && flame_at(rr, cc) && owner(rr, cc) == -1) ++count;
          if (count > best) {
            best = count;
            best_m = m;
          }
        }
        for (int rr = r - 3; rr <= r; ++rr)
          for (int cc = best_m; cc <= best_m + 3; ++cc)
            if (rr >= 0 && cc >= 0 && cc < kColumns && flame_at(rr, cc) && owner(rr, cc) == -1) owner(rr, cc) = card;
        g.col = best_m;
        g.top_row = r - 3;
        // The window's middle: start column 8 with V = 0 gives 80, halfway across pixels 64 to 95.
        X = 8 * (best_m + 2) - V;
        Yr = 8 * r - P;
      } else {
        // Two columns wide; column -1 (left of column 0) takes no part.
        int left = c - 1, right = c;
        // Pairs with a free flame tile on the right if there is one, else with the column on the
        // left, which is -1 when c is 0.
        if (c < kColumns - 1 && flame_at(r, c + 1) && owner(r, c + 1) == -1) left = c, right = c + 1;
        auto column_has = [&](int rr) { return (left >= 0 && flame_at(rr, left)) || flame_at(rr, right); };
        // The climb passes over tiles other cards own, but the loop after it claims free ones
        // only.
        int top = r;
        while (top - 1 >= 0 && column_has(top - 1)) --top;
        for (int rr = top; rr <= r; ++rr)
          for (int cc = left; cc <= right; ++cc)
            if (cc >= 0 && flame_at(rr, cc) && owner(rr, cc) == -1) owner(rr, cc) = card;
        g.col = left - 1;
        g.top_row = top;
        X = 8 * right - V;
        Yr = 8 * r - P + 8;
      }
      s.groups.push_back(g);
      refs.push_back({X, Yr});
    }
  }

  // Depth: the map cells on the card's frame column, far to near.
  const bool cells_known = layer_present(g_layer_cell, W, H);
  const bool surfaces_known = layer_present(g_layer_covered, W, H) && layer_present(g_layer_surface, W, H) &&
                              layer_present(g_layer_xz, W, H) && layer_present(g_layer_y, W, H);
  for (size_t k = 0; k < s.groups.size(); ++k) {
    FlameGroup& g = s.groups[k];
    const int X = refs[k][0], Yr = refs[k][1];
    // Frame row of the top of the card's lowest tile row. Flame cards note which map cell is seen
    // there, to choose between several matching cells below.
    const int row_px = 8 * g.row - P;
    int shown_cell = -1;
    if (!smoke && cells_known && X >= 0 && X < W && row_px >= 0 && row_px < H)
      shown_cell = g_layer_cell[static_cast<size_t>(row_px) * W + X];
    const int lead = X - ox - sx;
    const int d = lead / 16;
    if (!smoke || lead % 16 == 0) {
      // Here x + z = step - 1 and x - z = d: step 21 with d = 4 gives n = 24, n2 = 16, so cell
      // (12, 8). n and n2 differ by 2 * d, so testing one for evenness covers both.
      for (int step = 63; step >= 1; --step) {
        const int n = step - 1 + d, n2 = step - 1 - d;
        if (n < 0 || n > 63 || n2 < 0 || n2 > 63 || (n & 1) != 0) continue;
        const int x = n / 2, z = n2 / 2;
        const int h = ewram[map_cell_offset(rel::kMapCellHeightOffset, x, z)];
        if (oy + (step - h) * 8 + sy != Yr) continue;
        const bool shown = (z + 32) * kSceneGrid + x + 32 == shown_cell;
        // The first cell whose raised top lands on the card's row is kept. For flames a later
        // match replaces it only if it is the cell seen in the frame, which ends the search; smoke
        // stops at the first match.
        if (!g.has_depth || shown) {
          g.xz = 32 * step;
          g.height = 16 * h;
          g.has_depth = 1;
        }
        if (smoke || shown) break;
      }
    }
    // With no matching cell, the depth is taken from the surface already drawn at the card, on the
    // tile's last pixel row for smoke and its first for flames.
    if (!g.has_depth) {
      const int py = smoke ? row_px + 7 : row_px;
      if (X >= 0 && X < W && py >= 0 && py < H && surfaces_known) {
        const size_t i = static_cast<size_t>(py) * W + X;
        const bool cell_ok = smoke || (cells_known && g_layer_cell[i] >= 0);
        if (cell_ok && g_layer_covered[i] != 0 && g_layer_surface[i] != 0) {
          g.xz = g_layer_xz[i];
          g.height = g_layer_y[i];
          g.has_depth = 1;
        }
      }
    }
  }

  // Sized for all cards, with or without depth, so that these arrays keep the card numbering;
  // g_flame_points skips cards and doesn't.
  const size_t count = s.groups.size();
  g_flame_card_x.resize(count);
  g_flame_card_top.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const FlameGroup& g = s.groups[k];
    g_flame_card_x[k] = static_cast<float>(refs[k][0]);
    g_flame_card_top[k] = static_cast<float>(8 * g.top_row - P);
    if (!smoke && g.has_depth) {
      const float a = static_cast<float>(refs[k][0] - sx - ox);
      // Splits the sum xz back into x and z: xz 672 with a = 64 gives x 400 and z 272, the middle
      // of cell (12, 8) at 32 units a cell.
      g_flame_points.push_back({(static_cast<float>(g.xz) + 2.0f * a) * 0.5f, static_cast<float>(g.height),
                                (static_cast<float>(g.xz) - 2.0f * a) * 0.5f});
    }
  }
  if (count == 0) return;

  // Marking the cards' BG1 pixels as prop pixels.
  s.traced.assign(count, 0);
  // Native-only marking is held to the 240 x 160 area at (sx, sy), clipped to the frame.
  int row0 = 0, row1 = H, col0 = 0, col1 = W;
  if (native_only) {
    row0 = sy < 0 ? 0 : sy;
    row1 = sy + 160 < H ? sy + 160 : H;
    col0 = sx < 0 ? 0 : sx;
    col1 = sx + 240 < W ? sx + 240 : W;
  }
  const bool write = layer_present(g_layer_xz, W, H) && layer_present(g_layer_y, W, H) &&
                     layer_present(g_layer_surface, W, H) && layer_present(g_layer_prop, W, H);
  const bool write_id = layer_present(g_layer_prop_id, W, H);
  for (int j = row0; j < row1; ++j) {
    // The sign is tested before dividing, since -3 / 8 is 0 in C++ and would pass for row 0.
    if (P + j < 0 || (P + j) / 8 >= rows) continue;
    const int cell_row = (P + j) / 8;
    for (int t = col0; t < col1; ++t) {
      if (V + t < 0 || V + t > 1023) continue;
      const size_t i = static_cast<size_t>(j) * W + t;
      // Pixels where something else is on top keep their own depth.
      if (top_code(codes, i) != 1) continue;
      const int32_t card = owner(cell_row, (V + t) / 8);
      if (card < 0) continue;
      const FlameGroup& g = s.groups[static_cast<size_t>(card)];
      if (trace && !s.traced[static_cast<size_t>(card)]) {
        s.traced[static_cast<size_t>(card)] = 1;
        std::fprintf(stderr, "flame block r%d c%d (%d px tall at %d,%d): %s xz %d y %d\n", g.row, g.col, 32,
                     refs[static_cast<size_t>(card)][0], 8 * g.row - P + 8, g.has_depth ? "cell" : "NO CELL", g.xz,
                     g.height);
      }
      // A card without depth is still traced above, but its pixels stay as they were.
      if (!g.has_depth || !write) continue;
      // Allocated at the first pixel written, so an empty layer means nothing was marked in this
      // frame.
      if (g_layer_flame.empty()) g_layer_flame.assign(static_cast<size_t>(W) * H, 0);
      g_layer_flame[i] = smoke ? 2 : 1;
      g_layer_xz[i] = g.xz;
      g_layer_y[i] = g.height;
      g_layer_surface[i] = 2;
      g_layer_prop[i] = 0;
      // Counts down from 0xFFFFFFFE for card 0, which leaves 0xFFFFFFFF unused by cards.
      if (write_id) g_layer_prop_id[i] = static_cast<uint32_t>(-2 - card);
    }
  }
}

}  // namespace zan
