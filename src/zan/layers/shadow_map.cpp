/*
 * Computes, for a window of pixels over a 96 x 96 cell grid, the height up to which each pixel is
 * shaded, by marching from it along a direction and keeping the largest surface height minus slope
 * times distance. build_map first lists the cells a march meets from each of the 64 pixel
 * positions inside a cell, then sorts a roof set's entries per cell when it has one, then marches
 * every row. If softness is positive, further passes grow the shade boundaries into a soft zone.
 * The passes share one Build, and each reads what earlier ones wrote, partly from neighbouring
 * rows, so a pass has to be complete before the next starts. The scratch belongs to the thread
 * that calls the build, and pool workers reach it only through Build.
 */
#include "zan/layers/shadow_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/env.h"
#include "zan/layers/roof_heights.h"
#include "zan/layers/shade.h"
#include "zan/scene/roof_set.h"
#include "zan/scene/row_pool.h"

namespace zan {

namespace {

// Marks a pixel with no value. Stored results are kept at -32000 or above, so a real height never
// equals it.
constexpr int16_t kNone = -32768;

// The roofs and boxes that can stand over each cell of the 96 x 96 grid, in
// list order as the cell indexes give them: closed roofs, then boxes, then
// awnings, from ids[first]; and the highest the closed roofs and boxes can
// reach there (infinite where no bound is sure). A march sample asks only
// its cell's entries, and none where the bound cannot beat its best.
struct RoofCell {
  uint32_t first = 0;
  uint16_t roofs = 0, boxes = 0, opens = 0;
  float bound = 0.0f;
};

struct RoofCells {
  std::vector<RoofCell> cells;  // 96 x 96
  std::vector<uint16_t> ids;
  // Next free slot in ids for the cell's closed roofs, boxes and awnings, in that order.
  std::vector<uint32_t> cursor;  // scratch, 3 per cell
};

// State shared by all passes of one build. It owns none of the arrays it points to, so the input,
// output, roof set and scratch must outlive it.
struct Build {
  const ShadowMapIn* in;
  SolidHeightQuery solid;
  OpenHeightQuery open;
  // set, cells and ids are filled together or all left null; null cells send the march to the
  // solid and open callbacks.
  const RoofSet* set = nullptr;
  const RoofCell* cells = nullptr;
  const uint16_t* ids = nullptr;
  ShadowMapOut* out;
  // 64 lists, indexed by 8 * (pixel row in its cell) + (pixel column in its cell).
  const std::vector<MarchStep>* lists;
  // When set, no march step counts as past the awnings, so a march is not cut short by its best
  // height and runs on to the edge of the cell range.
  bool open_whole;
  // Soft-zone scratch, n elements each.
  int16_t* cellh;
  uint8_t* shaded;
  uint8_t* edge;
  uint8_t* edge2;
  uint8_t* near_edge;
  // Largest reach of any pixel, merged from the workers in pass a and read afterwards to choose
  // the radius.
  std::atomic<int32_t> longest{0};
  int radius = 1;
};

// Whether cell (cx, cz) lies beyond every awning along the march, so that
// nothing further along can put an awning between the pixel and the sun.
bool past_awnings(const ShadowMapIn& in, int cx, int cz) {
  bool past_x, past_z;
  // Moving along +x, cx can only grow, so once it exceeds open_x1 it never comes back. With no
  // movement on an axis the cell stays put, so lying outside on either side is final.
  if (in.dir_x > 0.0f) past_x = cx > in.open_x1;
  else if (in.dir_x < 0.0f) past_x = cx < in.open_x0;
  else past_x = cx < in.open_x0 || cx > in.open_x1;
  if (in.dir_z > 0.0f) past_z = cz > in.open_z1;
  else if (in.dir_z < 0.0f) past_z = cz < in.open_z0;
  else past_z = cz < in.open_z0 || cz > in.open_z1;
  // One axis is enough, because an awning cell has to be in range on both.
  return past_x || past_z;
}

// Rounds to nearest, halves away from zero, and clamps so that an extreme height saturates instead
// of wrapping.
int16_t to_int16(float v) {
  const long r = std::lround(v);
  return static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
}

constexpr int kGrid = 96 * 96;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Floors rather than truncates, so -1.0 falls in cell -1 and not in cell 0.
int cell_of(float v) { return static_cast<int>(std::floor(v / 32.0f)); }

// The highest a closed roof can reach at a point inside its rectangle, with
// room for rounding; infinite where its sizes leave the rounding unsure.
float roof_bound(const TileEditRoof& roof, const RoofRect& rect) {
  // Eave and ridge are stored in steps of 8 world units. An eave of 10 and a ridge of 20 give 80
  // and 160, and a bound of 160 + 0.8 + 1 = 161.8.
  const float eave = static_cast<float>(roof.eave) * 8.0f, ridge = static_cast<float>(roof.ridge) * 8.0f;
  const float w = rect.xmax - rect.xmin, d = rect.zmax - rect.zmin;
  const float along = roof.axis_x ? d : w;
  const bool sure = std::abs(roof.eave) <= 65536 && std::abs(roof.ridge) <= 65536 && std::fabs(rect.xmin) <= 4096.0f && std::fabs(rect.xmax) <= 4096.0f &&
                    std::fabs(rect.zmin) <= 4096.0f && std::fabs(rect.zmax) <= 4096.0f && w >= 1.0f && d >= 1.0f &&
                    along >= static_cast<float>(std::max(roof.gables, 1));
  // Infinity never rules a cell out, so such a roof costs a full query but cannot be skipped
  // wrongly.
  if (!sure) return kInf;
  return std::max(eave, ridge) + 0.01f * std::fabs(ridge - eave) + 1.0f;
}

// Lists the set's roofs and boxes per cell (a counting sort in list order).
// False when there are more than the 16-bit ids hold.
bool build_roof_cells(const RoofSet& set, RoofCells& t) {
  if (set.roof_count > 65534 || set.box_count > 65534) return false;
  // Starting from minus infinity lets the first roof or box set the bound, even a negative one.
  t.cells.assign(kGrid, RoofCell{0, 0, 0, 0, -kInf});
  // Calls fn for each grid cell a rectangle touches, clipped to cells -32 to 63. The upper edge is
  // inclusive, so a rectangle from x = 10 to 32 is also listed in cell 1; the exact tests in
  // cell_solid and cell_open sort that out. Counting and filling must visit the same cells, or the
  // fill would run past a cell's slots.
  auto visit = [](float lx, float hx, float lz, float hz, auto&& fn) {
    const int x0 = std::max(cell_of(lx), -32), x1 = std::min(cell_of(hx), 63);
    const int z0 = std::max(cell_of(lz), -32), z1 = std::min(cell_of(hz), 63);
    for (int cz = z0; cz <= z1; ++cz)
      for (int cx = x0; cx <= x1; ++cx) fn((cz + 32) * 96 + (cx + 32));
  };
  // Stops at 65535 instead of wrapping, so that value can stand for overflow in the check below.
  auto count = [](uint16_t& n) {
    if (n < 65535) ++n;
  };
  for (size_t k = 0; k < set.roof_count; ++k) {
    const RoofRect& r = set.roof_rects[k];
    const bool open = set.roofs[k].open;
    // An awning leaves the bound alone, because the march keeps awnings apart from the solid
    // height.
    const float bound = open ? 0.0f : roof_bound(set.roofs[k], r);
    visit(r.xmin, r.xmax, r.zmin, r.zmax, [&](int cell) {
      RoofCell& e = t.cells[cell];
      if (open) {
        count(e.opens);
      } else {
        count(e.roofs);
        e.bound = std::max(e.bound, bound);
      }
    });
  }
  for (size_t k = 0; k < set.box_count; ++k) {
    const BoxRect& b = set.boxes[k];
    visit(b.x0, b.x1, b.z0, b.z1, [&](int cell) {
      RoofCell& e = t.cells[cell];
      count(e.boxes);
      e.bound = std::max(e.bound, std::max(b.top, b.peak));
    });
  }
  // Turns the counts into offsets. With first = 10, two roofs, one box and three awnings, the
  // roofs take 10 and 11, the box 12, the awnings 13 to 15, and the next cell starts at 16.
  uint32_t total = 0;
  t.cursor.resize(3 * kGrid);
  for (int k = 0; k < kGrid; ++k) {
    RoofCell& e = t.cells[k];
    if (e.roofs == 65535 || e.boxes == 65535 || e.opens == 65535) return false;
    e.first = total;
    t.cursor[3 * k] = total;
    t.cursor[3 * k + 1] = total + e.roofs;
    t.cursor[3 * k + 2] = total + e.roofs + e.boxes;
    total += static_cast<uint32_t>(e.roofs) + e.boxes + e.opens;
  }
  t.ids.resize(total);
  // Filling in ascending k keeps list order inside each cell, which cell_solid and cell_open rely
  // on when they stop at the first roof that holds the point.
  for (size_t k = 0; k < set.roof_count; ++k) {
    const RoofRect& r = set.roof_rects[k];
    const int slot = set.roofs[k].open ? 2 : 0;
    visit(r.xmin, r.xmax, r.zmin, r.zmax,
          [&](int cell) { t.ids[t.cursor[3 * cell + slot]++] = static_cast<uint16_t>(k); });
  }
  for (size_t k = 0; k < set.box_count; ++k) {
    const BoxRect& b = set.boxes[k];
    visit(b.x0, b.x1, b.z0, b.z1, [&](int cell) { t.ids[t.cursor[3 * cell + 1]++] = static_cast<uint16_t>(k); });
  }
  return true;
}

// The cell of a world point as the roof and box queries find it, or -1
// outside the grid.
int grid_cell(float x, float z) {
  const float cx = std::floor(x / 32.0f), cz = std::floor(z / 32.0f);
  // Tested as floats and negated, so a NaN or a huge coordinate gives -1 before any cast to int.
  if (!(cx >= -32.0f && cx <= 63.0f && cz >= -32.0f && cz <= 63.0f)) return -1;
  return (static_cast<int>(cz) + 32) * 96 + (static_cast<int>(cx) + 32);
}

// The solid query answered from a cell's entries (as roof_height_at).
bool cell_solid(const RoofSet& set, const RoofCell& e, const uint16_t* ids, float x, float z, float* height) {
  float h = 0.0f;
  bool found = false;
  const uint16_t* id = ids + e.first;
  // The first roof holding the point wins, even if a later one is higher. Rectangles include their
  // low edge and exclude the high one, so roofs that share an edge do not both match there.
  for (const uint16_t* end = id + e.roofs; id < end; ++id) {
    const RoofRect& rect = set.roof_rects[*id];
    if (rect.xmin <= x && x < rect.xmax && rect.zmin <= z && z < rect.zmax) {
      h = roof_surface(set.roofs[*id], rect, x, z);
      found = true;
      break;
    }
  }
  id = ids + e.first + e.roofs;
  for (const uint16_t* end = id + e.boxes; id < end; ++id) {
    float v;
    // Unlike roofs, all the boxes are tried, and one replaces the height found so far only if it
    // is strictly higher.
    if (box_top_at(set.boxes[*id], x, z, &v) && (!found || v > h)) {
      h = v;
      found = true;
    }
  }
  if (found) *height = h;
  return found;
}

// The awning query answered from a cell's entries (as box_height_at, open).
bool cell_open(const RoofSet& set, const RoofCell& e, const uint16_t* ids, float x, float z, float* height) {
  const uint16_t* id = ids + e.first + e.roofs + e.boxes;
  for (const uint16_t* end = id + e.opens; id < end; ++id) {
    const RoofRect& rect = set.roof_rects[*id];
    if (rect.xmin <= x && x < rect.xmax && rect.zmin <= z && z < rect.zmax) {
      *height = roof_surface(set.roofs[*id], rect, x, z);
      return true;
    }
  }
  return false;
}

// Marches one pixel and stores its shade height, the distance of the sample that set it, and the
// band covered by awnings. kCells picks the per-cell lists over the callbacks at compile time,
// which keeps that test out of the sample loop.
template <bool kCells>
void march_pixel(const Build& b, int c, int r) {
  const ShadowMapIn& in = *b.in;
  // Grid pixel indexes; they must not be negative, since the division and remainder below would
  // then pick a wrong cell or list.
  const int i = in.origin_x + c, k = in.origin_z + r;
  // Centre of the pixel in world units: 4 per pixel, with the grid starting at -1024. Pixel 0 lies
  // at -1022, in cell -32.
  const float X = 4.0f * (static_cast<float>(i) + 0.5f) - 1024.0f;
  const float Z = 4.0f * (static_cast<float>(k) + 0.5f) - 1024.0f;
  const int ox = i / 8 - 32, oz = k / 8 - 32;
  const std::vector<MarchStep>& list = b.lists[8 * (k % 8) + (i % 8)];
  const float top = 16.0f * static_cast<float>(in.max_height);
  float best = -1e9f, at = 0.0f, lo = 1e9f, hi = -1e9f;
  for (size_t s = 0; s < list.size(); ++s) {
    const float t = list[s].t;
    const int cx = ox + list[s].dx, cz = oz + list[s].dz;
    // Without awnings the march may stop as soon as its best is unbeatable. With them it must
    // first pass the last one, as a later awning can still widen the band.
    const bool past = !in.any_open ? true : (b.open_whole ? false : past_awnings(in, cx, cz));
    // Nothing further on can beat best, provided the slope is not negative and max_height, in
    // steps of 16 units, also covers the roofs and boxes.
    if (past && best >= top - in.slope * t) break;
    // This also guards the array lookups below, so the cell range itself has to stay within -32 to
    // 63.
    if (cx < in.cell_x0 || cx > in.cell_x1 || cz < in.cell_z0 || cz > in.cell_z1) break;
    const int cell = (cz + 32) * 96 + (cx + 32);
    const int32_t g = in.heights[cell];
    const float G = 16.0f * static_cast<float>(g);
    // Only cells with cover 1 are sampled for roofs, boxes and awnings, every 2 units. Elsewhere
    // the ground is flat and the drop grows with distance, so the sample at entry is the highest:
    // ground 160 at slope 0.5 gives 150 at t = 20 and 149 at t = 22.
    if (in.cover && in.cover[cell] == 1) {
      // Samples run from this step's t up to, but not including, the next step's. The last step
      // has no successor and gets a single sample.
      const float tn = s + 1 < list.size() ? list[s + 1].t : t + 2.0f;
      for (float tt = t;; tt += 2.0f) {
        if (past && !(best < top - in.slope * tt)) break;
        const float px = X + in.dir_x * tt, pz = Z + in.dir_z * tt;
        if constexpr (kCells) {
          const float drop = in.slope * tt;
          // Looked up again from the world point, because rounding can place it in a neighbour of
          // the step's cell. Outside the grid e is null and the set's full queries answer instead.
          const int at_cell = grid_cell(px, pz);
          const RoofCell* e = at_cell >= 0 ? &b.cells[at_cell] : nullptr;
          // Awnings never touch best; they only widen the band from lo to hi.
          float a = 0.0f;
          if (in.any_open && (e ? e->opens != 0 && cell_open(*b.set, *e, b.ids, px, pz, &a)
                                : b.set->box_height_at(px, pz, &a, 1))) {
            const float v = a - drop;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
          // Heights can only fall by the drop, so a cell whose highest
          // roof or box cannot beat the best leaves it as it is.
          float h = 0.0f, v;
          // With no roof or box in the cell only the ground counts, and a negative ground height
          // means there is none.
          if (e && e->roofs + e->boxes == 0) v = g >= 0 ? G - drop : -1e9f;
          else if (e && !(e->bound - drop > best) && !(g >= 0 && G - drop > best)) v = best;
          else if (e ? cell_solid(*b.set, *e, b.ids, px, pz, &h) : roof_height_at(*b.set, px, pz, &h)) v = h - drop;
          else if (g >= 0) v = G - drop;
          else v = -1e9f;
          if (v > best) {
            best = v;
            at = tt;
          }
        } else {
          float a = 0.0f;
          if (in.any_open && b.open.fn(b.open.context, px, pz, &a, 1)) {
            const float v = a - in.slope * tt;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
          float h = 0.0f, v;
          if (b.solid.fn(b.solid.context, px, pz, &h)) v = h - in.slope * tt;
          else if (g >= 0) v = G - in.slope * tt;
          else v = -1e9f;
          if (v > best) {
            best = v;
            at = tt;
          }
        }
        if (tt + 2.0f >= tn) break;
      }
    } else if (g >= 0) {
      const float v = G - in.slope * t;
      if (v > best) {
        best = v;
        at = t;
      }
    }
  }
  const size_t p = static_cast<size_t>(r) * in.cols + c;
  // If nothing was met, best is still -1e9 and the pixel keeps kNone with a reach of 0.
  if (best > -32000.0f) {
    b.out->height[p] = to_int16(best);
    b.out->reach[p] = static_cast<uint16_t>(std::min(at, 65535.0f));
  }
  if (hi > -32000.0f) {
    // The floor is rounded down so the band does not lose its lower edge: lo = 12.7 and hi = 40.6
    // are stored as 12 and 41. Holding it at -32000 keeps it apart from kNone.
    b.out->band_floor[p] = to_int16(std::max(std::floor(lo), -32000.0f));
    b.out->band_top[p] = to_int16(hi);
  }
}

void march_rows(const Build& b, int first, int end) {
  for (int r = first; r < end; ++r) {
    if (b.cells) {
      for (int c = 0; c < b.in->cols; ++c) march_pixel<true>(b, c, r);
    } else {
      for (int c = 0; c < b.in->cols; ++c) march_pixel<false>(b, c, r);
    }
  }
}

// Soft-zone pass a: cell height and shade per pixel, and the longest reach.
void cells_rows(Build& b, int first, int end) {
  const ShadowMapIn& in = *b.in;
  int32_t longest = 0;
  for (int r = first; r < end; ++r) {
    const int kk = (in.origin_z + r) / 8;
    for (int c = 0; c < in.cols; ++c) {
      const size_t p = static_cast<size_t>(r) * in.cols + c;
      const int i = in.origin_x + c;
      int16_t h = -1;
      uint8_t s = 0;
      // Pixels past the grid's far edges, 96 * 8 = 768, get cell height -1, which edge_rows never
      // treats as a boundary.
      if (i < 768 && kk <= 95) {
        const int32_t g = in.heights[kk * 96 + i / 8];
        h = static_cast<int16_t>(g < 0 ? -1 : g);
        // Heights are whole numbers, so the 0.5 margin asks for at least one unit above the
        // ground: for g = 3 the ground is 48, so 48 is lit and 49 is shaded.
        s = g >= 0 && static_cast<float>(b.out->height[p]) > 16.0f * static_cast<float>(g) + 0.5f ? 1 : 0;
      }
      b.cellh[p] = h;
      b.shaded[p] = s;
      longest = std::max<int32_t>(longest, b.out->reach[p]);
    }
  }
  int32_t seen = b.longest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once this chunk's value is stored or another
  // worker has stored one at least as large.
  while (longest > seen && !b.longest.compare_exchange_weak(seen, longest, std::memory_order_relaxed)) {
  }
}

// Pass b: a shade boundary inside one flat patch (cell walls do not count).
void edge_rows(Build& b, int first, int end) {
  const int cols = b.in->cols, rows = b.in->rows;
  for (int r = first; r < end; ++r) {
    for (int c = 0; c < cols; ++c) {
      const size_t p = static_cast<size_t>(r) * cols + c;
      uint8_t e = 0;
      if (b.cellh[p] >= 0) {
        // Looks only right and down, so each boundary is found once, from its left or upper pixel;
        // pass c adds the other side.
        if (c + 1 < cols && b.cellh[p + 1] == b.cellh[p] && b.shaded[p + 1] != b.shaded[p]) e = 1;
        if (r + 1 < rows && b.cellh[p + cols] == b.cellh[p] && b.shaded[p + cols] != b.shaded[p]) e = 1;
      }
      b.edge[p] = e;
    }
  }
}

// Pass c: mark both sides of each boundary.
void edge2_rows(Build& b, int first, int end) {
  const int cols = b.in->cols;
  for (int r = first; r < end; ++r) {
    for (int c = 0; c < cols; ++c) {
      const size_t p = static_cast<size_t>(r) * cols + c;
      // Written to a second array so that fresh marks do not spread further: an edge at column 4
      // alone marks columns 4 and 5. It reads the row above, which may belong to another worker's
      // chunk in pass b.
      b.edge2[p] = b.edge[p] || (c > 0 && b.edge[p - 1]) || (r > 0 && b.edge[p - cols]) ? 1 : 0;
    }
  }
}

// Pass e: within R columns of an edge pixel in the same row.
void near_rows(Build& b, int first, int end) {
  const int cols = b.in->cols, R = b.radius;
  for (int r = first; r < end; ++r) {
    const size_t row = static_cast<size_t>(r) * cols;
    // Far enough outside any row that no pixel counts as near before the first edge is met.
    int last = -1000000;
    for (int c = 0; c < cols; ++c) {
      if (b.edge2[row + c]) last = c;
      // This sweep covers the edge and R columns after it, the one below R columns before it. With
      // R = 3 and an edge at column 10 they mark 10 to 13 and 7 to 10.
      b.near_edge[row + c] = c - last <= R ? 1 : 0;
    }
    int next = 1000000;
    for (int c = cols - 1; c >= 0; --c) {
      if (b.edge2[row + c]) next = c;
      if (next - c <= R) b.near_edge[row + c] = 1;
    }
  }
}

// Pass f: within R rows of a near pixel in the same column.
void zone_columns(Build& b, int first, int end) {
  const int cols = b.in->cols, rows = b.in->rows, R = b.radius;
  uint8_t* zone = b.out->soft_zone.data();
  for (int c = first; c < end; ++c) {
    int last = -1000000;
    for (int r = 0; r < rows; ++r) {
      const size_t p = static_cast<size_t>(r) * cols + c;
      if (b.near_edge[p]) last = r;
      // Working on the row-widened marks makes the zone a square of 2R + 1 pixels around each edge
      // pixel. Chunks are columns here, so no two workers write the same byte.
      zone[p] = r - last <= R ? 1 : 0;
    }
    int next = 1000000;
    for (int r = rows - 1; r >= 0; --r) {
      const size_t p = static_cast<size_t>(r) * cols + c;
      if (b.near_edge[p]) next = r;
      if (next - r <= R) zone[p] = 1;
    }
  }
}

// Runs one pass over count rows or columns, in a single call when serial and in pool chunks
// otherwise. A pass must therefore give the same result however its range is split.
template <void (*Pass)(Build&, int, int)>
void run_pass(Build& b, int count, int chunk, bool serial) {
  if (serial) {
    Pass(b, 0, count);
    return;
  }
  Build* ctx = &b;
  row_pool_for(count, chunk, [ctx](int, int first, int end) { Pass(*ctx, first, end); });
}

void march_rows_pass(Build& b, int first, int end) { march_rows(b, first, end); }

}  // namespace

bool shadow_open_whole_switch() {
  // The environment is read once, on the first call; later changes to the variable have no effect.
  static const bool on = env_switch("ZAN_SHADOW_OPEN_WHOLE", EnvSwitch::OnWhenSet);
  return on;
}

bool shadow_edge_serial_switch() {
  static const bool on = env_switch("ZAN_SHADOW_EDGE_SERIAL", EnvSwitch::OnWhenSet);
  return on;
}

namespace shadow_map_detail {

// Lists, for each pixel position in a cell, the cells a march enters, as offsets from the pixel's
// own cell with the t of the first sample inside. Along +x, position 0 starts 2 units into its
// cell, so it gives offset 0 at t = 2 and offset 1 at t = 30.
void march_lists(float dir_x, float dir_z, int span_x, int span_z, std::vector<MarchStep> (&lists)[64]) {
  // A direction of no length would never leave the span; stop it after the
  // distance any unit direction needs to cross the whole grid.
  const float limit = 32.0f * static_cast<float>(std::max(span_x, span_z) + 2) * 2.0f + 64.0f;
  for (int pz = 0; pz < 8; ++pz) {
    for (int px = 0; px < 8; ++px) {
      std::vector<MarchStep>& list = lists[8 * pz + px];
      list.clear();
      // Along a straight march each cell coordinate only rises or only
      // falls, and the march ends one cell past the span: room for every
      // cell it can meet, so that no sun's list grows again.
      list.reserve(static_cast<size_t>(std::max(span_x, 0) + std::max(span_z, 0)) + 8);
      for (float t = 2.0f;; t += 2.0f) {
        const int cx = static_cast<int>(std::floor((dir_x * t + 4.0f * (px + 0.5f)) / 32.0f));
        const int cz = static_cast<int>(std::floor((dir_z * t + 4.0f * (pz + 0.5f)) / 32.0f));
        if (list.empty() || list.back().dx != cx || list.back().dz != cz) list.push_back({cx, cz, t});
        // Checked after the push, so the cell just past the span is listed too.
        if (std::abs(cx) > span_x || std::abs(cz) > span_z || t > limit) break;
      }
    }
  }
}

// Turns the longest reach into a radius in pixels, 8 to every 32 units, plus one to spare. A reach
// of 100 at softness 0.1 gives 10 units, 2.5 pixels, rounded up to 3, so 4. The cap of 16 units
// keeps the radius at 5 or less.
int soft_radius(int longest_reach, float softness) {
  const float l = std::min(static_cast<float>(longest_reach) * softness, 16.0f);
  return static_cast<int>(std::ceil(l * 8.0f / 32.0f)) + 1;
}

}  // namespace shadow_map_detail

// The query holds only a pointer to the set, so the set must outlive it and stay in place.
SolidHeightQuery solid_query_of(const RoofSet& set) {
  return {[](const void* context, float x, float z, float* height) {
            return roof_height_at(*static_cast<const RoofSet*>(context), x, z, height);
          },
          &set};
}

OpenHeightQuery open_query_of(const RoofSet& set) {
  return {[](const void* context, float x, float z, float* height, uint8_t open) {
            return static_cast<const RoofSet*>(context)->box_height_at(x, z, height, open);
          },
          &set};
}

namespace {

// Per-thread scratch of the builds, kept at its largest size across builds.
struct BuildScratch {
  std::vector<MarchStep> lists[64];
  std::vector<int16_t> cellh;
  std::vector<uint8_t> flags;
  RoofCells cells;
};
BuildScratch& build_scratch() {
  thread_local BuildScratch scratch;
  return scratch;
}

void build_map(const ShadowMapIn& in, SolidHeightQuery solid, OpenHeightQuery open, const RoofSet* set,
               ShadowMapOut& out) {
  const size_t n = static_cast<size_t>(std::max(in.cols, 0)) * static_cast<size_t>(std::max(in.rows, 0));
  // Outputs are reset before the early return, so an empty window or missing heights still leave
  // them consistent. The band arrays stay empty without awnings.
  out.height.assign(n, kNone);
  out.reach.assign(n, 0);
  out.band_floor.clear();
  out.band_top.clear();
  if (in.any_open) {
    out.band_floor.assign(n, kNone);
    out.band_top.assign(n, kNone);
  }
  out.soft_zone.clear();
  if (n == 0 || !in.heights) return;

  BuildScratch& scratch = build_scratch();
  std::vector<MarchStep> (&lists)[64] = scratch.lists;
  std::vector<int16_t>& cellh = scratch.cellh;
  std::vector<uint8_t>& flags = scratch.flags;
  shadow_map_detail::march_lists(in.dir_x, in.dir_z, in.cell_x1 - in.cell_x0, in.cell_z1 - in.cell_z0, lists);

  Build b;
  b.in = &in;
  b.solid = solid;
  b.open = open;
  b.out = &out;
  if (set) {
    RoofCells& cells = scratch.cells;
    // If the lists cannot be built, b.cells stays null and the march uses the set's point queries.
    if (build_roof_cells(*set, cells)) {
      b.set = set;
      b.cells = cells.cells.data();
      b.ids = cells.ids.data();
    }
  }
  b.lists = lists;
  b.open_whole = shadow_open_whole_switch();

  if (in.use_pool) run_pass<march_rows_pass>(b, in.rows, 8, false);
  else march_rows(b, 0, in.rows);

  const float softness = terrain_soft();
  // Softness that is zero, negative or NaN leaves soft_zone empty, not filled with zeros.
  if (!(softness > 0.0f)) return;
  // The scratch only grows and is not cleared; old contents do no harm because each pass writes
  // its whole array before a later one reads it.
  if (cellh.size() < n) cellh.resize(n);
  if (flags.size() < 4 * n) flags.resize(4 * n);
  b.cellh = cellh.data();
  b.shaded = flags.data();
  b.edge = flags.data() + n;
  b.edge2 = flags.data() + 2 * n;
  b.near_edge = flags.data() + 3 * n;
  const bool serial = shadow_edge_serial_switch() || !in.use_pool;
  run_pass<cells_rows>(b, in.rows, 32, serial);
  run_pass<edge_rows>(b, in.rows, 32, serial);
  run_pass<edge2_rows>(b, in.rows, 32, serial);
  // Has to come after cells_rows, which gathers longest, and before near_rows, which uses the
  // radius.
  b.radius = shadow_map_detail::soft_radius(b.longest.load(std::memory_order_relaxed), softness);
  run_pass<near_rows>(b, in.rows, 32, serial);
  out.soft_zone.assign(n, 0);
  run_pass<zone_columns>(b, in.cols, 32, serial);
}

}  // namespace

// With use_pool set, both callbacks can be called from several threads at once.
void shadow_map_build(const ShadowMapIn& in, SolidHeightQuery solid, OpenHeightQuery open, ShadowMapOut& out) {
  build_map(in, solid, open, nullptr, out);
}

void shadow_map_build(const ShadowMapIn& in, const RoofSet& set, ShadowMapOut& out) {
  build_map(in, solid_query_of(set), open_query_of(set), &set, out);
}

// Grows the output and scratch ahead of a build of this size. The scratch is per thread, so this
// helps only builds started from the same thread.
void shadow_map_reserve(const ShadowMapIn& in, const RoofSet& set, ShadowMapOut& out) {
  const size_t n = static_cast<size_t>(std::max(in.cols, 0)) * static_cast<size_t>(std::max(in.rows, 0));
  shadow_map_reserve_arrays(out, n);
  BuildScratch& scratch = build_scratch();
  shadow_map_detail::march_lists(in.dir_x, in.dir_z, in.cell_x1 - in.cell_x0, in.cell_z1 - in.cell_z0, scratch.lists);
  // The result is ignored, since only the memory this leaves behind matters here.
  build_roof_cells(set, scratch.cells);
  if (scratch.cellh.size() < n) scratch.cellh.resize(n);
  if (scratch.flags.size() < 4 * n) scratch.flags.resize(4 * n);
}

void shadow_map_reserve_arrays(ShadowMapOut& out, size_t n) {
  out.height.reserve(n);
  out.band_floor.reserve(n);
  out.band_top.reserve(n);
  out.reach.reserve(n);
  out.soft_zone.reserve(n);
}

}  // namespace zan
