#include "zan/layers/terrain_layers.h"

#include "zan/scene.h"

namespace zan {

void TerrainLayers::copy_from_scene(TerrainLayerGroups groups) {
  xz = g_layer_xz;
  y = g_layer_y;
  covered = g_layer_covered;
  surface = g_layer_surface;
  cell = g_layer_cell;
  face = g_layer_face;
  top_mark = g_layer_top_mark;
  slope = g_layer_slope;
  if (groups & kTerrainPartWorld) {
    wx = g_layer_wx;
    wz = g_layer_wz;
  }
  if (groups & kTerrainPartLight) ao = g_layer_ao;
  if (groups & kTerrainPartBehind) {
    bxz = g_layer_bxz;
    by = g_layer_by;
    back = g_layer_back;
  }
  if ((groups & kTerrainPartLight) && (groups & kTerrainPartBehind)) back_ao = g_layer_back_ao;
}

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
