// Stage "warp.places": every frame pixel gets a place (depth code, height,
// surface kind) from the scene layers; lifted pixels take the ground's
// place, and surface places spread up to three pixels into holes that show
// the lower layers. Then the mean view height and the held reference height.
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace zan {

namespace {

// Process-wide buffers: sized each frame, capacity kept.
std::vector<int32_t> g_place_xz;
std::vector<int32_t> g_place_y;
std::vector<uint8_t> g_place_surface;
std::vector<uint8_t> g_card_mask;
std::vector<uint8_t> g_hole;
std::vector<uint8_t> g_spread_distance;
std::vector<uint32_t> g_seed_queue;

template <typename T>
void copy_layer(std::vector<T>& dst, const T* src, size_t n) {
  dst.resize(n);
  if (src)
    std::memcpy(dst.data(), src, n * sizeof(T));
  else
    std::memset(dst.data(), 0, n * sizeof(T));
}

// Top layer 0 or 1 (bits 1 to 3 of the code clear).
bool low_top_layer(uint8_t code) { return (code & 0x0E) == 0; }

}  // namespace

const std::vector<uint8_t>& warp_places_card_mask() { return g_card_mask; }

void warp_places(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  const size_t n = static_cast<size_t>(f.pixel_count);
  const int32_t w = f.width, h = f.height;
  copy_layer(g_place_xz, s.xz, n);
  copy_layer(g_place_y, s.y, n);
  copy_layer(g_place_surface, s.surface, n);
  int32_t* pxz = g_place_xz.data();
  int32_t* py = g_place_y.data();
  uint8_t* psurf = g_place_surface.data();
  f.place_xz = pxz;
  f.place_y = py;
  f.place_surface = psurf;

  const uint8_t* lift = s.lift;
  const SceneBlock* blocks = s.blocks;
  const int32_t block_count = blocks ? s.block_count : 0;
  const uint8_t* model = s.model_code;

  g_card_mask.clear();
  bool any_card = false;
  if (lift && block_count > 0)
    for (int32_t b = 0; b < block_count && !any_card; ++b) any_card = blocks[b].is_prop || blocks[b].per_pixel_depth;
  if (any_card) {
    g_card_mask.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const int v = lift[i];
      if (v >= 1 && v <= block_count && (blocks[v - 1].is_prop || blocks[v - 1].per_pixel_depth) &&
          (!model || model[i] == 0))
        g_card_mask[i] = 1;
    }
  }

  g_hole.resize(n);
  uint8_t* hole = g_hole.data();
  const bool wider = w > f.view_w;
  const uint8_t* codes = f.codes;
  const uint8_t* layers = s.pixel_layers;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t code = codes[i];
    if (lift && lift[i] != 0) {
      pxz[i] = s.ground_xz ? s.ground_xz[i] : 0;
      py[i] = s.ground_y ? s.ground_y[i] : 0;
      psurf[i] = s.ground_surface ? s.ground_surface[i] : 0;
      if (wider && code == 255) psurf[i] = 0;
      const bool low = layers ? layers[i] < 32 : low_top_layer(code);
      hole[i] = low && psurf[i] == 0 && !(model && model[i] != 0) ? 1 : 0;
    } else {
      if (wider && code == 255) psurf[i] = 0;
      hole[i] = low_top_layer(code) && psurf[i] == 0 ? 1 : 0;
    }
  }

  // Seeds in scan order, then a breadth-first spread of at most 3 steps.
  g_spread_distance.assign(n, 0);
  uint8_t* dist = g_spread_distance.data();
  g_seed_queue.clear();
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (psurf[i] == 0) continue;
      if ((x > 0 && hole[i - 1]) || (x + 1 < w && hole[i + 1]) || (y > 0 && hole[i - w]) ||
          (y + 1 < h && hole[i + w]))
        g_seed_queue.push_back(static_cast<uint32_t>(i));
    }
  }
  for (size_t q = 0; q < g_seed_queue.size(); ++q) {
    const uint32_t i = g_seed_queue[q];
    if (dist[i] > 2) continue;
    const int32_t x = static_cast<int32_t>(i % w), y = static_cast<int32_t>(i / w);
    const int64_t next[4] = {x > 0 ? int64_t(i) - 1 : -1, x + 1 < w ? int64_t(i) + 1 : -1,
                             y > 0 ? int64_t(i) - w : -1, y + 1 < h ? int64_t(i) + w : -1};
    for (int64_t k : next) {
      if (k < 0 || !hole[k]) continue;
      hole[k] = 0;
      psurf[k] = psurf[i];
      pxz[k] = pxz[i];
      py[k] = py[i];
      dist[k] = static_cast<uint8_t>(dist[i] + 1);
      g_seed_queue.push_back(static_cast<uint32_t>(k));
    }
  }
}

float place_mean_height(const WarpFrame& f) {
  double sum = 0;
  uint64_t count = 0;
  for (int32_t y = f.view_y; y < f.view_y + f.view_h; ++y) {
    if (y < 0 || y >= f.height) continue;
    for (int32_t x = f.view_x; x < f.view_x + f.view_w; ++x) {
      if (x < 0 || x >= f.width) continue;
      const size_t i = static_cast<size_t>(y) * f.width + x;
      if (f.place_surface[i] == 0) continue;
      sum += f.place_y[i];
      ++count;
    }
  }
  return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

float hold_reference_height(float mean) {
  static EnvOnce<float> hold_once;
  const float hold = hold_once.get([] {
    const char* v = env_text("ZAN_YREF_HOLD");
    return v ? static_cast<float>(std::atof(v)) : 0.5f;
  });
  if (!g_yref_ready.load(std::memory_order_relaxed)) {
    g_yref.store(mean, std::memory_order_relaxed);
    g_yref_ready.store(true, std::memory_order_relaxed);
  }
  float yref = g_yref.load(std::memory_order_relaxed);
  // A difference that is not a number moves too (the comparison fails).
  if (!(hold > std::fabs(mean - yref))) yref += 0.05f * (mean - yref);
  g_yref.store(yref, std::memory_order_relaxed);
  return yref;
}

}  // namespace zan
