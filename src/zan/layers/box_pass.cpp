// The box pass: the map's boxes (solids on one cell, flat or with one
// ridge) drawn over the roofs with the roofs' sight-line method and sun
// rules, then the roof-and-box result handed to the roof cache.
#include <algorithm>
#include <cmath>

#include "zan/layers/roofs.h"

namespace zan {

namespace {

// Draws each box by following every candidate pixel's sight line through the box's footprint until
// it meets a front wall or the top. On that line the point at parameter t is (X0 + t, Z0 + t) at
// height t, so a larger t is both higher and nearer the viewer. This solid supplies the top's
// height and its side towards the sun, and the pass compares the hit with what the pixel holds,
// saves the old surface and writes the new one. Boxes run before the cache takes the layers.
struct BoxSolid {
  const BoxRect& b;
  bool ridged;
  float m, hw;

  explicit BoxSolid(const BoxRect& box)
      : b(box),
        ridged(box.peak > box.top),
        m(box.along_x ? (box.z0 + box.z1) / 2.0f : (box.x0 + box.x1) / 2.0f),
        hw(box.along_x ? (box.z1 - box.z0) / 2.0f : (box.x1 - box.x0) / 2.0f) {}

  float across(float x, float z) const { return b.along_x ? z : x; }
  float height(float x, float z) const {
    if (!ridged || hw <= 0.0f) return b.top;
    // The height falls in a straight line from the ridge to the eaves: with top 32, peak 48 and
    // half-width 16, a point 8 from the ridge is at 40.
    return b.peak - std::fabs(across(x, z) - m) * (b.peak - b.top) / hw;
  }
  bool turned_to_sun(const SceneBuild& scene, float x, float z) const {
    if (!ridged || hw <= 0.0f) return true;
    const float fall = (b.peak - b.top) / hw;  // -dH/dp
    // The slope leans away from the ridge, so its sign flips there. With a fall of 1, a sun
    // component of -1 across the ridge and sun_slope 0.5, the far side gives -0.5 and is dark, the
    // near side 1.5 and is lit.
    const float g = across(x, z) >= m ? fall : -fall;
    return g * (b.along_x ? scene.sun_dz : scene.sun_dx) + scene.sun_slope > 0.0f;
  }
};

}  // namespace

namespace zan_focus_detail {

void SceneBuild::roof_boxes_keep() {
  stage_timer_lap(timer, "scene.boxes");
  // On a roof cache hit the drawing is skipped, yet the call at the end still runs.
  if (!roof_hit && !boxes.empty()) {
    const int32_t W = std::max(width, 0), H = std::max(height, 0);
    const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
    const bool cell_sized = g_layer_cell.size() == n, face_sized = g_layer_face.size() == n;
    const bool world_sized = g_layer_wx.size() == n && g_layer_wz.size() == n;
    const bool light = g_layer_ao.size() == n && (ao_strength > 0.0f || shadow_strength > 0.0f);
    const bool protect = !roofs.empty() && g_layer_roof.size() == n;
    const bool back = g_layer_back.size() == n && g_layer_bxz.size() == n && g_layer_by.size() == n;
    const bool back_ao = back && g_layer_back_ao.size() == n && g_layer_ao.size() == n;
    const int32_t col0 = screen_x + origin_x, row0 = screen_y + origin_y;
    for (const BoxRect& box : boxes) {
      const BoxSolid solid(box);
      const int32_t r_begin =
          std::max(row0 + static_cast<int32_t>(std::floor((box.x0 + box.z0) / 4.0f - box.peak / 2.0f)) - 1, 0);
      const int32_t r_end = std::min(row0 + static_cast<int32_t>(std::ceil((box.x1 + box.z1) / 4.0f)) + 1, H);
      const int32_t c_begin = std::max(col0 + static_cast<int32_t>(std::floor((box.x0 - box.z1) / 2.0f)) - 1, 0);
      const int32_t c_end = std::min(col0 + static_cast<int32_t>(std::ceil((box.x1 - box.z0) / 2.0f)) + 1, W);
      for (int32_t r = r_begin; r < r_end; ++r) {
        const float v = static_cast<float>(r - row0);
        for (int32_t c = c_begin; c < c_end; ++c) {
          const size_t i = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
          if (roof_resolved_code(*this, i) > 1) continue;
          const float u = static_cast<float>(c - col0);
          const float X0 = u + 2.0f * v, Z0 = 2.0f * v - u;
          // The part of the sight line inside the footprint; an empty range means the pixel's line
          // misses the box.
          const float tmin = std::max(box.x0 - X0, box.z0 - Z0);
          const float tmax = std::min(box.x1 - X0, box.z1 - Z0);
          if (tmax < tmin) continue;
          float t = tmax;
          // The line leaves through whichever side it reaches first: 1 is the x1 wall, 2 the z1
          // wall. This holds if the top is not below the line there.
          uint8_t face = box.z1 - Z0 >= box.x1 - X0 ? 1 : 2;
          if (solid.height(X0 + tmax, Z0 + tmax) - tmax < 0.0f) {
            // The top: g(t) = H - t is linear between tmax, the ridge
            // crossing and tmin.
            float points[3];
            int count = 0;
            points[count++] = tmax;
            const float a0 = box.along_x ? Z0 : X0;
            if (solid.ridged && solid.m - a0 > tmin && solid.m - a0 < tmax) points[count++] = solid.m - a0;
            points[count++] = tmin;
            auto g = [&](float s) { return solid.height(X0 + s, Z0 + s) - s; };
            bool found = false;
            float previous_t = points[0], previous_g = g(points[0]);
            for (int k = 1; k < count && !found; ++k) {
              const float gk = g(points[k]);
              if (gk >= -1e-3f) {
                // Interpolates the zero between the two points: -8 at t 40 and 8 at t 24 give 24 +
                // 8 / 16 x 16 = 32. The small tolerance accepts a line that just grazes an edge.
                t = gk <= 0.0f ? points[k] : points[k] + gk / (gk - previous_g) * (previous_t - points[k]);
                found = true;
              }
              previous_t = points[k];
              previous_g = gk;
            }
            if (!found) continue;
            face = 0;
          }
          // Heights on one sight line compare directly as nearness, so a covered pixel at 48 keeps
          // its surface against a hit at 40; an equal height goes to the box.
          if (g_layer_covered[i] == 1 && t < static_cast<float>(g_layer_y[i])) continue;
          // The old surface has to be copied before the write replaces it. A roof pixel keeps the
          // back surface it already has.
          if (back && !(protect && g_layer_roof[i] != 0)) {
            if (g_layer_covered[i] == 1 && g_layer_surface[i] != 0) {
              g_layer_bxz[i] = g_layer_xz[i];
              g_layer_by[i] = g_layer_y[i];
              g_layer_back[i] = g_layer_surface[i];
              if (back_ao) g_layer_back_ao[i] = g_layer_ao[i];
            } else {
              g_layer_back[i] = 0;
            }
          }
          const float wx = X0 + t, wz = Z0 + t;
          write_surface_pixel(i, r - row0, t, wx, wz, face, face_sized, world_sized);
          if (cell_sized) g_layer_cell[i] = static_cast<int16_t>((box.cell_z + 32) * 96 + box.cell_x + 32);
          if (light) {
            const bool lit = face != 0 ? wall_lit(*this, face, wx, wz, t, true)
                                       : solid.turned_to_sun(*this, wx, wz) && top_lit(*this, wx, wz, t);
            g_layer_ao[i] = roof_light_byte(*this, lit);
          }
        }
      }
    }
  }
  stage_timer_lap(timer, "roofs.keep");
  roof_cache_keep(*this);
}

}  // namespace zan_focus_detail

}  // namespace zan
