// The casters: a block's or a prop group's picture traced from every
// receiver the shadow can reach back to the picture's plane.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/env.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/scene.h"
#include "zan/warp/round_half.h"

namespace zan {

namespace {

using prop_shadows_detail::View;

// One screen column is a step of +1 in x and -1 in z, a world length of sqrt 2. Dividing a
// sideways distance by this gives picture columns.
constexpr float kSqrt2 = 1.41421356f;
// Half the diagonal of a 32-unit cell, which is 16 screen columns to each side of the block's
// centre.
constexpr float kHalfCell = 22.627417f;  // 16 sqrt 2

bool face_by_mark() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("ZAN_CAST_FACE_BY_MARK", EnvSwitch::OnWhenSet); });
}

// The footprint of a shadow on the ground and the heights it meets.
struct Footprint {
  float x[4], z[4];  // near+, near-, far-, far+
  float lowest, highest;
};

// (dx, dz) points toward the sun, so the shadow runs the other way, and (dz, -dx) is the sideways
// direction. With dx = 1, dz = 0, w = 10 and distances 0 to 50, the quad spans x0 - 50 to x0 and
// z0 - 10 to z0 + 10. The corners go around the quad in order, which `band_columns` needs to walk
// its edges.
void corners(Footprint& f, float x0, float z0, float dx, float dz, float w, float near_t, float far_t) {
  const float t[4] = {near_t, near_t, far_t, far_t};
  const float s[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    f.x[i] = x0 + s[i] * w * dz - t[i] * dx;
    f.z[i] = z0 - s[i] * w * dx - t[i] * dz;
  }
}

// Widens the height bounds with the cell tops under the footprint.
void widen_by_cells(Footprint& f) {
  float x_lo = f.x[0], x_hi = f.x[0], z_lo = f.z[0], z_hi = f.z[0];
  for (int i = 1; i < 4; ++i) {
    x_lo = std::min(x_lo, f.x[i]);
    x_hi = std::max(x_hi, f.x[i]);
    z_lo = std::min(z_lo, f.z[i]);
    z_hi = std::max(z_hi, f.z[i]);
  }
  // Cells run from -32 to 63 on both axes, 96 in all. Clamping both ends keeps the index inside
  // the grid, and a footprint wholly outside reads the border cells.
  const int cx0 = std::clamp(static_cast<int>(std::floor(x_lo / 32.0f)), -32, 63);
  const int cx1 = std::clamp(static_cast<int>(std::floor(x_hi / 32.0f)), -32, 63);
  const int cz0 = std::clamp(static_cast<int>(std::floor(z_lo / 32.0f)), -32, 63);
  const int cz1 = std::clamp(static_cast<int>(std::floor(z_hi / 32.0f)), -32, 63);
  for (int cz = cz0; cz <= cz1; ++cz) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const int32_t top = g_cell_tops[(cz + 32) * 96 + (cx + 32)];
      float h;
      // Tops count in steps of 16 height units, so 3 means 48. A negative entry counts as ground
      // at height 0 inside cells 0 to 31 and is left out elsewhere.
      if (top >= 0) {
        h = static_cast<float>(top * 16);
      } else if (cx >= 0 && cx <= 31 && cz >= 0 && cz <= 31) {
        h = 0.0f;
      } else {
        continue;
      }
      f.lowest = std::min(f.lowest, h);
      f.highest = std::max(f.highest, h);
    }
  }
}

// The reach passes. `group`: the prop-group variant of the soft widening.
Footprint reach(float x0, float z0, float base, float picture, float dx, float dz, float slope, float w, float k,
                bool group) {
  // The reach depends on the ground heights, and those depend on the reach, so it is refined in
  // passes. The first assumes ground at the base; lower ground then lengthens it. With base 32,
  // picture 64 and slope 0.5 it starts at 128, and ground at height 0 makes it 96 / 0.5 = 192. The
  // slope must be above zero.
  Footprint f{};
  f.lowest = f.highest = base;
  float far_t = picture / slope, near_t = 0.0f;
  const int passes = group || k > 0.0f ? 3 : 2;
  for (int pass = 0; pass < passes; ++pass) {
    corners(f, x0, z0, dx, dz, w, near_t, far_t);
    widen_by_cells(f);
    // The last pass ends here, after the corners and heights were refreshed, so both describe the
    // same quad.
    if (pass == passes - 1) break;
    far_t = (base + picture - f.lowest) / slope;
    near_t = std::max(0.0f, (base - f.highest) / slope);
    if (pass == 1) {
      // Makes room for the blur. A blur of j pixels adds j columns sideways, or j sqrt 2 in world
      // units, and j rows along the shadow, or 2j height units divided by the slope. The floor of
      // 6 matches the smallest blur in `group_samples`.
      const float j = group ? std::max(6.0f, k * far_t) : k * far_t;
      w += j * kSqrt2;
      far_t += 2.0f * j / slope;
    }
  }
  return f;
}

void screen_rows(const Footprint& f, const View& v, int& row0, int& row1) {
  float d_lo = f.x[0] + f.z[0], d_hi = d_lo;
  for (int i = 1; i < 4; ++i) {
    d_lo = std::min(d_lo, f.x[i] + f.z[i]);
    d_hi = std::max(d_hi, f.x[i] + f.z[i]);
  }
  const int base = v.r0 + v.r1;
  // A point's row is (x + z) / 4 - y / 2 past the view's base row, so the smallest depth with the
  // highest ground gives the top row and the opposite pair the bottom one. One spare row on each
  // side absorbs rounding. Off the view, row0 can exceed row1, and the callers' loops then run
  // zero times.
  row0 = std::max(0, base + static_cast<int>(std::floor(d_lo / 4.0f - f.highest / 2.0f)) - 1);
  row1 = std::min(v.height - 1, base + static_cast<int>(std::ceil(d_hi / 4.0f - f.lowest / 2.0f)) + 1);
}

// The columns of one row the footprint can reach: the quad in (depth code,
// column code) space cut by the row's band of depth codes.
bool band_columns(const Footprint& f, const View& v, int row, int& col0, int& col1) {
  const float m = static_cast<float>(row - v.r0 - v.r1);
  // The row formula solved for x + z over the range of heights: row offset 10 with heights 0 to 16
  // gives depths 40 to 72.
  const float lo = 4.0f * m + 2.0f * f.lowest, hi = 4.0f * m + 2.0f * f.highest;
  float d[4], e[4];
  for (int i = 0; i < 4; ++i) {
    d[i] = f.x[i] + f.z[i];
    e[i] = f.x[i] - f.z[i];
  }
  float e_lo = 0.0f, e_hi = 0.0f;
  bool any = false;
  auto take = [&](float value) {
    if (!any) {
      e_lo = e_hi = value;
      any = true;
    } else {
      e_lo = std::min(e_lo, value);
      e_hi = std::max(e_hi, value);
    }
  };
  // The part of the quad inside the band is convex, so its extreme columns lie at corners within
  // the band or where an edge crosses one of the band's limits. Both kinds are gathered.
  for (int i = 0; i < 4; ++i)
    if (d[i] >= lo && d[i] <= hi) take(e[i]);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) & 3;
    const float da = d[i], db = d[j];
    // An edge of constant depth would divide by zero, and its two ends have already been tested as
    // corners.
    if (da == db) continue;
    for (float limit : {lo, hi}) {
      const float t = (limit - da) / (db - da);
      if (t >= 0.0f && t <= 1.0f) take(e[i] + t * (e[j] - e[i]));
    }
  }
  if (!any) return false;
  const int base = v.c0 + v.c1;
  col0 = std::max(0, base + static_cast<int>(std::floor(e_lo / 2.0f)) - 1);
  col1 = std::min(v.width - 1, base + static_cast<int>(std::ceil(e_hi / 2.0f)) + 1);
  return col0 <= col1;
}

// Count of mask pixels in [c0, c1] x [v0, v1] (inclusive, inside the
// picture) from the summed-area table of a picture `columns` wide.
int32_t box_count(const std::vector<int32_t>& t, int32_t columns, int c0, int v0, int c1, int v1) {
  // The table has an extra zero row and column in front, so boxes starting at 0 need no special
  // case. The strips above and to the left are subtracted, and their shared corner, taken off
  // twice, is added back.
  const size_t s = static_cast<size_t>(columns) + 1;
  return t[static_cast<size_t>(v1 + 1) * s + static_cast<size_t>(c1 + 1)] - t[static_cast<size_t>(v0) * s + static_cast<size_t>(c1 + 1)] -
         t[static_cast<size_t>(v1 + 1) * s + static_cast<size_t>(c0)] + t[static_cast<size_t>(v0) * s + static_cast<size_t>(c0)];
}

// Block and group casters on one thread share this table, so its contents hold only until the next
// build there.
std::vector<int32_t>& summed_scratch() {
  static thread_local std::vector<int32_t> t;
  return t;
}

// A lane's first room for its table: a 127-pixel square.
constexpr size_t kSummedRoom = 16384;

}  // namespace

namespace prop_shadows_detail {

// Reserves for the calling thread alone, so each lane has to call it for itself.
void summed_area_room() {
  std::vector<int32_t>& t = summed_scratch();
  if (t.capacity() < kSummedRoom) t.reserve(kSummedRoom);
}

// Entry (j + 1, i + 1) counts the nonzero mask pixels from the top left corner through column i of
// row j. `stride` may exceed `columns`, as it does when the mask is a window into the block atlas.
void build_summed_area(const uint8_t* mask, int32_t columns, int32_t rows, int32_t stride, std::vector<int32_t>& t) {
  ++g_summed_area_builds;
  const size_t s = static_cast<size_t>(columns) + 1, size = s * (static_cast<size_t>(rows) + 1);
  // Each lane's table has room for a 127-pixel square from the start, and
  // grows by powers of two: a larger block on a moving view allocates
  // nothing in a steady frame.
  if (t.capacity() < size) t.reserve(std::max<size_t>(std::bit_ceil(size), kSummedRoom));
  t.assign(size, 0);
  for (int32_t j = 0; j < rows; ++j) {
    const uint8_t* line = mask + static_cast<size_t>(j) * static_cast<size_t>(stride);
    for (int32_t i = 0; i < columns; ++i) {
      // With 2 above, 3 to the left, 1 in the shared corner and a set pixel, the entry is 1 + 2 +
      // 3 - 1 = 5.
      t[static_cast<size_t>(j + 1) * s + static_cast<size_t>(i + 1)] = (line[i] != 0 ? 1 : 0) +
                                                                         t[static_cast<size_t>(j) * s + static_cast<size_t>(i + 1)] +
                                                                         t[static_cast<size_t>(j + 1) * s + static_cast<size_t>(i)] -
                                                                         t[static_cast<size_t>(j) * s + static_cast<size_t>(i)];
    }
  }
}

void build_group_mask(const PropGroup& g, int32_t index, std::span<const int32_t> map, int width, int height,
                      std::vector<uint8_t>& mask) {
  const int mw = g.max_column - g.min_column + 1, mh = g.max_row - g.min_row + 1;
  if (mw <= 0 || mh <= 0) {
    mask.clear();
    return;
  }
  mask.assign(static_cast<size_t>(mw) * static_cast<size_t>(mh), 0);
  // An index map of another size is ignored, and the mask then holds the extra pixels alone.
  const bool mapped = map.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
  if (mapped) {
    // Only the reading is clipped to the view. The mask keeps the group's full box, so offsets
    // from min_row and min_column stay right for a group partly off screen.
    for (int r = std::max(g.min_row, 0); r <= std::min(g.max_row, height - 1); ++r) {
      for (int c = std::max(g.min_column, 0); c <= std::min(g.max_column, width - 1); ++c) {
        if (map[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] == index)
          mask[static_cast<size_t>(r - g.min_row) * static_cast<size_t>(mw) + static_cast<size_t>(c - g.min_column)] = 1;
      }
    }
  }
  for (const PropGroupPixel& p : g.extra) {
    if (p.col < g.min_column || p.col > g.max_column || p.row < g.min_row || p.row > g.max_row) continue;
    mask[static_cast<size_t>(p.row - g.min_row) * static_cast<size_t>(mw) + static_cast<size_t>(p.col - g.min_column)] = 1;
  }
}

bool group_reach(const PropGroup& g, const GroupLight& light, const View& v, GroupReach& out) {
  out = GroupReach{};
  out.foot_row = g.xz / 4 - g.y / 2 + v.r0 + v.r1;
  // Two height units a row: a foot on row 200 and a top on row 168 give 64. A group with no rows
  // above its foot casts nothing.
  out.picture_height = (out.foot_row - g.min_row) * 2;
  if (out.picture_height <= 0) return false;
  out.centre = (g.min_column + g.max_column + 1) / 2;
  // The centre column gives x - z and the group's depth is x + z, so half the sum and half the
  // difference recover the point: depth 100 and e = 20 give x = 60, z = 40.
  const float e = 2.0f * static_cast<float>(out.centre - v.c0 - v.c1);
  out.x0 = (static_cast<float>(g.xz) + e) * 0.5f;
  out.z0 = (static_cast<float>(g.xz) - e) * 0.5f;
  out.base = static_cast<float>(g.y);
  // The wider side of the centre counts, since the halved centre column can leave the two sides
  // unequal.
  const float w = kSqrt2 * static_cast<float>(std::max(g.max_column + 1 - out.centre, out.centre - g.min_column));
  const Footprint f = reach(out.x0, out.z0, out.base, static_cast<float>(out.picture_height), light.dx, light.dz,
                            light.slope, w, light.k, true);
  for (int i = 0; i < 4; ++i) {
    out.cx[i] = f.x[i];
    out.cz[i] = f.z[i];
  }
  out.lowest = f.lowest;
  out.highest = f.highest;
  screen_rows(f, v, out.row0, out.row1);
  float e_lo = f.x[0] - f.z[0], e_hi = e_lo;
  for (int i = 1; i < 4; ++i) {
    e_lo = std::min(e_lo, f.x[i] - f.z[i]);
    e_hi = std::max(e_hi, f.x[i] - f.z[i]);
  }
  // These columns bound the whole footprint; `group_samples` narrows them again for each row.
  out.col0 = std::max(0, v.c0 + v.c1 + static_cast<int>(std::floor(e_lo / 2.0f)) - 1);
  out.col1 = std::min(v.width - 1, v.c0 + v.c1 + static_cast<int>(std::ceil(e_hi / 2.0f)) + 1);
  return true;
}

void group_samples(const PropGroup& g, const std::vector<uint8_t>& mask, const GroupReach& r, const GroupLight& light,
                   const View& v, GroupEmit emit, void* context) {
  const int mw = g.max_column - g.min_column + 1, mh = g.max_row - g.min_row + 1;
  if (mw <= 0 || mh <= 0 || mask.size() != static_cast<size_t>(mw) * static_cast<size_t>(mh)) return;
  std::vector<int32_t>& table = summed_scratch();
  build_summed_area(mask.data(), mw, mh, mw, table);

  const size_t n = static_cast<size_t>(v.width) * static_cast<size_t>(v.height);
  // Layers may be empty or sized for another view. Each is checked once here, and a layer that
  // doesn't fit is not indexed in the loop.
  const bool props = g_layer_prop.size() == n;
  const bool covered_sized = g_layer_covered.size() == n && g_layer_xz.size() == n && g_layer_y.size() == n;
  const bool lifted = g_layer_ground_mask.size() == n;
  const bool base_sized = g_layer_base_xz.size() == n && g_layer_base_y.size() == n;
  const bool faces = g_layer_face.size() == n;
  Footprint f{};
  for (int i = 0; i < 4; ++i) {
    f.x[i] = r.cx[i];
    f.z[i] = r.cz[i];
  }
  f.lowest = r.lowest;
  f.highest = r.highest;
  const float H = static_cast<float>(r.picture_height);
  for (int row = r.row0; row <= r.row1; ++row) {
    int col0, col1;
    if (!band_columns(f, v, row, col0, col1)) continue;
    for (int col = col0; col <= col1; ++col) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(v.width) + static_cast<size_t>(col);
      const bool marked = lifted && g_layer_ground_mask[i] != 0;
      // Prop pixels take no group shadow unless the ground mask marks them; marked ones use the
      // base layers below for position when those fit the view.
      if (props && g_layer_prop[i] != kLayerNoProp && !marked) continue;
      const bool covered = covered_sized && g_layer_covered[i] != 0;
      if (faces && covered) {
        const uint8_t face = g_layer_face[i];
        // A face of kind 1 can receive only while the sun lies toward +x, and one of kind 2 only
        // while it lies toward +z.
        if ((face == 1 && !(light.dx > 0.0f)) || (face == 2 && !(light.dz > 0.0f))) continue;
      }
      float d, y;
      if (covered) {
        const bool base = marked && base_sized;
        d = static_cast<float>(base ? g_layer_base_xz[i] : g_layer_xz[i]);
        y = static_cast<float>(base ? g_layer_base_y[i] : g_layer_y[i]);
      } else {
        // An uncovered pixel is taken as ground at height 0, where the row alone gives the depth.
        d = 4.0f * static_cast<float>(row - v.r0 - v.r1);
        y = 0.0f;
      }
      const float e = 2.0f * static_cast<float>(col - v.c0 - v.c1);
      const float x = (d + e) * 0.5f, z = (d - e) * 0.5f;
      const float q = (x - r.x0) * light.dx + (z - r.z0) * light.dz;
      // A positive q puts the receiver on the sun's side of the picture, where the shadow doesn't
      // fall.
      if (q > 0.0f) continue;
      const float dist = -q;
      // The height above the picture's foot at which the ray to the sun crosses its plane: slope
      // 0.5, distance 40, y = 16 and base 0 give 36, which is 18 rows up.
      const float a = light.slope * dist + y - r.base;
      // The half-width of the sampling box grows with distance, so the shadow softens away from
      // its caster.
      const int b = std::max(6, static_cast<int>(std::lround(light.k * dist)));
      if (a < static_cast<float>(-2 * b) || a > H + static_cast<float>(2 * b)) continue;
      const float lateral = (x - r.x0) * (-light.dz) + (z - r.z0) * light.dx;
      const int pc = static_cast<int>(std::floor(static_cast<float>(r.centre) + lateral / kSqrt2)) - g.min_column;
      const int pv = static_cast<int>(std::floor(static_cast<float>(r.foot_row) - a / 2.0f)) - g.min_row;
      const int c0 = std::max(pc - b, 0), c1 = std::min(pc + b, mw - 1);
      const int v0 = std::max(pv - b, 0), v1 = std::min(pv + b, mh - 1);
      if (c0 > c1 || v0 > v1) continue;
      const int32_t count = box_count(table, mw, c0, v0, c1, v1);
      if (count == 0) continue;
      // The shadow-map query comes last, so it runs only for pixels the group would darken.
      if (light.sun_skip && sun_shadowed_at(static_cast<int>(x), static_cast<int>(z), y)) continue;
      // The count is passed raw, together with b, which tells the receiver the size of the
      // unclipped box.
      emit(context, static_cast<uint32_t>(i), count, b);
    }
  }
}

}  // namespace prop_shadows_detail

bool block_shows_in_lift(size_t index, const SceneBlock& block, int width, int height) {
  // Marks are index + 1, so block 0 looks for 1. They fit in eight bits for indexes up to 254.
  const uint8_t mark = static_cast<uint8_t>(index + 1);
  for (int y = std::max(block.y, 0); y < std::min(block.y + block.h, height); ++y)
    for (int x = std::max(block.x, 0); x < std::min(block.x + block.w, width); ++x)
      if (g_layer_lift[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] == mark)
        return true;
  return false;
}

void BlockPlace::cast_block_shadow(const SceneBlock& block, int32_t atlas_column, int32_t atlas_row, float dx, float dz,
                                   float slope, float k, bool skip_shaded, int32_t width, int32_t height, int32_t c0,
                                   int32_t r0, int32_t c1, int32_t r1, std::vector<uint32_t>& out, float fade) const {
  // Written as a negation so that a NaN slope is refused too; `reach` divides by it.
  if (block.w <= 0 || block.h <= 0 || !(slope > 0.0f)) return;
  const int32_t stride = g_block_atlas_width;
  // The whole picture must lie within the atlas, since the mask is read below through a bare
  // pointer.
  if (atlas_column < 0 || atlas_row < 0 || atlas_column + block.w > stride ||
      static_cast<size_t>(atlas_row + block.h) * static_cast<size_t>(stride) > g_block_atlas_used.size())
    return;
  const uint8_t* mask = g_block_atlas_used.data() + static_cast<size_t>(atlas_row) * static_cast<size_t>(stride) +
                        static_cast<size_t>(atlas_column);
  // An upper piece is as tall as its rows from top to foot, at two height units each: foot_y = 80
  // and top = 20 give 120. Other blocks are taken as 64 high.
  const float picture = upper_piece ? (foot_y - static_cast<float>(top)) * 2.0f : 64.0f;
  std::vector<int32_t>& table = summed_scratch();
  // Without blur the table is never read, so whatever an earlier picture left in it does no harm.
  if (k > 0.0f) prop_shadows_detail::build_summed_area(mask, block.w, block.h, stride, table);

  const View v{width, height, c0, r0, c1, r1};
  const float x0 = static_cast<float>(world_x), z0 = static_cast<float>(world_z), base = static_cast<float>(base_y);
  const Footprint f = reach(x0, z0, base, picture, dx, dz, slope, kHalfCell, k, false);
  int row0, row1;
  screen_rows(f, v, row0, row1);

  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool props = g_layer_prop.size() == n;
  const bool covered_sized = g_layer_covered.size() == n && g_layer_xz.size() == n && g_layer_y.size() == n;
  const bool faces = face_by_mark() ? g_sun_cast_mask.size() == g_layer_face.size() && g_layer_face.size() == n
                                    : g_layer_face.size() == n;
  for (int row = row0; row <= row1; ++row) {
    int col0, col1;
    if (!band_columns(f, v, row, col0, col1)) continue;
    for (int col = col0; col <= col1; ++col) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
      // Unlike the group caster, this one makes no exception for prop pixels in the ground mask.
      if (props && g_layer_prop[i] != kLayerNoProp) continue;
      const bool covered = covered_sized && g_layer_covered[i] != 0;
      if (faces && covered) {
        const uint8_t face = g_layer_face[i];
        if ((face == 1 && !(dx > 0.0f)) || (face == 2 && !(dz > 0.0f))) continue;
      }
      const float d = covered ? static_cast<float>(g_layer_xz[i]) : 4.0f * static_cast<float>(row - r0 - r1);
      const float y = covered ? static_cast<float>(g_layer_y[i]) : 0.0f;
      const float e = 2.0f * static_cast<float>(col - c0 - c1);
      const float x = (d + e) * 0.5f, z = (d - e) * 0.5f;
      const float q = (x - x0) * dx + (z - z0) * dz;
      if (q > 0.0f) continue;
      const float dist = -q;
      const float a = slope * dist + y - base;
      const float u = ((x - x0) * (-dz) + (z - z0) * dx) / kSqrt2 + foot_x;
      const int pc = floor_to_int(u) - left;
      const int pv = floor_to_int(foot_y - a / 2.0f) - top;
      // Rounding leaves a hard edge near the block: with k = 0.02, distance 20 gives 0.4 and no
      // blur, while distance 30 gives 0.6 and a blur of 1.
      const long blur = k > 0.0f ? round_half_away_long(k * dist) : 0;
      uint32_t alpha;
      if (blur < 1) {
        if (a < 0.0f || a > picture || pc < 0 || pc >= block.w || pv < 0 || pv >= block.h) continue;
        if (mask[static_cast<size_t>(pv) * static_cast<size_t>(stride) + static_cast<size_t>(pc)] == 0) continue;
        alpha = 255;
      } else {
        const int b = static_cast<int>(blur);
        if (a < static_cast<float>(-2 * b) || a > picture + static_cast<float>(2 * b)) continue;
        const int u0 = std::max(pc - b, 0), u1 = std::min(pc + b, block.w - 1);
        const int w0 = std::max(pv - b, 0), w1 = std::min(pv + b, block.h - 1);
        if (u0 > u1 || w0 > w1) continue;
        const int32_t count = box_count(table, block.w, u0, w0, u1, w1);
        // The divisor is the full box even where the picture's edge clipped it, so shadows thin
        // out toward their outline: b = 1 with 3 set pixels gives 3 * 255 / 9 = 85.
        alpha = static_cast<uint32_t>(count * 255 / ((2 * b + 1) * (2 * b + 1)));
        if (alpha == 0) continue;
      }
      if (skip_shaded && sun_shadowed_at(static_cast<int>(x), static_cast<int>(z), y)) continue;
      if (fade > 0.0f) {
        // Fades linearly to nothing at distance `fade`: alpha 200 at distance 30 with a fade of
        // 120 becomes 150. A fade of zero or less leaves alpha unchanged.
        alpha = static_cast<uint32_t>(std::lround(std::max(0.0f, 1.0f - dist / fade) * static_cast<float>(alpha)));
        if (alpha == 0) continue;
      }
      // Pixels are appended and `out` is never cleared here, so several blocks can gather in one
      // list.
      out.push_back(shadow_pixel(alpha, static_cast<uint32_t>(i)));
    }
  }
}

}  // namespace zan
