#include <algorithm>
#include <cmath>

#include "zan/layers/shade_step.h"
#include "zan/scene.h"

namespace zan {

namespace {

using zan_focus_detail::SceneBuild;

// The grid pixel of a world point, false outside the shade grid.
bool grid_pixel(const SceneBuild& s, float x, float z, size_t* p) {
  const auto& g = s.shade_grid;
  const int c = static_cast<int>(std::floor(x * 8.0f / 32.0f)) - g.gx0;
  const int r = static_cast<int>(std::floor(z * 8.0f / 32.0f)) - g.gz0;
  if (c < 0 || r < 0 || c >= g.columns || r >= g.rows) return false;
  *p = static_cast<size_t>(r) * g.columns + c;
  return true;
}

bool shaded(const SceneBuild& s, float x, float z, float y) {
  size_t p;
  if (!s.shade_grid.height || !grid_pixel(s, x, z, &p)) return false;
  const float yh = y + 0.5f;
  if (static_cast<float>(s.shade_grid.height[p]) > yh) return true;
  const size_t n = static_cast<size_t>(g_shadow_map_cols) * static_cast<size_t>(std::max(g_shadow_map_rows, 0));
  if (!s.any_open || !g_shadows_on || g_shadow_map_cols <= 0 || g_shadow_map_top.size() != n ||
      g_shadow_map_floor.size() != n) {
    return false;
  }
  const float fx = std::floor(x), fz = std::floor(z);
  if (fx < -1024.0f || fz < -1024.0f) return false;
  const int bc = ((static_cast<int>(fx) + 1024) >> 2) - g_shadow_map_x0;
  const int br = ((static_cast<int>(fz) + 1024) >> 2) - g_shadow_map_z0;
  if (bc < 0 || br < 0 || bc >= g_shadow_map_cols || br >= g_shadow_map_rows) return false;
  const size_t b = static_cast<size_t>(br) * g_shadow_map_cols + bc;
  const int16_t top = g_shadow_map_top[b];
  return top != -32768 && y >= static_cast<float>(g_shadow_map_floor[b]) && yh < static_cast<float>(top);
}

int32_t cell_level(const SceneBuild& s, float x, float z) {
  const int cx = static_cast<int>(std::floor(x / 32.0f)), cz = static_cast<int>(std::floor(z / 32.0f));
  if (!s.height_grid || cx < -32 || cx > 63 || cz < -32 || cz > 63) return -1;
  return s.height_grid[(cz + 32) * 96 + (cx + 32)];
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
  const bool s0 = scene.shade_grid.height && shaded(scene, x, z, y);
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
  const int32_t K = cell_level(scene, x, z);
  int taken = 0, hits = 0;
  const float probes[4][2] = {{x + L, z}, {x - L, z}, {x, z + L}, {x, z - L}};
  for (const auto& q : probes) occluder_test(false, scene, K, &taken, &hits, y, q[0], q[1]);
  if (s0 && hits == taken) return 1.0f;
  if (!s0 && hits == 0) return 0.0f;
  int n = 0, sum = 0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      occluder_test(false, scene, K, &n, &sum, y, x + static_cast<float>(i) * L / 2.0f,
                    z + static_cast<float>(j) * L / 2.0f);
    }
  }
  return n > 0 ? static_cast<float>(sum) / static_cast<float>(n) : centre;
}

}  // namespace zan
