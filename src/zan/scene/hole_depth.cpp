// Depth for the floor holes of map 100, which the game draws in two flat
// colours: the AO layer is darkened inside each hole, more so away from
// its rim and near the top of each vertical run. The factors depend only
// on which pixels show the hole colours, so they are kept while that set
// (its hash and count) stays the same.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace {

// The pixel set the kept factors were built from. The default count of 0 matches no real set,
// because floor_hole_ao returns before the comparison when it finds no hole pixel.
struct HoleKey {
  uint32_t hash = 0;
  uint64_t count = 0;
  size_t size = 0;
};

thread_local std::vector<uint8_t> g_floor_hole_pixels;
thread_local std::vector<uint8_t> g_floor_hole_solid;
thread_local std::vector<uint8_t> g_floor_hole_region;
thread_local std::vector<uint8_t> g_floor_hole_factors;
thread_local HoleKey g_floor_hole_key;
uint64_t g_hole_recomputes = 0;

bool hole_colour(const uint8_t* c) {
  return (c[0] == 57 && c[1] == 66 && c[2] == 82) || (c[0] == 33 && c[1] == 49 && c[2] == 66);
}

// Widens the region by one pixel in all eight directions, but only onto hole-coloured pixels.
// Neighbours are read from the copy taken first; reading the region while it is written would let
// one pass spread along a whole row.
void grow(int w, int h) {
  std::vector<uint8_t>& region = g_floor_hole_region;
  std::vector<uint8_t>& before = g_floor_hole_solid;  // reused: the solid set is no longer needed
  before = region;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!g_floor_hole_pixels[i] || before[i]) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && before[static_cast<size_t>(ny) * w + nx]) near = true;
        }
      if (near) region[i] = 1;
    }
}

void recompute(int w, int h) {
  ++g_hole_recomputes;
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t stride = static_cast<size_t>(w) + 1;
  // Summed-area table with an extra zero row and column, so a window's count takes four reads and
  // the frame's first row and column need no special case.
  std::vector<int32_t> integral(stride * (static_cast<size_t>(h) + 1), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      integral[(y + 1) * stride + x + 1] = g_floor_hole_pixels[static_cast<size_t>(y) * w + x] + integral[y * stride + x + 1] +
                                           integral[(y + 1) * stride + x] - integral[y * stride + x];
  g_floor_hole_region.assign(len, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!g_floor_hole_pixels[i]) continue;
      const int x0 = std::max(0, x - 2), x1 = std::min(w, x + 3), y0 = std::max(0, y - 2), y1 = std::min(h, y + 3);
      const int count = integral[y1 * stride + x1] - integral[y0 * stride + x1] - integral[y1 * stride + x0] + integral[y0 * stride + x0];
      // At least 80% of the window, clipped to the frame, must be hole-coloured: 20 of 25 pixels
      // inside the frame, 8 of 9 in a corner. Stray pixels of a hole colour drop out here.
      if (5 * count >= 4 * (x1 - x0) * (y1 - y0)) g_floor_hole_region[i] = 1;
    }
  // The window test also drops hole pixels near an edge; two passes win back those within two
  // pixels of the region.
  grow(w, h);
  grow(w, h);

  std::vector<float> d(len);
  // Becomes the distance to the nearest pixel outside the region, with 99 as the unknown start. A
  // sweep from the upper left and one from the lower right add 1 per straight step and 1.4 per
  // diagonal one, so a rim pixel ends at 1. The frame border is no rim: neighbours beyond it are
  // skipped.
  for (size_t i = 0; i < len; ++i) d[i] = g_floor_hole_region[i] ? 99.0f : 0.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float& v = d[static_cast<size_t>(y) * w + x];
      if (v == 0.0f) continue;
      if (x > 0) v = std::min(v, d[static_cast<size_t>(y) * w + x - 1] + 1.0f);
      if (y > 0) {
        const float* up = &d[static_cast<size_t>(y - 1) * w];
        v = std::min(v, up[x] + 1.0f);
        if (x > 0) v = std::min(v, up[x - 1] + 1.4f);
        if (x + 1 < w) v = std::min(v, up[x + 1] + 1.4f);
      }
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      float& v = d[static_cast<size_t>(y) * w + x];
      if (v == 0.0f) continue;
      if (x + 1 < w) v = std::min(v, d[static_cast<size_t>(y) * w + x + 1] + 1.0f);
      if (y + 1 < h) {
        const float* down = &d[static_cast<size_t>(y + 1) * w];
        v = std::min(v, down[x] + 1.0f);
        if (x + 1 < w) v = std::min(v, down[x + 1] + 1.4f);
        if (x > 0) v = std::min(v, down[x - 1] + 1.4f);
      }
    }
  g_floor_hole_factors.assign(len, 255);
  for (int x = 0; x < w; ++x) {
    int run = -1;
    for (int y = 0; y < h; ++y) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!g_floor_hole_region[i]) {
        run = -1;
        continue;
      }
      ++run;
      // 1 at the rim (d = 1), 0.625 at d = 3, and 0.25 from d = 5 on.
      const double rim = 1.0 - 0.75 * std::min((static_cast<double>(d[i]) - 1.0) * 0.25, 1.0);
      // 0.25 at the top of a run, rising towards 1 further down. A rim pixel at the top stores
      // 0.25 * 255, rounded to 64.
      const double top = 1.0 - 0.75 * std::exp(-run / 3.0);
      g_floor_hole_factors[i] = static_cast<uint8_t>(std::lround(rim * top * 255.0));
    }
  }
}

}  // namespace

// Returns a darkened copy of g_layer_ao, which itself stays unchanged, or null when switched off,
// on another map, on missing or wrongly sized input, or when no pixel shows a hole colour.
const uint8_t* floor_hole_ao(const uint8_t* codes, const uint8_t* rgb, int w, int h) {
  static const bool off = env_text("ZAN_NO_HOLE_DEPTH") != nullptr;
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (off || !rgb || !codes || g_layer_ao.size() != len || scene_pixels_detail::captured_map() != 100) return nullptr;
  const FrameCapture& c = g_frame_capture;
  const uint8_t* under = c.under_valid && c.under.size() == len * 3 ? c.under.data() : nullptr;
  const uint8_t* layers = g_pixel_layers;
  g_floor_hole_pixels.assign(len, 0);
  uint32_t hash = 0x811C9DC5u;
  uint64_t count = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t* colour = rgb + 3 * i;
    if (under) {
      // Under a top layer of 1 or 4 the colour comes from the under picture, so what that layer
      // shows does not change the hole set.
      const int top = scene_pixels_detail::top_layer(codes, layers, c.layer_mask, i);
      if (top == 1 || top == 4) colour = under + 3 * i;
    }
    if (!hole_colour(colour)) continue;
    g_floor_hole_pixels[i] = 1;
    // The position is hashed, so a hole that moves without changing its pixel count still gives a
    // new key.
    hash = (hash ^ static_cast<uint32_t>(i)) * 16777619u;
    ++count;
  }
  if (count == 0) return nullptr;
  HoleKey& key = g_floor_hole_key;
  if (key.hash != hash || key.count != count || key.size != len || g_floor_hole_factors.size() != len) {
    key = {hash, count, len};
    recompute(w, h);
  }
  g_floor_hole_ao.assign(g_layer_ao.begin(), g_layer_ao.end());
  for (size_t i = 0; i < len; ++i) {
    const uint32_t f = g_floor_hole_factors[i];
    // Adding 127 rounds to nearest: factor 64 on an AO of 200 gives 12927 / 255 = 50.
    if (f != 255) g_floor_hole_ao[i] = static_cast<uint8_t>((f * g_floor_hole_ao[i] + 127) / 255);
  }
  return g_floor_hole_ao.data();
}

namespace scene_pixels_detail {
uint64_t hole_recomputes() { return g_hole_recomputes; }
}  // namespace scene_pixels_detail

}  // namespace zan
