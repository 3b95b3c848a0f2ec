/*
 * Turns tile-edit roofs and boxes into world rectangles, files them in a grid of 32-unit cells and
 * answers height queries at a point. Both index builders share one template that takes the four
 * edges as member pointers. An index holds positions in the list it was built from, so a changed
 * or reordered list needs a new build.
 */
#include "zan/layers/roof_heights.h"

#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/layers/shade.h"

namespace zan {

namespace {

constexpr int kGridCells = 96 * 96;

bool in_grid(int cx, int cz) { return cx >= -32 && cx <= 63 && cz >= -32 && cz <= 63; }
// Floors rather than truncates, so -1.0 falls in cell -1 and not in cell 0.
int cell_of(float v) { return static_cast<int>(std::floor(v / 32.0f)); }

// Counting sort of the entries into the cells their rectangles touch. The
// rectangle is floored without a margin, so one ending on a cell edge is
// listed in the next cell too; queries test the exact bounds.
template <typename Rect>
void build_index(const Rect* rects, size_t count, CellIndex& index, float Rect::* lx, float Rect::* hx,
                 float Rect::* lz, float Rect::* hz) {
  // Cleared before the early return, so a skipped build hides an earlier frame's vectors behind
  // null pointers.
  index.built = false;
  if (roof_no_index_switch() || count < 1 || count > 65534) return;
  index.starts.assign(kGridCells + 1, 0);
  auto visit = [&](size_t k, auto&& fn) {
    const Rect& r = rects[k];
    const int x0 = cell_of(r.*lx), x1 = cell_of(r.*hx), z0 = cell_of(r.*lz), z1 = cell_of(r.*hz);
    for (int cz = z0; cz <= z1; ++cz) {
      for (int cx = x0; cx <= x1; ++cx) {
        if (in_grid(cx, cz)) fn((cz + 32) * 96 + (cx + 32));
      }
    }
  };
  // Counts go one slot up, so the running sum leaves each cell's start in its own slot: counts 2,
  // 0, 1 become starts 0, 2, 2, 3.
  for (size_t k = 0; k < count; ++k) visit(k, [&](int cell) { ++index.starts[cell + 1]; });
  for (int k = 1; k <= kGridCells; ++k) index.starts[k] += index.starts[k - 1];
  index.ids.resize(index.starts[kGridCells]);
  // Filling advances this copy, which keeps the starts intact for queries.
  index.cursor.assign(index.starts.begin(), index.starts.end() - 1);
  for (size_t k = 0; k < count; ++k) {
    visit(k, [&](int cell) { index.ids[index.cursor[cell]++] = static_cast<uint16_t>(k); });
  }
  index.built = true;
}

}  // namespace

bool roof_no_index_switch() {
  static const bool on = env_switch("ZAN_ROOF_NO_INDEX", EnvSwitch::OnWhenSet);
  return on;
}

RoofRect make_roof_rect(const TileEditRoof& roof) {
  const float o = roof.open ? awning_overhang() : 0.0f;
  RoofRect r;
  r.xmin = 32.0f * roof.first_column + 4.0f * roof.shift_x - o;
  r.xmax = 32.0f * (roof.last_column + 1) + 4.0f * roof.shift_x + o;
  r.zmin = 32.0f * roof.first_row + 4.0f * roof.shift_z - o;
  r.zmax = 32.0f * (roof.last_row + 1) + 4.0f * roof.shift_z + o;
  r.cell_x0 = cell_of(r.xmin);
  // The last column is inclusive: columns 3 to 3 unshifted and closed span 96 to 128, and the 0.01
  // below keeps cell_x1 at 3 instead of 4.
  r.cell_x1 = cell_of(r.xmax - 0.01f);
  r.cell_z0 = cell_of(r.zmin);
  r.cell_z1 = cell_of(r.zmax - 0.01f);
  return r;
}

BoxRect make_box_rect(const TileEditBox& box) {
  BoxRect b;
  const float mx = 32.0f * box.column + 16.0f + 4.0f * box.shift_x;
  const float mz = 32.0f * box.row + 16.0f + 4.0f * box.shift_z;
  // Sizes count 4-unit steps about the cell's middle: column 2, size 8, no shift gives 64 to 96.
  b.x0 = mx - 2.0f * box.size_x;
  b.x1 = mx + 2.0f * box.size_x;
  b.z0 = mz - 2.0f * box.size_z;
  b.z1 = mz + 2.0f * box.size_z;
  b.top = 8.0f * box.top;
  // Never below the top; when equal, box_top_at returns the flat top and skips the gable slope.
  b.peak = 8.0f * (box.peak > box.top ? box.peak : box.top);
  b.along_x = box.axis_x ? 1 : 0;
  b.cell_x = box.column;
  b.cell_z = box.row;
  return b;
}

void build_roof_index(const RoofRect* rects, size_t count, CellIndex& index) {
  build_index(rects, count, index, &RoofRect::xmin, &RoofRect::xmax, &RoofRect::zmin, &RoofRect::zmax);
}

void build_box_index(const BoxRect* boxes, size_t count, CellIndex& index) {
  build_index(boxes, count, index, &BoxRect::x0, &BoxRect::x1, &BoxRect::z0, &BoxRect::z1);
}

bool roof_height_at(const RoofSet& set, float x, float z, float* height) {
  float h = 0.0f;
  bool found = set.box_height_at(x, z, &h, 0);
  auto try_box = [&](const BoxRect& b) {
    float v;
    if (!box_top_at(b, x, z, &v)) return;
    // The first hit counts even at a negative height; after that only a higher box replaces it.
    if (!found || v > h) {
      h = v;
      found = true;
    }
  };
  const int cx = cell_of(x), cz = cell_of(z);
  if (set.box_starts && in_grid(cx, cz)) {
    const int cell = (cz + 32) * 96 + (cx + 32);
    for (uint32_t i = set.box_starts[cell]; i < set.box_starts[cell + 1]; ++i) {
      if (set.box_ids[i] < set.box_count) try_box(set.boxes[set.box_ids[i]]);
    }
  } else {
    // Entries off the grid are not in the index, so a point out there must scan the whole list.
    for (size_t k = 0; k < set.box_count; ++k) try_box(set.boxes[k]);
  }
  if (found) *height = h;
  return found;
}

}  // namespace zan
