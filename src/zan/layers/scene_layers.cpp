/*
 * Sets the per-pixel terrain layers to their neutral state for a view of width by height, with the
 * depth layer taking its row's ground depth. The two bits of `parts` decide whether the shading
 * and behind layers are filled or emptied.
 */
#include "zan/scene.h"

namespace zan {

void reset_terrain_layers(int32_t width, int32_t height, int32_t top, int32_t origin_y, uint32_t parts) {
  if (width <= 0 || height <= 0) return;
  g_layer_xz.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  int32_t* xz = g_layer_xz.data();
  // Ground depth depends on the row alone, so it is computed once a row and repeated across the
  // columns.
  for (int32_t r = 0; r < height; ++r) {
    const int32_t ground = scene_ground_depth(r, top, origin_y);
    for (int32_t c = 0; c < width; ++c) *xz++ = ground;
  }
  layer_reset<int32_t>(g_layer_y, width, height, 0);
  layer_reset<uint8_t>(g_layer_covered, width, height, 0);
  layer_reset<uint8_t>(g_layer_surface, width, height, 0);
  layer_reset<uint8_t>(g_layer_face, width, height, 0);
  layer_reset<uint8_t>(g_layer_top_mark, width, height, 0);
  layer_reset<int8_t>(g_layer_slope, width, height, 0, 2);
  layer_reset<int16_t>(g_layer_cell, width, height, kLayerNoCell);
  const bool light = (parts & kTerrainPartLight) != 0;
  const bool behind = (parts & kTerrainPartBehind) != 0;
  if (light)
    layer_reset<uint8_t>(g_layer_ao, width, height, kLayerUnshaded);
  else
    g_layer_ao.clear();
  if (behind) {
    layer_reset<int32_t>(g_layer_bxz, width, height, 0);
    layer_reset<int32_t>(g_layer_by, width, height, 0);
    layer_reset<uint8_t>(g_layer_back, width, height, 0);
  } else {
    // Emptied rather than left alone, so values from an earlier call can't linger.
    g_layer_bxz.clear();
    g_layer_by.clear();
    g_layer_back.clear();
  }
  if (light && behind)
    layer_reset<uint8_t>(g_layer_back_ao, width, height, kLayerUnshaded);
  else
    g_layer_back_ao.clear();
}

}  // namespace zan
