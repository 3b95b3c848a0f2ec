// Card-branch cards of the cut-outs pass: bushes, pines and the other tree
// props (and every prop cell while spire props are off). A card takes the
// free pixels of a 32-column box, or of a pine's triangle, down to 16 rows
// under its ground row, standing at the cell's centre; pines settle what
// they share with earlier pines by their triangles, and a pine drawn half
// in BG0 gets that half too.
#include <algorithm>

#include "zan/layers/cutouts_detail.h"

namespace zan::cutouts_detail {

namespace {

// Fills a tree's card pixel by pixel, with this test bounding a pine to a triangle that widens
// downwards from its apex. The card's own pass comes first and records the pine's apex, so that
// later pines can settle shared pixels by both triangles and by which cell is nearer. A BG0 pass
// may then add a missing half, and a last pass fills the tip under the ground row.
bool inside(int column, int row, int apex_column, int apex_top, int slack) {
  return row >= apex_top && std::abs(2 * column + 1 - 2 * apex_column) <= (row - apex_top) + slack;
}

// The pine whose cut-out pixel this is, or -1.
int pine_of(size_t i) {
  // An apex column of INT_MIN means that no pine is recorded for the cell, so other cut-outs there
  // also give -1.
  if (g_layer_prop[i] != 0) return -1;
  const uint32_t o = g_layer_prop_id[i];
  if (o >= static_cast<uint32_t>(kSceneGridCells)) return -1;
  return g_pine_apex[o].column == INT_MIN ? -1 : static_cast<int>(o);
}
// Column plus row, which grows towards the viewer; index 0 gives -64.
int diagonal(int id) { return id % kSceneGrid - 32 + id / kSceneGrid - 32; }

}  // namespace

void pine_card(Run& r, int x, int z, int h, int code, int id) {
  const Switches& sw = r.sw;
  const int g = r.ground(x, z);
  if (h <= g) return;
  const size_t cell = static_cast<size_t>(id);
  const int sx = r.column_of(x, z);
  // The unclipped top is kept because the triangle hangs from it: clipping the apex at the screen
  // edge would narrow a pine that starts above the view.
  const int top = r.row_of(x, z, h), top0 = std::max(0, top);
  const int ground_row = r.row_of(x, z, g), bottom = ground_row + 16;
  const int32_t depth = 32 * (x + z) + 32, level = 16 * g;
  const int x0 = std::max(0, sx - 16), x1 = std::min(r.W, sx + 16);
  bool foot = false;
  if (!sw.bush_flat_card && (code == 30 || code == 31 || code == 41) && r.cards_ok) {
    // Set ahead of the drawn-record branch, whose return would otherwise skip it.
    g_cutout_cards[cell] = {sx, 32, 0, 0};
    foot = true;
  }
  if (const DrawnCutoutRecord* drawn = drawn_cutout_at(r.b.map_id, code, x, z)) {
    drawn_card(r, x, z, h, g, id, *drawn);
    return;
  }
  const bool pine = code == 41;
  const bool tie = pine && !sw.pine_later_takes;
  const bool triangle = pine && !sw.pine_spread;
  if (tie) g_pine_apex[cell] = {sx, top};
  const int dT = x + z;

  for (int row = top0; row < std::min(r.H, bottom); ++row) {
    for (int column = x0; column < x1; ++column) {
      const size_t i = r.at(column, row);
      if (!pixel_takes_prop(r.b, static_cast<uint32_t>(i)) || prop_pixel_hidden(r.b, static_cast<uint32_t>(i), depth, level))
        continue;
      // Ten rows under the apex, a slack of 3 allows |2d + 1| up to 13, which is 14 columns from
      // -7 to 6.
      const bool own = inside(column, row, sx, top, 3);
      if (triangle && !own) continue;
      if (tie) {
        const int o = pine_of(i);
        if (o >= 0 && o != id) {
          const PineApex& apex = g_pine_apex[static_cast<size_t>(o)];
          const bool theirs = inside(column, row, apex.column, apex.top, 3);
          const bool near_enough = diagonal(o) <= dT;
          // Inside its own triangle this pine yields only where the other's triangle also covers
          // the pixel and the other stands nearer. Outside it, the pixel must be free of the
          // other's triangle and the other no nearer.
          if (own ? (theirs && !near_enough) : (theirs || !near_enough)) continue;
        }
      }
      // Tested before the write, which would make the pixel look taken already.
      if (!triangle && g_layer_prop[i] == kLayerNoProp) g_spread_seeds.push_back(static_cast<uint32_t>(i));
      r.write(i, depth, level, static_cast<uint32_t>(id));
    }
  }

  const bool marks = layer_present(g_layer_cutout_mark, r.W, r.H);
  if (tie && r.cell_ok && marks && !sw.pine_no_bg0) {
    const int rows_end = std::min(r.H, ground_row + 8);
    int left = 0, right = 0;
    for (int row = top0; row < rows_end; ++row) {
      for (int column = x0; column < x1; ++column) {
        if (r.top(r.at(column, row)) != 1 || !inside(column, row, sx, top, 2)) continue;
        (column < sx ? left : right) += 1;
      }
    }
    int c0 = 0, c1 = 0;
    // A half counts as missing when the other has over four times its BG1 pixels: 60 against 14
    // qualifies, 60 against 15 does not, and then the column range stays empty.
    if (left > 4 * right) {
      c0 = std::max(x0, sx);
      c1 = x1;
    } else if (right > 4 * left) {
      c0 = x0;
      c1 = std::min(x1, sx);
    }
    for (int row = top0; row < rows_end; ++row) {
      for (int column = c0; column < c1; ++column) {
        const size_t i = r.at(column, row);
        if (r.top(i) != 0 || !inside(column, row, sx, top, 2)) continue;
        const int c = g_layer_cell[i];
        if (c >= 0 && diagonal(c) > dT) continue;
        const int o = pine_of(i);
        if (o >= 0 && o != id) {
          const PineApex& apex = g_pine_apex[static_cast<size_t>(o)];
          if (inside(column, row, apex.column, apex.top, 3) && diagonal(o) > dT) continue;
        }
        r.write(i, depth, level, static_cast<uint32_t>(id));
        r.mark(i);
      }
    }
  }

  if (foot && r.cell_ok && r.face_ok) {
    for (int row = std::max(0, ground_row + 8); row < std::min(r.H, bottom); ++row) {
      for (int column = x0; column < x1; ++column) {
        // The last 8 rows taper to a point, from all 32 columns down to 4 on the final row, and
        // take only top-face pixels of this very cell.
        if (std::abs(2 * (column - sx) + 1) >= 4 * (bottom - row)) continue;
        const size_t i = r.at(column, row);
        if (g_layer_cell[i] != id || g_layer_face[i] != 0) continue;
        const int t = r.top(i);
        if (t == 1 && pixel_takes_prop(r.b, static_cast<uint32_t>(i))) {
          r.write(i, depth, level, static_cast<uint32_t>(id));
        } else if (t == 0) {
          r.write(i, depth, level, static_cast<uint32_t>(id));
          r.mark(i);
        }
      }
    }
  }
}

}  // namespace zan::cutouts_detail
