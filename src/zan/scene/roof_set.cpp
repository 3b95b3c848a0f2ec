/*
 * Works out roof heights in world units and finds the roof over a point. box_height_at picks the
 * first roof that has the wanted open flag and contains the point, then roof_surface turns that
 * roof's shape code into a height. The cell index lists ids in ascending order, so overlapping
 * roofs resolve alike through the index or the full scan.
 */
#include "zan/scene/roof_set.h"

#include <algorithm>
#include <cmath>

namespace zan {

// The surface height of one roof at a point inside its rectangle.
float roof_surface(const TileEditRoof& roof, const RoofRect& rect, float x, float z) {
  const float eave = static_cast<float>(roof.eave) * 8.0f;
  const float ridge = static_cast<float>(roof.ridge) * 8.0f;
  const float rise = ridge - eave;
  const int shape = roof.shape;
  if (shape == 11) {
    const float cx = (rect.xmin + rect.xmax) * 0.5f, cz = (rect.zmin + rect.zmax) * 0.5f;
    const float hx = (rect.xmax - rect.xmin) * 0.5f, hz = (rect.zmax - rect.zmin) * 0.5f;
    // The larger normalized distance wins, which gives four flat slopes: ridge height at the
    // centre, eave height along the whole border.
    return ridge - rise * std::max(std::fabs(x - cx) / hx, std::fabs(z - cz) / hz);
  }
  if (shape >= 3) {
    // Peak (3..6) or low point (7..10) at a corner: +X+Z, +X-Z, -X-Z, -X+Z.
    const int s = shape - 3;
    const float w = rect.xmax - rect.xmin, d = rect.zmax - rect.zmin;
    const float fx = (s & 2) ? (x - rect.xmin) / w : (rect.xmax - x) / w;
    const float fz = ((9 >> (s & 3)) & 1) ? (rect.zmax - z) / d : (z - rect.zmin) / d;
    const float m = std::max(fz, fx);
    return shape <= 6 ? ridge - rise * m : eave + rise * m;
  }
  // Step roofs: gables repeated along the profile's axis. Fewer than one
  // gable would divide by zero; such a roof counts as one.
  const bool along_z = roof.axis_x;
  const float p = along_z ? z : x;
  const float a0 = along_z ? rect.zmin : rect.xmin;
  const float a1 = along_z ? rect.zmax : rect.xmax;
  const int n = std::max(roof.gables, 1);
  const float c = (a1 - a0) / static_cast<float>(n);
  // With a span of 0 to 64 and two gables, p = 40 falls in gable 1, which starts at 32; shape 1 is
  // then a quarter of the rise below the ridge, shape 2 three quarters, other shapes half.
  const int i = std::clamp(static_cast<int>((p - a0) / c), 0, n - 1);
  const float s0 = a0 + static_cast<float>(i) * c;
  if (shape == 1) return ridge - (p - s0) * rise / c;
  if (shape == 2) return ridge - (s0 + c - p) * rise / c;
  return ridge - std::fabs(p - (s0 + c * 0.5f)) * rise / (c * 0.5f);
}

bool RoofSet::box_height_at(float x, float z, float* height, uint8_t open) const {
  const bool want_open = open != 0;
  auto try_roof = [&](size_t k) {
    const TileEditRoof& roof = roofs[k];
    const RoofRect& rect = roof_rects[k];
    if (roof.open != want_open) return false;
    if (!(rect.xmin <= x && x < rect.xmax && rect.zmin <= z && z < rect.zmax)) return false;
    *height = roof_surface(roof, rect, x, z);
    return true;
  };
  const float cx = std::floor(x / 32.0f), cz = std::floor(z / 32.0f);
  // The range is tested on the floats, before the casts, so a far-off point cannot overflow an
  // int; it goes to the scan instead.
  if (roof_starts && cx >= -32.0f && cx <= 63.0f && cz >= -32.0f && cz <= 63.0f) {
    const int cell = (static_cast<int>(cz) + 32) * 96 + (static_cast<int>(cx) + 32);
    for (uint32_t i = roof_starts[cell]; i < roof_starts[cell + 1]; ++i) {
      if (roof_ids[i] < roof_count && try_roof(roof_ids[i])) return true;
    }
    // No scan follows, so the index must list a roof in every cell its rectangle touches.
    return false;
  }
  for (size_t k = 0; k < roof_count; ++k) {
    if (try_roof(k)) return true;
  }
  return false;
}

}  // namespace zan
