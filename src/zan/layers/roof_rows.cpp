// One roof drawn into a band of rows: the screen box, the line of sight of
// every pixel through the roof's solid (closed form, no stepping), the
// awning's colour sweeps and the sun-shade rules the box pass shares.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "zan/layers/roofs.h"
#include "zan/layers/shade.h"
#include "zan/warp/round_half.h"

namespace zan {

namespace {

constexpr int16_t kNoShadow = -32768;
constexpr float kSlack = 1e-3f;

// The derived numbers of one roof.
struct RoofSolid {
  float xmin, xmax, zmin, zmax;
  float Hr, He, rise;
  bool along_x;
  int gables;
  float amin, amax, w, k;
  float xspan, zspan, xmid, zmid, xhalf, zhalf;
  int shape;
  float sx = 1.0f, sz = 1.0f;  // corner signs of shapes 3 to 10

  RoofSolid(const TileEditRoof& roof, const RoofRect& rect) {
    xmin = rect.xmin;
    xmax = rect.xmax;
    zmin = rect.zmin;
    zmax = rect.zmax;
    Hr = 8.0f * static_cast<float>(roof.ridge);
    He = 8.0f * static_cast<float>(roof.eave);
    rise = Hr - He;
    along_x = roof.axis_x;
    gables = std::max(roof.gables, 1);
    amin = along_x ? zmin : xmin;
    amax = along_x ? zmax : xmax;
    w = (amax - amin) / static_cast<float>(gables);
    shape = roof.shape;
    const float run = shape == 0 ? w / 2.0f : w;
    k = run > 0.0f ? rise / run : 0.0f;
    xspan = xmax - xmin;
    zspan = zmax - zmin;
    xmid = (xmin + xmax) / 2.0f;
    zmid = (zmin + zmax) / 2.0f;
    xhalf = xspan / 2.0f;
    zhalf = zspan / 2.0f;
    if (shape >= 3 && shape <= 10) {
      static constexpr float kSx[4] = {1.0f, 1.0f, -1.0f, -1.0f};
      static constexpr float kSz[4] = {1.0f, -1.0f, -1.0f, 1.0f};
      sx = kSx[(shape - 3) % 4];
      sz = kSz[(shape - 3) % 4];
    }
  }

  int section(float p) const { return std::clamp(static_cast<int>((p - amin) / w), 0, gables - 1); }
  float corner_dx(float x) const { return sx > 0.0f ? xmax - x : x - xmin; }
  float corner_dz(float z) const { return sz > 0.0f ? zmax - z : z - zmin; }

  // The top surface height at (x, z).
  float height(float x, float z) const {
    if (shape <= 2) {
      const float p = along_x ? z : x;
      const float s = amin + static_cast<float>(section(p)) * w;
      if (shape == 0) return Hr - k * std::fabs(p - (s + w / 2.0f));
      if (shape == 1) return Hr - k * (p - s);
      return Hr - k * (s + w - p);
    }
    if (shape <= 10) {
      const float f = std::max(corner_dx(x) / xspan, corner_dz(z) / zspan);
      return shape <= 6 ? Hr - rise * f : He + rise * f;
    }
    return Hr - rise * std::max(std::fabs(x - xmid) / xhalf, std::fabs(z - zmid) / zhalf);
  }

  // The largest t in [tmin, tmax] whose point lies on or under the top, for
  // the line (X0 + t, t, Z0 + t), and its face: 0 on a top facet; false
  // when the line passes over it all.
  bool top_hit(float X0, float Z0, float tmin_exact, float tmax_exact, float* out, uint8_t* face) const {
    *face = 0;
    // Lines through the lattice of pixel centres often enter the footprint
    // exactly on the surface: a thousandth of slack keeps those crossings.
    const float tmin = tmin_exact - kSlack, tmax = tmax_exact + kSlack;
    if (shape <= 2) {
      const float a0 = along_x ? Z0 : X0;
      for (int j = section(a0 + tmax); j >= 0; --j) {
        const float s = amin + static_cast<float>(j) * w;
        // Sections rising toward +axis end in a step down to the next one's
        // eave: a wall facing the viewer, nearer than anything of the section.
        if (shape == 2 && j < gables - 1) {
          const float tb = s + w - a0;
          if (tmin_exact + kSlack < tb && tb <= tmax && tb <= Hr) {
            *out = tb;
            *face = along_x ? 2 : 1;
            return true;
          }
        }
        const float q = shape == 1 ? s : (shape == 0 ? s + w / 2.0f : s + w);
        const float t1 = (Hr - (a0 - q) * k) / (k + 1.0f);
        const float lo1 = shape == 1 ? s : q;
        if (lo1 - 0.01f <= a0 + t1 && a0 + t1 <= s + w + 0.01f && tmin <= t1 && t1 <= tmax) {
          *out = t1;
          return true;
        }
        if (k < 1.0f) {
          const float t2 = (Hr - q * k + k * a0) / (1.0f - k);
          const float lo2 = s, hi2 = shape == 1 ? s : q;
          if (lo2 - 0.01f <= a0 + t2 && a0 + t2 <= hi2 + 0.01f && tmin <= t2 && t2 <= tmax) {
            *out = t2;
            return true;
          }
        }
      }
      return false;
    }
    if (shape <= 10) {
      const float base = shape <= 6 ? Hr : He;
      const float d = shape <= 6 ? 1.0f : -1.0f;
      const float ax = d * sx * rise / xspan, az = d * sz * rise / zspan;
      const float cx = sx > 0.0f ? xmax - X0 : xmin - X0;
      const float cz = sz > 0.0f ? zmax - Z0 : zmin - Z0;
      const float tx = (base - ax * cx) / (1.0f - ax);
      const float tz = (base - az * cz) / (1.0f - az);
      const bool x_ok = 1.0f - ax > 0.0f && tmin <= tx && tx <= tmax;
      const bool z_ok = 1.0f - az > 0.0f && tmin <= tz && tz <= tmax;
      auto fx = [&](float t) { return corner_dx(X0 + t) / xspan; };
      auto fz = [&](float t) { return corner_dz(Z0 + t) / zspan; };
      // Where both planes meet either crossing counts.
      const bool z_hit = z_ok && fz(tz) > fx(tz) - kSlack;
      if (x_ok && fx(tx) >= fz(tx) - kSlack) {
        *out = z_hit && tz > tx ? tz : tx;
        return true;
      }
      if (z_hit) {
        *out = tz;
        return true;
      }
      return false;
    }
    // The pyramid: g(t) = H - t is linear between the breakpoints where the
    // line crosses a middle or a diagonal.
    float points[6];
    int n = 0;
    points[n++] = tmax_exact;
    auto inside = [&](float t) {
      if (t > tmin_exact && t < tmax_exact) points[n++] = t;
    };
    inside(xmid - X0);
    inside(zmid - Z0);
    if (xhalf != zhalf) inside(((Z0 - zmid) / zhalf - (X0 - xmid) / xhalf) / (1.0f / xhalf - 1.0f / zhalf));
    inside(-((X0 - xmid) / xhalf + (Z0 - zmid) / zhalf) / (1.0f / xhalf + 1.0f / zhalf));
    points[n++] = tmin_exact;
    for (int i = 1; i < n; ++i) {  // descending
      for (int j = i; j > 0 && points[j - 1] < points[j]; --j) std::swap(points[j - 1], points[j]);
    }
    auto g = [&](float t) { return height(X0 + t, Z0 + t) - t; };
    float previous_t = points[0], previous_g = g(points[0]);
    for (int i = 0; i < n; ++i) {
      const float gi = i == 0 ? previous_g : g(points[i]);
      // A line lying in a facet touches it all along: the slack takes its
      // nearest end.
      if (gi >= -kSlack) {
        if (i == 0) {
          *out = points[0];
        } else {
          *out = gi <= 0.0f ? points[i] : points[i] + gi / (gi - previous_g) * (previous_t - points[i]);
        }
        return true;
      }
      previous_t = points[i];
      previous_g = gi;
    }
    return false;
  }

  // Whether the facet giving the height at (x, z) faces the sun.
  bool turned_to_sun(const SceneBuild& scene, float x, float z) const {
    float gx = 0.0f, gz = 0.0f;  // dH/dx, dH/dz
    if (shape <= 2) {
      const float p = along_x ? z : x;
      const float s = amin + static_cast<float>(section(p)) * w;
      float slope = shape == 1 ? -k : k;
      if (shape == 0 && p >= s + w / 2.0f) slope = -k;
      (along_x ? gz : gx) = slope;
    } else if (shape <= 10) {
      const float d = shape <= 6 ? 1.0f : -1.0f;
      if (corner_dx(x) / xspan >= corner_dz(z) / zspan) {
        gx = d * rise * sx / xspan;
      } else {
        gz = d * rise * sz / zspan;
      }
    } else if (std::fabs(x - xmid) / xhalf >= std::fabs(z - zmid) / zhalf) {
      gx = x >= xmid ? -rise / xhalf : rise / xhalf;
    } else {
      gz = z >= zmid ? -rise / zhalf : rise / zhalf;
    }
    return -gx * scene.sun_dx - gz * scene.sun_dz + scene.sun_slope > 0.0f;
  }
};

// The shade grid's height at (x, z); false outside it or without it.
bool grid_height(const SceneBuild& scene, float x, float z, float* out) {
  const SceneBuild::ShadeGrid& g = scene.shade_grid;
  if (g.height == nullptr) return false;
  const int64_t column = floor_to_int64(x / 4.0f) - g.gx0;
  const int64_t row = floor_to_int64(z / 4.0f) - g.gz0;
  if (column < 0 || column >= g.columns || row < 0 || row >= g.rows) return false;
  *out = static_cast<float>(g.height[row * g.columns + column]);
  return true;
}

// The awnings' band of the shadow map at (x, z): its floor and top, when
// the map is valid, shadows are on, some roof is open and the cell exists.
bool map_band(const SceneBuild& scene, float x, float z, float* floor_out, float* top_out) {
  const size_t n =
      static_cast<size_t>(std::max(g_shadow_map_cols, 0)) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  if (!scene.any_open || n == 0 || g_shadow_map_top.size() != n || g_shadow_map_floor.size() != n || !g_shadows_on)
    return false;
  const int64_t fx = floor_to_int64(x), fz = floor_to_int64(z);
  if (fx < -1024 || fz < -1024) return false;
  const int64_t column = ((fx + 1024) >> 2) - g_shadow_map_x0;
  const int64_t row = ((fz + 1024) >> 2) - g_shadow_map_z0;
  if (column < 0 || column >= g_shadow_map_cols || row < 0 || row >= g_shadow_map_rows) return false;
  const size_t i = static_cast<size_t>(row * g_shadow_map_cols + column);
  *floor_out = static_cast<float>(g_shadow_map_floor[i]);
  *top_out = static_cast<float>(g_shadow_map_top[i]);
  return true;
}

}  // namespace

void write_surface_pixel(size_t i, int32_t v, float y, float wx, float wz, uint8_t face, bool write_face,
                         bool write_world) {
  g_layer_y[i] = static_cast<int32_t>(round_half_away_long(y));
  g_layer_xz[i] = static_cast<int32_t>(round_half_away_long(4.0f * static_cast<float>(v) + 2.0f * y));
  g_layer_covered[i] = 1;
  g_layer_surface[i] = face == 0 ? 1 : 2;
  if (write_face) g_layer_face[i] = face;
  if (write_world) {
    g_layer_wx[i] = static_cast<int16_t>(round_half_away_long(wx));
    g_layer_wz[i] = static_cast<int16_t>(round_half_away_long(wz));
  }
}

bool wall_lit(const SceneBuild& scene, int face, float wx, float wz, float y, bool use_map) {
  float x = wx, z = wz;
  if (face == 1) {
    if (scene.sun_dx <= 0.0f) return false;
    x += 0.5f;
  } else {
    if (scene.sun_dz <= 0.0f) return false;
    z += 0.5f;
  }
  float h = 0.0f;
  if (!grid_height(scene, x, z, &h)) return true;
  if (h > y + 0.5f) return false;
  if (!use_map) return true;
  float floor_h = 0.0f, top = 0.0f;
  if (!map_band(scene, x, z, &floor_h, &top)) return true;
  if (top == kNoShadow) return true;
  if (y < floor_h) return true;
  return top <= y + 0.5f;
}

bool top_lit(const SceneBuild& scene, float wx, float wz, float y) {
  float h = 0.0f;
  if (!grid_height(scene, wx, wz, &h)) return true;
  if (h > y + 1.0f) return false;
  float floor_h = 0.0f, top = 0.0f;
  if (map_band(scene, wx, wz, &floor_h, &top) && top != kNoShadow && floor_h <= y + 0.5f && top > y + 1.0f)
    return false;
  return true;
}

bool awning_lit(const SceneBuild& scene, float wx, float wz, float y) {
  float h = 0.0f;
  return !(grid_height(scene, wx, wz, &h) && h > y + 1.0f);
}

uint8_t roof_light_byte(const SceneBuild& scene, bool lit) {
  if (lit || scene.shadow_strength <= 0.0f) return 255;
  return static_cast<uint8_t>(std::lround((1.0f - scene.shadow_strength) * 255.0f));
}

// What one pixel's line of sight meets in one roof: the depth along the
// line and its rounded layer values, and once asked whether the point is in
// the sun.
struct RoofSight {
  uint32_t stamp = 0;      // the set's generation it was traced in; 0 never
  uint32_t lit_stamp = 0;  // the set's light generation `lit` holds for
  float t = 0.0f;
  int32_t y = 0, xz = 0;
  int16_t wx = 0, wz = 0, cell = 0;
  uint8_t face = 0;
  uint8_t hit = 0, lit = 0;
};

// What a roof's sights were traced from: the roof and the awning skirt.
struct RoofShapeKey {
  TileEditRoof roof{};
  RoofRect rect{};
  uint32_t skirt = 0;

  bool operator==(const RoofShapeKey& o) const {
    const TileEditRoof& a = roof;
    const TileEditRoof& b = o.roof;
    return a.first_column == b.first_column && a.first_row == b.first_row && a.last_column == b.last_column &&
           a.last_row == b.last_row && a.axis_x == b.axis_x && a.gables == b.gables && a.eave == b.eave &&
           a.ridge == b.ridge && a.shape == b.shape && a.open == b.open && a.shift_x == b.shift_x &&
           a.shift_z == b.shift_z && std::bit_cast<uint32_t>(rect.xmin) == std::bit_cast<uint32_t>(o.rect.xmin) &&
           std::bit_cast<uint32_t>(rect.xmax) == std::bit_cast<uint32_t>(o.rect.xmax) &&
           std::bit_cast<uint32_t>(rect.zmin) == std::bit_cast<uint32_t>(o.rect.zmin) &&
           std::bit_cast<uint32_t>(rect.zmax) == std::bit_cast<uint32_t>(o.rect.zmax) &&
           rect.cell_x0 == o.rect.cell_x0 && rect.cell_x1 == o.rect.cell_x1 && rect.cell_z0 == o.rect.cell_z0 &&
           rect.cell_z1 == o.rect.cell_z1 && skirt == o.skirt;
  }
};

// What their sun tests read: the sun, and the shade grid's and shadow
// band's cells under the roof (one triple a cell, a value out of range
// where there is none).
struct RoofLightKey {
  uint32_t sun_dx = 0, sun_dz = 0, sun_slope = 0;
  std::vector<int32_t> shade;
  bool operator==(const RoofLightKey&) const = default;
};

// The kept sights of one roof over its whole box of pixel places (u, v)
// relative to the map origin, stamped so that a new key empties the set
// (or only its sun answers) at once.
struct RoofSights {
  RoofShapeKey shape;
  RoofLightKey light;
  bool usable = false;
  uint32_t generation = 0, light_generation = 0;
  int32_t u0 = 0, v0 = 0, columns = 0, rows = 0;
  std::vector<RoofSight> cells;
};

namespace {

// The place box of a roof's pixels: u = column - (screen x + origin x),
// v = row - (screen y + origin y), as `roof_rows` bounds its screen box.
void sight_box(const RoofSolid& solid, int32_t* u0, int32_t* u1, int32_t* v0, int32_t* v1) {
  *v0 = static_cast<int32_t>(std::floor((solid.xmin + solid.zmin) / 4.0f - solid.Hr / 2.0f)) - 1;
  *v1 = static_cast<int32_t>(std::ceil((solid.xmax + solid.zmax) / 4.0f)) + 1;
  *u0 = static_cast<int32_t>(std::floor((solid.xmin - solid.zmax) / 2.0f)) - 1;
  *u1 = static_cast<int32_t>(std::ceil((solid.xmax - solid.zmin) / 2.0f)) + 1;
}

constexpr int32_t kNoCell = 1 << 20;
constexpr float kSightReach = 16384.0f;   // coordinates beyond: traced afresh every frame
constexpr int64_t kSightCells = 1 << 20;  // a larger box: the same

// The shade cells a roof's sun tests can read: every point they ask lies
// within a unit of its rectangle (a wall's test half a unit beyond it).
bool shade_cells(const SceneBuild& scene, const RoofRect& rect, std::vector<int32_t>& out) {
  out.clear();
  if (!(rect.xmin - 1.0f >= -1024.0f && rect.zmin - 1.0f >= -1024.0f && rect.xmax + 2.0f <= kSightReach &&
        rect.zmax + 2.0f <= kSightReach))
    return false;
  const int64_t gx0 = floor_to_int64((rect.xmin - 1.0f) / 4.0f), gx1 = floor_to_int64((rect.xmax + 2.0f) / 4.0f);
  const int64_t gz0 = floor_to_int64((rect.zmin - 1.0f) / 4.0f), gz1 = floor_to_int64((rect.zmax + 2.0f) / 4.0f);
  if ((gx1 - gx0 + 1) * (gz1 - gz0 + 1) > kSightCells) return false;
  const SceneBuild::ShadeGrid& g = scene.shade_grid;
  const size_t n =
      static_cast<size_t>(std::max(g_shadow_map_cols, 0)) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  const bool band = scene.any_open && n != 0 && g_shadow_map_top.size() == n && g_shadow_map_floor.size() == n &&
                    g_shadows_on;
  for (int64_t gz = gz0; gz <= gz1; ++gz) {
    for (int64_t gx = gx0; gx <= gx1; ++gx) {
      const int64_t column = gx - g.gx0, row = gz - g.gz0;
      out.push_back(g.height != nullptr && column >= 0 && column < g.columns && row >= 0 && row < g.rows
                        ? g.height[row * g.columns + column]
                        : kNoCell);
      // The band's cell of a point x >= -1024 is ((floor x + 1024) >> 2) - x0.
      const int64_t band_column = gx + 256 - g_shadow_map_x0, band_row = gz + 256 - g_shadow_map_z0;
      if (band && band_column >= 0 && band_column < g_shadow_map_cols && band_row >= 0 &&
          band_row < g_shadow_map_rows) {
        const size_t i = static_cast<size_t>(band_row * g_shadow_map_cols + band_column);
        out.push_back(g_shadow_map_floor[i]);
        out.push_back(g_shadow_map_top[i]);
      } else {
        out.push_back(kNoCell);
        out.push_back(kNoCell);
      }
    }
  }
  return true;
}

// The kept sight sets, one a roof of the list, reused from frame to frame.
std::vector<RoofSights> g_roof_sights;
RoofLightKey g_light_key;  // the key being built, storage reused

// Traces the line of sight of place (u, v) through the roof into `out`.
void trace_sight(const TileEditRoof& roof, const RoofSolid& solid, float skirt, int32_t u_place, int32_t v_place,
                 RoofSight& out) {
  out.hit = 0;
  const float v = static_cast<float>(v_place), u = static_cast<float>(u_place);
  const float X0 = u + 2.0f * v, Z0 = 2.0f * v - u;
  const float tmin = std::max(solid.xmin - X0, solid.zmin - Z0);
  const float tmax = std::min(solid.xmax - X0, solid.zmax - Z0);
  if (tmax < tmin) return;
  // The front edge: where the line leaves the footprint.
  const uint8_t wall_face = solid.xmax - X0 <= solid.zmax - Z0 ? 1 : 2;
  const float edge = solid.height(X0 + tmax, Z0 + tmax);
  if (roof.open && edge - tmax > skirt) return;  // passes under the awning
  float t = tmax;
  uint8_t face = wall_face;
  if (edge < tmax - kSlack) {
    if (!solid.top_hit(X0, Z0, tmin, tmax, &t, &face)) return;
    t = std::clamp(t, tmin, tmax);
  }
  const float wx = X0 + t, wz = Z0 + t;
  out.hit = 1;
  out.t = t;
  out.face = face;
  out.y = static_cast<int32_t>(round_half_away_long(t));
  out.xz = static_cast<int32_t>(round_half_away_long(4.0f * v + 2.0f * t));
  out.wx = static_cast<int16_t>(round_half_away_long(wx));
  out.wz = static_cast<int16_t>(round_half_away_long(wz));
  const int cz = std::clamp(floor_to_int(wz / 32.0f), roof.first_row, roof.last_row);
  const int cx = std::clamp(floor_to_int(wx / 32.0f), roof.first_column, roof.last_column);
  out.cell = static_cast<int16_t>((cz + 32) * 96 + cx + 32);
}

// Whether the point a hit sight of place (u, v) meets is in the sun.
bool sight_lit(const SceneBuild& scene, const TileEditRoof& roof, const RoofSolid& solid, int32_t u_place,
               int32_t v_place, const RoofSight& sight) {
  const float v = static_cast<float>(v_place), u = static_cast<float>(u_place);
  const float t = sight.t;
  const float wx = u + 2.0f * v + t, wz = 2.0f * v - u + t;
  if (roof.open) return awning_lit(scene, wx, wz, t);
  return sight.face != 0 ? wall_lit(scene, sight.face, wx, wz, t, true)
                         : solid.turned_to_sun(scene, wx, wz) && top_lit(scene, wx, wz, t);
}

// The next generation of a set's stamps; wrapping round, every stamp of
// the kind is cleared first.
uint32_t next_generation(uint32_t generation, std::vector<RoofSight>& cells, uint32_t RoofSight::*stamp) {
  if (++generation != 0) return generation;
  for (RoofSight& s : cells) s.*stamp = 0;
  return 1;
}

}  // namespace

void roofs_detail::forget_sights() {
  for (RoofSights& sights : g_roof_sights) sights.usable = false;
}

void roof_sights_prepare(RoofRowContext& context) {
  SceneBuild& scene = *context.scene;
  const size_t count = std::min(scene.roofs.size(), scene.roof_rects.size());
  if (g_roof_sights.size() < count) g_roof_sights.resize(count);
  context.sights = g_roof_sights.data();
  RoofLightKey& light = g_light_key;
  light.sun_dx = std::bit_cast<uint32_t>(scene.sun_dx);
  light.sun_dz = std::bit_cast<uint32_t>(scene.sun_dz);
  light.sun_slope = std::bit_cast<uint32_t>(scene.sun_slope);
  for (size_t i = 0; i < count; ++i) {
    const TileEditRoof& roof = scene.roofs[i];
    const RoofShapeKey shape{roof, scene.roof_rects[i], std::bit_cast<uint32_t>(roof.open ? awning_skirt() : 0.0f)};
    const bool usable = shade_cells(scene, shape.rect, light.shade);
    // A set kept for this roof further down the list (the list changed)
    // moves to its place.
    size_t found = count;
    for (size_t j = i; j < count && usable; ++j) {
      if (g_roof_sights[j].usable && g_roof_sights[j].shape == shape) {
        found = j;
        break;
      }
    }
    if (found < count && found != i) std::swap(g_roof_sights[i], g_roof_sights[found]);
    RoofSights& sights = g_roof_sights[i];
    if (found == count) {
      sights.usable = false;
      if (!usable) continue;
      const RoofSolid solid(roof, shape.rect);
      int32_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
      sight_box(solid, &u0, &u1, &v0, &v1);
      const int64_t cells = static_cast<int64_t>(std::max(u1 - u0, 0)) * static_cast<int64_t>(std::max(v1 - v0, 0));
      if (cells > kSightCells) continue;
      sights.shape = shape;
      sights.usable = true;
      sights.u0 = u0;
      sights.v0 = v0;
      sights.columns = std::max(u1 - u0, 0);
      sights.rows = std::max(v1 - v0, 0);
      if (sights.cells.size() < static_cast<size_t>(cells)) sights.cells.resize(static_cast<size_t>(cells));
      sights.generation = next_generation(sights.generation, sights.cells, &RoofSight::stamp);
      sights.light_generation = next_generation(sights.light_generation, sights.cells, &RoofSight::lit_stamp);
      sights.light = light;  // copied: each set's storage keeps its own size
    } else if (!(sights.light == light)) {
      sights.light_generation = next_generation(sights.light_generation, sights.cells, &RoofSight::lit_stamp);
      sights.light = light;
    }
  }
}

void roof_rows(const RoofRowContext& context, size_t index, int32_t first_row, int32_t end_row) {
  SceneBuild& scene = *context.scene;
  if (index >= scene.roofs.size() || index >= scene.roof_rects.size()) return;
  const TileEditRoof& roof = scene.roofs[index];
  const RoofSolid solid(roof, scene.roof_rects[index]);
  const int32_t W = scene.width, H = scene.height;
  const int32_t col0 = scene.screen_x + scene.origin_x, row0 = scene.screen_y + scene.origin_y;
  int32_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  sight_box(solid, &u0, &u1, &v0, &v1);
  const int32_t r_begin = std::max({row0 + v0, first_row, 0});
  const int32_t r_end = std::min({row0 + v1, end_row, H});
  const int32_t c_begin = std::max(col0 + u0, 0);
  const int32_t c_end = std::min(col0 + u1, W);
  if (r_begin >= r_end || c_begin >= c_end) return;

  const uint8_t* rgb = g_fill_frame_rgb;
  const bool open = roof.open;
  const size_t pixels = static_cast<size_t>(std::max<int64_t>(context.pixels, 0));
  const bool back = g_layer_back.size() == pixels && g_layer_bxz.size() == pixels && g_layer_by.size() == pixels;
  const bool back_ao = back && g_layer_back_ao.size() == pixels && g_layer_ao.size() == pixels;
  const bool roof_layer = g_layer_roof.size() == pixels;
  const bool awning_layer = g_layer_awning.size() == pixels;
  const float skirt = open ? awning_skirt() : 0.0f;
  const float sure = open ? awning_sure() : 0.0f;
  std::vector<uint8_t>& reject = g_awning_reject;
  if (open && rgb != nullptr) {
    reject.resize(pixels, 0);
    std::fill(reject.begin() + static_cast<ptrdiff_t>(r_begin) * W, reject.begin() + static_cast<ptrdiff_t>(r_end) * W,
              0);
  }
  // The awning's colours; only awnings (on the calling thread) fill it.
  thread_local std::vector<uint32_t> colours;
  colours.clear();
  auto colour_at = [rgb](size_t p) {
    return static_cast<uint32_t>(rgb[3 * p]) << 16 | static_cast<uint32_t>(rgb[3 * p + 1]) << 8 | rgb[3 * p + 2];
  };
  auto known = [](uint32_t c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
  // The kept sights cover the place box the screen box lies in.
  RoofSights* const sights = context.sights != nullptr && context.sights[index].usable &&
                                     context.sights[index].u0 == u0 && context.sights[index].v0 == v0 &&
                                     context.sights[index].columns == u1 - u0 && context.sights[index].rows == v1 - v0
                                 ? &context.sights[index]
                                 : nullptr;
  const uint32_t generation = sights != nullptr ? sights->generation : 0;
  const uint32_t light_generation = sights != nullptr ? sights->light_generation : 0;
  RoofSight fresh;

  // Closed roofs are visited once (sweep -1); awnings three times with a
  // picture (collect colours, BG1, BG0), else once as sweep 1.
  const int sweep_first = !open ? -1 : (rgb != nullptr ? 0 : 1);
  const int sweep_last = !open ? -1 : (rgb != nullptr ? 2 : 1);
  for (int sweep = sweep_first; sweep <= sweep_last; ++sweep) {
    if (sweep == 2 && colours.empty()) break;
    for (int32_t r = r_begin; r < r_end; ++r) {
      // Place (c - col0, r - row0) of the row's pixels: the row's kept
      // sights, indexed by column.
      RoofSight* const row_sights =
          sights != nullptr
              ? sights->cells.data() + static_cast<ptrdiff_t>(r - row0 - v0) * static_cast<ptrdiff_t>(sights->columns)
              : nullptr;
      const int32_t first_place = col0 + u0;
      for (int32_t c = c_begin; c < c_end; ++c) {
        const size_t i = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
        const int code = roof_resolved_code(scene, i);
        if (sweep == -1 ? code > 1 : (sweep == 2 ? code != 0 : code != 1)) continue;
        RoofSight* kept = &fresh;
        if (row_sights == nullptr) {
          trace_sight(roof, solid, skirt, c - col0, r - row0, fresh);
        } else {
          kept = row_sights + (c - first_place);
          if (kept->stamp != generation) {
            trace_sight(roof, solid, skirt, c - col0, r - row0, *kept);
            kept->stamp = generation;
            kept->lit_stamp = 0;
          }
        }
        RoofSight& sight = *kept;
        // The sun test, asked once a light generation.
        auto lit = [&] {
          if (row_sights == nullptr) return sight_lit(scene, roof, solid, c - col0, r - row0, sight);
          if (sight.lit_stamp != light_generation) {
            sight.lit = sight_lit(scene, roof, solid, c - col0, r - row0, sight) ? 1 : 0;
            sight.lit_stamp = light_generation;
          }
          return sight.lit != 0;
        };
        if (!sight.hit) continue;
        const float t = sight.t;
        const uint8_t face = sight.face;
        const bool covered = g_layer_covered[i] == 1;
        auto write_cell = [&] {
          if (context.cell_sized) g_layer_cell[i] = sight.cell;
        };
        auto write_surface = [&] {
          g_layer_y[i] = sight.y;
          g_layer_xz[i] = sight.xz;
          g_layer_covered[i] = 1;
          g_layer_surface[i] = face == 0 ? 1 : 2;
          if (context.face_sized) g_layer_face[i] = face;
          if (context.world_sized) {
            g_layer_wx[i] = sight.wx;
            g_layer_wz[i] = sight.wz;
          }
        };
        auto keep_behind = [&] {
          g_layer_bxz[i] = g_layer_xz[i];
          g_layer_by[i] = g_layer_y[i];
          g_layer_back[i] = g_layer_surface[i];
          if (back_ao) g_layer_back_ao[i] = g_layer_ao[i];
        };

        if (!open) {
          bool inside = false;
          if (context.cell_sized && g_layer_cell[i] >= 0) {
            const int cell = g_layer_cell[i];
            const int cx = cell % 96 - 32, cz = cell / 96 - 32;
            inside = cx >= roof.first_column && cx <= roof.last_column && cz >= roof.first_row && cz <= roof.last_row;
          }
          const float below = static_cast<float>(g_layer_y[i]);
          if (!inside && covered && t < below) continue;
          if (back) {
            if (inside || !covered || (roof_layer && g_layer_roof[i] == 1) || g_layer_surface[i] == 0 ||
                t - below <= 16.0f) {
              g_layer_back[i] = 0;
            } else {
              keep_behind();
            }
          }
          write_surface();
          if (roof_layer) g_layer_roof[i] = 1;
          write_cell();
          if (context.light && !(face != 0 && inside && t <= solid.He + 0.5f))
            g_layer_ao[i] = roof_light_byte(scene, lit());
          continue;
        }

        if (covered && t < static_cast<float>(g_layer_y[i])) continue;
        const int plain = roof_plain_code(scene, i);
        if (sweep == 2 && plain != 0) continue;
        if (sweep == 0) {
          if (plain == 1 && face == 0 && t > solid.He + sure * solid.rise) {
            const uint32_t colour = colour_at(i);
            if (!known(colour)) colours.push_back(colour);
          }
          continue;
        }
        if (sweep == 1) {
          if (rgb != nullptr && plain == 1 && !colours.empty() && !known(colour_at(i))) {
            reject[i] = 1;
            continue;
          }
        } else {
          // A BG0 pixel is the awning's only between awning pixels of its row
          // at most eight pixels away on both sides.
          if (!awning_layer) continue;
          int left = 0;
          for (int32_t x = c - 1; x >= std::max(c - 8, 0); --x) {
            const size_t j = i - static_cast<size_t>(c - x);
            if (g_layer_awning[j] != 0) {
              left = 1;
              break;
            }
            if (reject[j] != 0) {
              left = 2;
              break;
            }
            if (roof_plain_code(scene, j) != 0) break;
          }
          if (left == 0) continue;
          bool complete = false;
          for (int32_t x = c + 1; x <= std::min(c + 8, W - 1); ++x) {
            const size_t j = i + static_cast<size_t>(x - c);
            if (g_layer_awning[j] != 0) {
              complete = true;
              break;
            }
            if (reject[j] != 0) {
              complete = left == 1;
              break;
            }
            if (roof_plain_code(scene, j) != 0) break;
          }
          if (!complete || !known(colour_at(i))) continue;
        }
        if (back) {
          if (covered && g_layer_surface[i] != 0) {
            keep_behind();
          } else {
            g_layer_back[i] = 0;
          }
        }
        write_surface();
        if (awning_layer) g_layer_awning[i] = code == 0 ? 2 : 1;
        if (context.awning_dump != nullptr) context.awning_dump[i] = static_cast<uint8_t>(face == 0 ? 1 : face + 1);
        write_cell();
        if (context.light) g_layer_ao[i] = roof_light_byte(scene, lit());
      }
    }
  }
}

}  // namespace zan
