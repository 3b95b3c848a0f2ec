/*
 * Copies or exchanges whole layers between a TerrainLayers and the scene's global layer vectors.
 * The two copy methods list their vector pairs in a LayerCopies and finish with its run, taking
 * optional layers by the groups word.
 */
#include "zan/layers/terrain_layers.h"

#include "zan/scene.h"
#include "zan/scene/layer_copy.h"

namespace zan {

void TerrainLayers::copy_from_scene(TerrainLayerGroups groups) {
  LayerCopies copies;
  copies.add(xz, g_layer_xz);
  copies.add(y, g_layer_y);
  copies.add(covered, g_layer_covered);
  copies.add(surface, g_layer_surface);
  copies.add(cell, g_layer_cell);
  copies.add(face, g_layer_face);
  copies.add(top_mark, g_layer_top_mark);
  copies.add(slope, g_layer_slope);
  if (groups & kTerrainPartWorld) {
    copies.add(wx, g_layer_wx);
    copies.add(wz, g_layer_wz);
  }
  if (groups & kTerrainPartLight) copies.add(ao, g_layer_ao);
  if (groups & kTerrainPartBehind) {
    copies.add(bxz, g_layer_bxz);
    copies.add(by, g_layer_by);
    copies.add(back, g_layer_back);
  }
  // Needs both groups: 2 or 4 alone leaves back_ao untouched, 6 copies it.
  if ((groups & kTerrainPartLight) && (groups & kTerrainPartBehind)) copies.add(back_ao, g_layer_back_ao);
  copies.run();
}

void TerrainLayers::copy_light_from_scene(TerrainLayerGroups groups) {
  if (!(groups & kTerrainPartLight)) return;
  LayerCopies copies;
  copies.add(ao, g_layer_ao);
  if (groups & kTerrainPartBehind) copies.add(back_ao, g_layer_back_ao);
  copies.run();
}

// Takes no groups word: an optional layer that was not copied is exchanged too, so the scene
// receives whatever this object last held there.
void TerrainLayers::swap_with_scene() {
  xz.swap(g_layer_xz);
  y.swap(g_layer_y);
  covered.swap(g_layer_covered);
  surface.swap(g_layer_surface);
  face.swap(g_layer_face);
  ao.swap(g_layer_ao);
  slope.swap(g_layer_slope);
  cell.swap(g_layer_cell);
  wx.swap(g_layer_wx);
  wz.swap(g_layer_wz);
  bxz.swap(g_layer_bxz);
  by.swap(g_layer_by);
  back.swap(g_layer_back);
  back_ao.swap(g_layer_back_ao);
}

}  // namespace zan
