// Grows the box-filled prop pixels into their free 4-neighbours, breadth
// first in seed order, so that a card covers the fringe of its prop's art:
// a seed has code 0, a pixel reached in k steps code k, and code 24 grows
// no further.
#include "zan/layers/cutouts.h"

namespace zan::zan_focus_detail {

void SceneBuild::spread_pass() {
  stage_timer_lap(timer, "scene.spread");
  const int W = width, H = height;
  if (!layer_present(g_layer_prop, W, H) || !layer_present(g_layer_prop_id, W, H) || !layer_present(g_layer_xz, W, H) ||
      !layer_present(g_layer_y, W, H) || !layer_present(g_layer_surface, W, H))
    return;
  std::vector<uint32_t>& seeds = g_spread_seeds;
  for (size_t k = 0; k < seeds.size(); ++k) {
    const uint32_t p = seeds[k];
    const uint8_t c = g_layer_prop[p];
    if (c > 23) continue;
    const int x = static_cast<int>(p % static_cast<uint32_t>(W)), y = static_cast<int>(p / static_cast<uint32_t>(W));
    const int32_t depth = g_layer_xz[p], level = g_layer_y[p];
    const int nx[4] = {x - 1, x + 1, x, x};
    const int ny[4] = {y, y, y - 1, y + 1};
    for (int j = 0; j < 4; ++j) {
      if (nx[j] < 0 || nx[j] >= W || ny[j] < 0 || ny[j] >= H) continue;
      const uint32_t q = static_cast<uint32_t>(ny[j]) * static_cast<uint32_t>(W) + static_cast<uint32_t>(nx[j]);
      if (g_layer_prop[q] != kLayerNoProp || !pixel_takes_prop(*this, q) || prop_pixel_hidden(*this, q, depth, level))
        continue;
      g_layer_prop[q] = static_cast<uint8_t>(c + 1);
      g_layer_prop_id[q] = g_layer_prop_id[p];
      g_layer_xz[q] = depth;
      g_layer_y[q] = level;
      g_layer_surface[q] = 2;
      seeds.push_back(q);
    }
  }
}

}  // namespace zan::zan_focus_detail
