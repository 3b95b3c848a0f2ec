// The model grid: the current map's model rasterised into frame space with
// its samples, cell mask and near list, rebuilt only when its key changes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "zan/lift/model_pass_stages.h"
#include "zan/lift/model_shadow_map.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"

namespace zan {

namespace {

// Weights a little below zero still count as inside, so rounding can't drop a cell on the edge two
// triangles share. Both may then cover it, and the height test picks one.
constexpr float kWeightSlack = -1e-4f;
constexpr uint32_t kPrime = 16777619u;

}  // namespace

// Draws one triangle by barycentric weights and keeps the highest surface in each cell. Corners
// are given in grid cells, in the same order as t.vertex, whose y values are blended with the same
// weights.
void model_triangle_raster(float c0, float r0, float c1, float r1, float c2, float r2, int W, int H,
                           const ModelRasterTarget& t) {
  // Twice the signed area. Every weight is divided by it, so its sign cancels and either winding
  // draws the same cells. A triangle seen edge-on has next to no area and would divide by nearly
  // zero.
  const float a = (c1 - c0) * (r2 - r0) - (c2 - c0) * (r1 - r0);
  if (std::fabs(a) < 1e-6f) return;
  const float y0 = t.vertex[0]->y, y1 = t.vertex[1]->y, y2 = t.vertex[2]->y;
  // Cells are sampled at whole coordinates, hence ceil for the first and floor for the last.
  // Clamping to the grid leaves an empty range for a triangle wholly outside it.
  const int row_first = std::max(0, static_cast<int>(std::ceil(std::min({r0, r1, r2}))));
  const int row_last = std::min(H - 1, static_cast<int>(std::floor(std::max({r0, r1, r2}))));
  const int col_min = std::max(0, static_cast<int>(std::ceil(std::min({c0, c1, c2}))));
  const int col_max = std::min(W - 1, static_cast<int>(std::floor(std::max({c0, c1, c2}))));
  // w1 = ((c - c0)(r2 - r0) - (c2 - c0)(r - r0)) / a, w2 = ((c1 - c0)(r - r0) - (c - c0)(r1 - r0)) / a,
  // w0 = 1 - w1 - w2: each linear in c along a row.
  const float a1 = (r2 - r0) / a, a2 = -(r1 - r0) / a;
  const float a0 = -a1 - a2;
  float* const main_h = t.heights[t.buffer];
  int32_t* const main_f = t.faces[t.buffer];
  for (int r = row_first; r <= row_last; ++r) {
    const float fr = static_cast<float>(r);
    const float b1 = (-c0 * (r2 - r0) - (c2 - c0) * (fr - r0)) / a;
    const float b2 = ((c1 - c0) * (fr - r0) + c0 * (r1 - r0)) / a;
    const float b0 = 1.0f - b1 - b2;
    // Narrows the row to the columns where all three weights can pass: a weight that rises with c
    // gives a lower bound, one that falls gives an upper bound.
    float lo = -1e30f, hi = 1e30f;
    bool empty = false;
    const float slopes[3] = {a0, a1, a2}, bases[3] = {b0, b1, b2};
    for (int k = 0; k < 3; ++k) {
      // This weight hardly changes along the row, so it sets no column bound: it either rules out
      // the whole row or is left to the test per cell.
      if (std::fabs(slopes[k]) <= 1e-9f) {
        if (bases[k] < kWeightSlack) empty = true;
        continue;
      }
      const float edge = (kWeightSlack - bases[k]) / slopes[k];
      if (slopes[k] > 0.0f) lo = std::max(lo, edge);
      else hi = std::min(hi, edge);
    }
    if (empty) continue;
    // Converting a float beyond the range of int is undefined, and a shallow slope can push a
    // bound very far out, so both are limited before the casts.
    lo = std::clamp(lo, -1e8f, 1e8f);
    hi = std::clamp(hi, -1e8f, 1e8f);
    // One extra column on both sides makes up for rounding in the bounds. The exact weight test in
    // the loop rejects whatever doesn't belong.
    const int first = std::max(col_min, static_cast<int>(std::ceil(lo)) - 1);
    const int last = std::min(col_max, static_cast<int>(std::floor(hi)) + 1);
    for (int c = first; c <= last; ++c) {
      const float fc = static_cast<float>(c);
      const float w1 = ((fc - c0) * (r2 - r0) - (c2 - c0) * (fr - r0)) / a;
      const float w2 = ((c1 - c0) * (fr - r0) - (fc - c0) * (r1 - r0)) / a;
      const float w0 = 1.0f - w1 - w2;
      if (w0 < kWeightSlack || w1 < kWeightSlack || w2 < kWeightSlack) continue;
      const float y = w0 * y0 + w1 * y1 + w2 * y2;
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
      // The comparison is strict, so at equal height the face drawn first stays. Face order in the
      // model therefore decides ties.
      if (y > main_h[at]) {
        main_h[at] = y;
        main_f[at] = t.face;
      }
      // Buffers 1 and 3 run their own height contests, so a face that loses in the main buffer can
      // still win here.
      if (t.also_uncovered && y > t.heights[1][at]) {
        t.heights[1][at] = y;
        t.faces[1][at] = t.face;
      }
      if (t.also_open && y > t.heights[3][at]) {
        t.heights[3][at] = y;
        t.faces[3][at] = t.face;
      }
    }
  }
}

// Returns the shaded share of a 3x3 block of shadow texels, 0 for lit and 1 for full shade. An
// empty map, or a point more than one texel outside it, gives 0.
float model_shadow_sample(const ModelShadowMap& m, float x, float y, float z, float nx, float ny, float nz) {
  if (m.depth.empty()) return 0.0f;
  // The point is moved 1.5 units off its surface, and the depth below gets a further margin of 1,
  // so that a surface doesn't shade itself.
  const float p[3] = {x + 1.5f * nx, y + 1.5f * ny, z + 1.5f * nz};
  auto dot = [&](const float* axis) { return axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2]; };
  const int u = static_cast<int>(std::floor(dot(m.u_axis) - m.u_offset));
  const int v = static_cast<int>(std::floor(dot(m.v_axis) - m.v_offset));
  // A point one texel outside still goes on, because its 3x3 block reaches the texels on the map's
  // border.
  if (u < -1 || v < -1 || u > m.width || v > m.height) return 0.0f;
  const float d = dot(m.depth_axis) + 1.0f;
  const bool inside = u >= 0 && v >= 0 && u < m.width && v < m.height;
  // This shortcut holds as long as near_max is at least the greatest depth in the 3x3 block: then
  // no texel could pass the test below.
  if (inside && m.near_max[static_cast<size_t>(v) * m.width + u] <= d) return 0.0f;
  int count = 0;
  for (int j = v - 1; j <= v + 1; ++j) {
    if (j < 0 || j >= m.height) continue;
    for (int k = u - 1; k <= u + 1; ++k) {
      if (k < 0 || k >= m.width) continue;
      if (m.depth[static_cast<size_t>(j) * m.width + k] > d) ++count;
    }
  }
  // The divisor stays 9 at the border too, so texels off the map count as lit. Three deeper texels
  // give a shade of 0.33 and a light of 0.67.
  return static_cast<float>(count) / 9.0f;
}

namespace model_pass_detail {

namespace {

bool dock_part(int part) { return part >= 20 && part <= 29; }

// A grid whose sample loops stay on the calling thread: below this many
// cells a loop is far under the ~0.3 ms from which the row pool pays.
constexpr size_t kPoolCells = 65536;

// What a sample's light reads besides its face and normal: the sun and the
// frame's model-shade switches, which a sun move changes while the
// rasterised shape stays.
struct SampleLight {
  float sun[3];
  bool model_shade, use_b, no_lee;
  // World offset of the moved dock. It is subtracted from a sample's position before the lookup in
  // map B, which is built from the model at rest.
  float ox, oz;
};

SampleLight sample_light_of(const ModelFrame& f) {
  static const bool no_lee = env_set("ZAN_MODEL_NO_LEE");
  return {{f.sun[0], f.sun[1], f.sun[2]}, f.model_shade, f.use_b, no_lee, f.ox, f.oz};
}

// The unit normal of `face` at grid cell (c, r), turned to the viewer on a
// two-sided face.
void sample_normal(const ModelGrid& g, const ModelRecord& m, const ModelFace& face, int32_t c, int32_t r, float* n) {
  const ModelVertex* v[3] = {&m.vertices[face.v[0]], &m.vertices[face.v[1]], &m.vertices[face.v[2]]};
  float pc[3], pr[3];
  for (int k = 0; k < 3; ++k) {
    // The projection used throughout: column (x - z) / 2, row (x + z) / 4 - y / 2. The vertex
    // (131, 80, 316) lands at column -92.5, row 71.75.
    pc[k] = (v[k]->x - v[k]->z) / 2.0f;
    pr[k] = (v[k]->x + v[k]->z) / 4.0f - v[k]->y / 2.0f;
  }
  const float x = static_cast<float>(c + g.col0), y = static_cast<float>(r + g.row0);
  const float area = (pc[1] - pc[0]) * (pr[2] - pr[0]) - (pc[2] - pc[0]) * (pr[1] - pr[0]);
  // A face seen edge-on has no usable weights and keeps these, which pick the normal of its first
  // vertex.
  float w0 = 1.0f, w1 = 0.0f, w2 = 0.0f;
  if (std::fabs(area) >= 1e-6f) {
    w1 = ((x - pc[0]) * (pr[2] - pr[0]) - (pc[2] - pc[0]) * (y - pr[0])) / area;
    w2 = ((pc[1] - pc[0]) * (y - pr[0]) - (x - pc[0]) * (pr[1] - pr[0])) / area;
    w0 = 1.0f - w1 - w2;
  }
  float nx = w0 * v[0]->nx + w1 * v[1]->nx + w2 * v[2]->nx;
  float ny = w0 * v[0]->ny + w1 * v[1]->ny + w2 * v[2]->ny;
  float nz = w0 * v[0]->nz + w1 * v[1]->nz + w2 * v[2]->nz;
  const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (len > 1e-6f) nx /= len, ny /= len, nz /= len;
  // Moving by (1, 1, 1) changes neither column nor row, so that is the line of sight, and a
  // negative sum means the normal points away from the viewer.
  if ((face.flags & kModelFaceTwoSided) && nx + ny + nz < 0.0f) nx = -nx, ny = -ny, nz = -nz;
  n[0] = nx, n[1] = ny, n[2] = nz;
}

// The sun light of a sample of `face` with normal n and height `height` at
// grid cell (c, r).
float sample_light(const ModelGrid& g, const SampleLight& l, const ModelFace& face, const float* n, float height,
                   int32_t c, int32_t r) {
  const float nx = n[0], ny = n[1], nz = n[2];
  if (!l.model_shade || (face.flags & kModelFaceFullLight)) return 1.0f;
  if (nx * l.sun[0] + ny * l.sun[1] + nz * l.sun[2] > 0.0f) {
    const float x = static_cast<float>(c + g.col0), y = static_cast<float>(r + g.row0);
    // Inverts the projection at a known height: x = 2r + c + y and z = 2r - c + y. Column -92.5,
    // row 71.75 and height 80 give back 131 and 316.
    const float wx = 2.0f * y + x + height, wz = 2.0f * y - x + height;
    float shade = model_shadow_sample(g_model_shadow_map_a, wx, height, wz, nx, ny, nz);
    // Where both maps apply, the darker result wins; adding them could take the shade past 1.
    if (l.use_b)
      shade = std::max(shade, model_shadow_sample(g_model_shadow_map_b, wx - l.ox, height, wz - l.oz, nx, ny, nz));
    return 1.0f - shade;
  }
  // A face turned away from the sun needs no map lookup. It is dark if it carries the lee flag and
  // the switch is off, otherwise fully lit.
  return (face.flags & kModelFaceLee) && !l.no_lee ? 0.0f : 1.0f;
}

// Runs rows [first, end) of the grid's samples through `each(cell, buffer,
// face)` for every buffer that holds a face there.
template <class Each>
void each_sample(const ModelGrid& g, const ModelRecord& m, int32_t first, int32_t end, const Each& each) {
  for (int32_t r = first; r < end; ++r) {
    for (int32_t c = 0; c < g.width; ++c) {
      const size_t cell = static_cast<size_t>(r) * g.width + c;
      for (int b = 0; b < kModelBuffers; ++b) {
        // Buffer 4 has no storage when the model has no over face, so it must be skipped before it
        // is indexed.
        if (g.faces[b].empty()) continue;
        const int32_t fn = g.faces[b][cell];
        if (fn >= 0) each(c, r, cell, b, m.faces[fn]);
      }
    }
  }
}

// Rows of samples are independent: on a large grid they fan out on the row
// pool, each row writing only its own cells.
template <class Rows>
void sample_rows(const ModelGrid& g, const Rows& rows) {
  const size_t cells = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  if (cells < kPoolCells) {
    rows(0, 0, g.height);
    return;
  }
  row_pool_for(g.height, row_pool_chunk(), rows);
}

// Buffers 0 to 3 lie side by side, four samples per cell, so cell 10 in buffer 2 is entry 42.
// Buffer 4 has an array of its own.
ModelSample& sample_slot(ModelGrid& g, size_t cell, int b) {
  return b == 4 ? g.over_samples[cell] : g.samples[cell * 4 + static_cast<size_t>(b)];
}

// After a sun move over the same shape: only the samples' light again.
void relight(const ModelFrame& f) {
  ModelGrid& g = g_model_grid;
  const ModelRecord& m = *f.model;
  const SampleLight l = sample_light_of(f);
  sample_rows(g, [&g, &m, &l](int, int first, int end) {
    each_sample(g, m, first, end, [&](int32_t c, int32_t r, size_t cell, int b, const ModelFace& face) {
      float n[3];
      // The normal is worked out again from the face, since the stored one is rounded to 8 bits,
      // and the light then matches that of a full rebuild.
      sample_normal(g, m, face, c, r, n);
      ModelSample& out = sample_slot(g, cell, b);
      out.light = sample_light(g, l, face, n, out.height, c, r);
    });
  });
}

void rebuild(ModelFrame& f, bool leave_dock) {
  ModelGrid& g = g_model_grid;
  const ModelRecord& m = *f.model;
  float cmin = 1e30f, cmax = -1e30f, rmin = 1e30f, rmax = -1e30f;
  for (int32_t i = 0; i < m.vertex_count; ++i) {
    const ModelVertex& v = m.vertices[i];
    const float c = (v.x - v.z) / 2.0f, r = (v.x + v.z) / 4.0f - v.y / 2.0f;
    cmin = std::min(cmin, c), cmax = std::max(cmax, c), rmin = std::min(rmin, r), rmax = std::max(rmax, r);
  }
  // Without vertices the bounds would still be at 1e30, which can't be converted to int32_t.
  if (m.vertex_count <= 0) cmin = cmax = rmin = rmax = 0.0f;
  // Two spare cells on all sides leave room for the ring that the near list adds. Map 2 spans
  // columns -127.5 to -80.5, so col0 is -130 and the width 53.
  g.col0 = static_cast<int32_t>(std::floor(cmin)) - 2;
  g.width = static_cast<int32_t>(std::ceil(cmax)) - g.col0 + 3;
  g.row0 = static_cast<int32_t>(std::floor(rmin)) - 2;
  g.height = static_cast<int32_t>(std::ceil(rmax)) - g.row0 + 3;
  g.any_cover = g.any_over = false;
  for (int32_t i = 0; i < m.face_count; ++i) {
    g.any_cover = g.any_cover || (m.faces[i].flags & kModelFaceCover);
    g.any_over = g.any_over || (m.faces[i].flags & kModelFaceOver);
  }
  const size_t cells = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  for (int b = 0; b < kModelBuffers; ++b) {
    // Buffers 0 to 3 get full size even if nothing is drawn into them, because later loops index
    // them without a check.
    const size_t size = b < 4 || g.any_over ? cells : 0;
    g.heights[b].assign(size, kModelEmptyHeight);
    g.faces[b].assign(size, -1);
  }
  ModelRasterTarget t;
  for (int b = 0; b < kModelBuffers; ++b) {
    t.heights[b] = g.heights[b].data();
    t.faces[b] = g.faces[b].data();
  }
  for (int32_t n = 0; n < m.face_count; ++n) {
    const ModelFace& face = m.faces[n];
    // Skipping a face doesn't renumber the rest: n stays the index into the model's face list,
    // which the samples look up later.
    if (leave_dock && dock_part(face.part)) continue;
    float c[3], r[3];
    for (int k = 0; k < 3; ++k) {
      const ModelVertex& v = m.vertices[face.v[k]];
      t.vertex[k] = &v;
      c[k] = (v.x - v.z) / 2.0f - static_cast<float>(g.col0);
      r[k] = (v.x + v.z) / 4.0f - v.y / 2.0f - static_cast<float>(g.row0);
    }
    t.face = n;
    // Over faces go to buffer 4 alone, so they can't hide the surfaces below them in the other
    // buffers.
    if (face.flags & kModelFaceOver) {
      t.buffer = 4;
      t.also_uncovered = t.also_open = false;
    } else {
      t.buffer = (face.flags & kModelFaceUnder) ? 2 : 0;
      // When the model has covers, buffer 1 keeps what lies beneath them, and buffer 3 keeps the
      // faces without the NoThird flag. Under faces enter neither.
      t.also_uncovered = g.any_cover && !(face.flags & (kModelFaceUnder | kModelFaceCover));
      t.also_open = g.any_cover && !(face.flags & (kModelFaceUnder | kModelFaceNoThird));
    }
    model_triangle_raster(c[0], r[0], c[1], r[1], c[2], r[2], g.width, g.height, t);
  }

  // Samples.
  g.samples.assign(cells * 4, ModelSample{});
  g.over_samples.assign(g.any_over ? cells : 0, ModelSample{});
  const SampleLight l = sample_light_of(f);
  sample_rows(g, [&g, &m, &l](int, int first, int end) {
    each_sample(g, m, first, end, [&](int32_t c, int32_t r, size_t cell, int b, const ModelFace& face) {
      float n[3];
      sample_normal(g, m, face, c, r, n);
      ModelSample out;
      // A normal within about 45 degrees of straight up makes a top. Other faces get orientation 1
      // if they lean more to x, or 2 if more to z; a tie goes to x.
      out.top = (n[1] > 0.7f || (face.flags & kModelFaceAlwaysTop)) ? 1 : 0;
      out.orientation = out.top ? 0 : (std::fabs(n[0]) >= std::fabs(n[2]) ? 1 : 2);
      out.height = g.heights[b][cell];
      out.part = face.part;
      out.tile = (face.flags & kModelFaceTile) ? 1 : 0;
      out.second = (face.flags & kModelFaceNoThird) ? 1 : 0;
      out.art = (face.flags & kModelFaceArt) ? 1 : 0;
      out.no_bg1 = (face.flags & kModelFaceNoBg1) ? 1 : 0;
      out.cover = (face.flags & kModelFaceCover) ? 1 : 0;
      // Scales -1..1 to -127..127, which fits int8_t: 0.5 becomes 63.5 and is rounded to 64.
      out.normal[0] = static_cast<int8_t>(std::lroundf(n[0] * 127.0f));
      out.normal[1] = static_cast<int8_t>(std::lroundf(n[1] * 127.0f));
      out.normal[2] = static_cast<int8_t>(std::lroundf(n[2] * 127.0f));
      out.light = sample_light(g, l, face, n, out.height, c, r);
      sample_slot(g, cell, b) = out;
    });
  });

  // Cell mask and near list.
  g.mask.assign(cells, 0);
  for (size_t cell = 0; cell < cells; ++cell) {
    uint8_t bits = 0;
    const ModelSample& s0 = g.samples[cell * 4];
    if (s0.part >= 0) {
      bits |= kModelCellMain;
      if (s0.tile) bits |= kModelCellTile;
      if (s0.second) bits |= kModelCellSecond;
      if (s0.cover) bits |= kModelCellCover;
    }
    if (g.samples[cell * 4 + 2].part >= 0) bits |= kModelCellUnder;
    g.mask[cell] = bits;
  }
  g.near_cells.clear();
  // Buffer 4 isn't consulted, so a cell with nothing but an over face doesn't count. Coordinates
  // off the grid are allowed and give false.
  auto has_face = [&](int32_t c, int32_t r) {
    if (c < 0 || r < 0 || c >= g.width || r >= g.height) return false;
    const size_t cell = static_cast<size_t>(r) * g.width + c;
    return g.faces[0][cell] >= 0 || g.faces[1][cell] >= 0 || g.faces[2][cell] >= 0;
  };
  for (int32_t r = 0; r < g.height; ++r) {
    for (int32_t c = 0; c < g.width; ++c) {
      bool near = false;
      for (int dr = -1; dr <= 1 && !near; ++dr)
        for (int dc = -1; dc <= 1 && !near; ++dc) near = has_face(c + dc, r + dr);
      // Cells are added in rising order, row by row. Joins::gaps does a binary search on this list
      // and depends on that order.
      if (near) g.near_cells.push_back(static_cast<uint32_t>(r * g.width + c));
    }
  }
}

}  // namespace

// Brings the shadow maps, the dock offset and the grid up to date, in that order, since the sample
// light reads the first two. The offset fields of f are set even when the grid itself is reused.
void build_grid(ModelFrame& f) {
  SceneBuild& scene = *f.scene;
  static const bool dock_fixed = env_set("ZAN_DOCK_SHADOW_FIXED");
  // Shadow maps: A every frame the model is shaded, B on map 117's dock.
  if (f.model_shade) {
    model_shadow_map_build(g_model_shadow_map_a, f.model, f.sun[0], f.sun[1], f.sun[2], 0);
    if (f.map == 117 && !dock_fixed) {
      model_shadow_map_build(g_model_shadow_map_b, f.model, f.sun[0], f.sun[1], f.sun[2], 1);
    } else {
      model_shadow_map_clear(g_model_shadow_map_b);
    }
  }
  // The dock moves with its background's scroll.
  const FrameCapture* cap = scene.capture;
  f.ox = f.oz = 0.0f;
  f.use_b = false;
  const bool dock_view = f.map == 117 && !dock_fixed && cap && cap->battle_view;
  if (dock_view && cap->dock_scroll_pair) {
    // Reads the low 9 bits as a signed number from -256 to 255, so a scroll that wraps from 510 to
    // 2 counts as +4 and not -508.
    auto signed9 = [](int32_t v) { return ((v & 0x1FF) ^ 0x100) - 0x100; };
    const int32_t p = signed9(cap->dock_scroll[1] - cap->dock_base_scroll[1]);
    const int32_t q = signed9(cap->dock_scroll[0] - cap->dock_base_scroll[0]);
    // The scroll difference as a move on the ground: p rows and q columns are put through the
    // inverse projection with the sign turned. One row, p = 1 and q = 0, gives (-2, -2).
    f.ox = static_cast<float>(-2 * p - q);
    f.oz = static_cast<float>(-2 * p + q);
    f.use_b = cap->dock_follow != 0;
  }
  uint32_t k = (f.model_shade ? 1u : 0u) + scene.cells_key * kPrime;
  bool leave_dock = false;
  if (dock_view && (!cap->dock_follow || std::fabs(f.ox) + std::fabs(f.oz) > 0.5f)) {
    // The key must differ when the dock is left out, or a grid that still contains the dock would
    // be taken as current.
    k += 40503u;
    leave_dock = true;
  }
  // The exact bits of the sun vector go into the key, so even the smallest sun move leads to new
  // light.
  k = (((((k ^ std::bit_cast<uint32_t>(f.sun[0])) * kPrime) ^ std::bit_cast<uint32_t>(f.sun[1])) * kPrime) ^
       std::bit_cast<uint32_t>(f.sun[2])) *
      kPrime;
  ModelGrid& g = g_model_grid;
  if (g.model == f.model && g.key == k && !g.samples.empty()) return;
  // The rasterised shape, the cell mask and the near list read only the
  // model and which faces are drawn; the sun changes the light alone.
  const bool same_shape = g.model == f.model && g.shape_valid && g.shape_leaves_dock == leave_dock && !g.samples.empty();
  g.model = f.model;
  g.key = k;
  if (same_shape) {
    relight(f);
    return;
  }
  rebuild(f, leave_dock);
  // The shape is marked valid after a full rebuild; a relight leaves both fields as they are,
  // because it keeps the shape.
  g.shape_valid = true;
  g.shape_leaves_dock = leave_dock;
}

}  // namespace model_pass_detail

}  // namespace zan
