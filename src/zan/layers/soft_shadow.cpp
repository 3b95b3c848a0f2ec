#include <algorithm>
#include <cmath>

#include "zan/layers/shade_step.h"
#include "zan/scene.h"

namespace zan {

namespace {

using zan_focus_detail::SceneBuild;

// static_cast<int>(std::floor(v)) without the library call, for any v the
// cast is defined for: these run several times a terrain pixel.
inline int floor_int(float v) {
  const int t = static_cast<int>(v);
  return static_cast<float>(t) > v ? t - 1 : t;
}

// The grid pixel of a world point, false outside the shade grid.
bool grid_pixel(const SceneBuild& s, float x, float z, size_t* p) {
  const auto& g = s.shade_grid;
  const int c = floor_int(x * 8.0f / 32.0f) - g.gx0;
  const int r = floor_int(z * 8.0f / 32.0f) - g.gz0;
  if (c < 0 || r < 0 || c >= g.columns || r >= g.rows) return false;
  *p = static_cast<size_t>(r) * g.columns + c;
  return true;
}

// `shaded` for a point whose shade-grid pixel is p.
bool shaded_pixel(const SceneBuild& s, size_t p, float x, float z, float y) {
  const float yh = y + 0.5f;
  if (static_cast<float>(s.shade_grid.height[p]) > yh) return true;
  const size_t n = static_cast<size_t>(g_shadow_map_cols) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  if (!s.any_open || !g_shadows_on || g_shadow_map_cols <= 0 || g_shadow_map_top.size() != n ||
      g_shadow_map_floor.size() != n) {
    return false;
  }
  const int fx = floor_int(x), fz = floor_int(z);
  if (fx < -1024 || fz < -1024) return false;
  const int bc = ((fx + 1024) >> 2) - g_shadow_map_x0;
  const int br = ((fz + 1024) >> 2) - g_shadow_map_z0;
  if (bc < 0 || br < 0 || bc >= g_shadow_map_cols || br >= g_shadow_map_rows) return false;
  const size_t b = static_cast<size_t>(br) * g_shadow_map_cols + bc;
  const int16_t top = g_shadow_map_top[b];
  return top != -32768 && y >= static_cast<float>(g_shadow_map_floor[b]) && yh < static_cast<float>(top);
}

bool shaded(const SceneBuild& s, float x, float z, float y) {
  size_t p;
  if (!s.shade_grid.height || !grid_pixel(s, x, z, &p)) return false;
  return shaded_pixel(s, p, x, z, y);
}

int32_t cell_level(const SceneBuild& s, float x, float z) {
  const int cx = floor_int(x / 32.0f), cz = floor_int(z / 32.0f);
  if (!s.height_grid || cx < -32 || cx > 63 || cz < -32 || cz > 63) return -1;
  return s.height_grid[(cz + 32) * 96 + (cx + 32)];
}

// The grids the soft query's samples read, looked up once a query.
struct SoftGrids {
  const int16_t* height;  // null: no shade grid
  int grid_x0, grid_z0, grid_columns, grid_rows;
  const int16_t* band_top;  // null: no awning bands
  const int16_t* band_floor;
  int band_columns;
  const int32_t* levels;  // 96 x 96 cell levels, null none
};

SoftGrids soft_grids(const SceneBuild& s) {
  SoftGrids q;
  const auto& g = s.shade_grid;
  q.height = g.height;
  q.grid_x0 = g.gx0;
  q.grid_z0 = g.gz0;
  q.grid_columns = g.columns;
  q.grid_rows = g.rows;
  const size_t n = static_cast<size_t>(g_shadow_map_cols) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  const bool bands = s.any_open && g_shadows_on && g_shadow_map_cols > 0 && g_shadow_map_top.size() == n &&
                     g_shadow_map_floor.size() == n;
  q.band_top = bands ? g_shadow_map_top.data() : nullptr;
  q.band_floor = bands ? g_shadow_map_floor.data() : nullptr;
  q.band_columns = g_shadow_map_cols;
  q.levels = s.height_grid;
  return q;
}

// One sample coordinate's part of `shaded` and `cell_level`: its shade-grid
// column (or row), awning-band column and cell column plus 32, each -1 when
// the coordinate falls outside.
struct AxisPoint {
  int grid, band, cell;
};

AxisPoint axis_point(float v, int grid0, int grid_count, int band0, int band_count) {
  AxisPoint a;
  const int g = floor_int(v * 8.0f / 32.0f) - grid0;
  a.grid = g >= 0 && g < grid_count ? g : -1;
  const int f = floor_int(v);
  a.band = -1;
  if (f >= -1024) {
    const int b = ((f + 1024) >> 2) - band0;
    if (b >= 0 && b < band_count) a.band = b;
  }
  const int c = floor_int(v / 32.0f);
  a.cell = c >= -32 && c <= 63 ? c + 32 : -1;
  return a;
}

// `shaded` from the two coordinates' parts.
bool shaded_at(const SoftGrids& q, const AxisPoint& ax, const AxisPoint& az, float y) {
  if (!q.height || ax.grid < 0 || az.grid < 0) return false;
  const float yh = y + 0.5f;
  if (static_cast<float>(q.height[static_cast<size_t>(az.grid) * q.grid_columns + ax.grid]) > yh) return true;
  if (!q.band_top || ax.band < 0 || az.band < 0) return false;
  const size_t b = static_cast<size_t>(az.band) * q.band_columns + ax.band;
  const int16_t top = q.band_top[b];
  return top != -32768 && y >= static_cast<float>(q.band_floor[b]) && yh < static_cast<float>(top);
}

// `cell_level` from the two coordinates' parts.
int32_t level_at(const SoftGrids& q, const AxisPoint& ax, const AxisPoint& az) {
  if (!q.levels || ax.cell < 0 || az.cell < 0) return -1;
  return q.levels[az.cell * 96 + ax.cell];
}

// `occluder_test` with a cell level to match, from the two parts.
void sample(const SoftGrids& q, int32_t expected, const AxisPoint& ax, const AxisPoint& az, float y, int* count,
            int* hits) {
  if (level_at(q, ax, az) != expected) return;
  *count += 1;
  if (shaded_at(q, ax, az, y)) *hits += 1;
}

}  // namespace

bool shadow_point_shaded(const SceneBuild& scene, float x, float z, float y) { return shaded(scene, x, z, y); }

void occluder_test(bool any_cell, const SceneBuild& scene, int32_t expected, int* count, int* hits, float y, float x,
                   float z) {
  if (!any_cell && cell_level(scene, x, z) != expected) return;
  *count += 1;
  if (shaded(scene, x, z, y)) *hits += 1;
}

float shadow_coverage_at(const SceneBuild& scene, float x, float z, float y, float line) {
  size_t p;
  if (!grid_pixel(scene, x, z, &p)) return 0.0f;
  const bool s0 = scene.shade_grid.height && shaded_pixel(scene, p, x, z, y);
  const float centre = s0 ? 1.0f : 0.0f;
  if (!(scene.shade_soft > 0.0f) || !scene.shade_reach) return centre;
  if (line != 0.0f) {
    const float L = std::min(static_cast<float>(scene.shade_reach[p]) * scene.shade_soft, 16.0f);
    if (L < 1.0f) return centre;
    const bool a = shaded(scene, x, z + L * line, y), b = shaded(scene, x, z - L * line, y);
    if (s0 && a && b) return 1.0f;
    if (!s0 && !a && !b) return 0.0f;
    int hits = 0;
    for (int j = -2; j <= 2; ++j) hits += shaded(scene, x, z + static_cast<float>(j) * L * line / 2.0f, y) ? 1 : 0;
    return static_cast<float>(hits) / 5.0f;
  }
  if (scene.shade_soft_zone && scene.shade_soft_zone[p] == 0) return centre;
  const float L = std::min(static_cast<float>(scene.shade_reach[p]) * scene.shade_soft, 16.0f);
  if (L < 1.0f) return centre;
  // The probes and the 5 x 5 pattern share five columns and five rows:
  // offset i * L / 2 with i = -2..2 (i = +-2 is exactly +-L), so each
  // column's and row's part of the tests is worked out once.
  const SoftGrids q = soft_grids(scene);
  AxisPoint xs[5], zs[5];
  for (int i = -2; i <= 2; ++i) {
    const float offset = static_cast<float>(i) * L / 2.0f;
    xs[i + 2] = axis_point(x + offset, q.grid_x0, q.grid_columns, g_shadow_map_x0, g_shadow_map_cols);
    zs[i + 2] = axis_point(z + offset, q.grid_z0, q.grid_rows, g_shadow_map_z0, g_shadow_map_rows);
  }
  const int32_t K = level_at(q, xs[2], zs[2]);
  int taken = 0, hits = 0;
  const int probes[4][2] = {{4, 2}, {0, 2}, {2, 4}, {2, 0}};
  for (const auto& at : probes) sample(q, K, xs[at[0]], zs[at[1]], y, &taken, &hits);
  if (s0 && hits == taken) return 1.0f;
  if (!s0 && hits == 0) return 0.0f;
  int n = 0, sum = 0;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) sample(q, K, xs[i], zs[j], y, &n, &sum);
  }
  return n > 0 ? static_cast<float>(sum) / static_cast<float>(n) : centre;
}

}  // namespace zan
