// The ice floor mask: which frame pixels show the top face of an ice cell
// through a floor layer, and which top faces of lifted blocks stand on ice.
// A cell is ice when the map's terrain table gives its tile the ice terrain,
// when the tile editor tags it ice, or (polished floors) when a built-in
// rectangle covers it.
#include <algorithm>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/scene_lift.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/tile_edit.h"

namespace zan {

// Both ends of each range are inclusive. These cells are set after the tile editor's tags, so a
// rectangle wins over a tag that cleared its cell.
const IceFloorRect kIceFloorRects[11] = {
    {91, 0, 0, 0, 1}, {91, 0, 3, 0, 13}, {91, 1, 0, 1, 13}, {91, 2, 0, 2, 2},  {91, 4, 0, 4, 2},  {91, 5, 0, 5, 13},
    {91, 6, 1, 6, 13}, {91, 7, 0, 7, 0}, {91, 7, 2, 7, 13}, {91, 8, 0, 8, 13}, {91, 9, 12, 9, 13},
};

namespace {

constexpr uint32_t kIceTerrain = 22;

// Rebuilds g_ice_cells from nothing and tells whether any cell is ice. The grid is 96 by 96 with
// the game's 32 by 32 map in the middle, so map cell (0, 0) is entry 32 * 96 + 32 = 3104. The
// terrain pass runs first because the tags must be able to overrule it.
bool mark_ice_cells(int map) {
  std::memset(g_ice_cells, 0, sizeof g_ice_cells);
  const FrameCapture& c = g_frame_capture;
  const std::vector<uint8_t>& ewram = c.blocks[0];
  if (c.rom && ewram.size() >= rel::kFocusMapCellsEwram + 4096 && ewram.size() >= rel::kTerrainTablePointerEwram + 4) {
    const uint8_t* slot = &ewram[rel::kTerrainTablePointerEwram];
    const uint32_t pointer = static_cast<uint32_t>(slot[0] | slot[1] << 8 | slot[2] << 16) | static_cast<uint32_t>(slot[3]) << 24;
    // Cartridge ROM is mapped from 0x08000000 on; a lower pointer would wrap in the subtraction
    // below.
    if (pointer >= 0x08000000) {
      for (int z = 0; z < 32; ++z)
        for (int x = 0; x < 32; ++x) {
          const uint8_t tile = ewram[rel::kFocusMapCellsEwram + 4 * static_cast<uint32_t>(z * 32 + x)];
          // Two bytes per tile: tile 10 reads at offset 20 of the table. The 64-bit sum cannot
          // wrap, so the size check that follows holds for every pointer.
          const uint64_t a = static_cast<uint64_t>(pointer - 0x08000000) + 2u * tile;
          if (a + 2 > c.rom_size) continue;
          if (static_cast<uint32_t>(c.rom[a] | c.rom[a + 1] << 8) == kIceTerrain) g_ice_cells[(z + 32) * 96 + (x + 32)] = 1;
        }
    }
  }
  static thread_local uint8_t tags[9216] = {};
  if (tile_edit_water_tags(map, tags)) {
    // Tag 3 makes a cell ice, 1 and 2 take ice away, and other values keep the terrain's answer.
    // Tags cover the whole grid, so they can also mark cells outside the 32 by 32 map.
    for (int i = 0; i < 9216; ++i) {
      if (tags[i] == 3)
        g_ice_cells[i] = 1;
      else if (tags[i] == 1 || tags[i] == 2)
        g_ice_cells[i] = 0;
    }
  }
  return std::any_of(std::begin(g_ice_cells), std::end(g_ice_cells), [](uint8_t v) { return v != 0; });
}

}  // namespace

// Returns g_ice_mask, or null when no pixel was marked in it. Lifted tops are reported only
// through g_ice_top_marked and g_ice_top_mask, so the result can be null while those are set.
const uint8_t* ice_floor_mask(const uint8_t* codes, int w, int h, const uint8_t* rgb) {
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (!feature_flag(FeatureFlag::water) || g_layer_cell.size() != len || !codes) return nullptr;
  static const bool not_under_lifted = env_text("ZAN_ICE_NOT_UNDER_LIFTED") != nullptr;
  static const bool frame_top = env_text("ZAN_ICE_FRAME_TOP") != nullptr;
  static const bool no_lifted_top = env_text("ZAN_ICE_NO_LIFTED_TOP") != nullptr;
  const int map = scene_pixels_detail::captured_map();
  bool any = mark_ice_cells(map);
  const bool polished = map >= 0 && map_setting(MapSettingKey::polished_floor, static_cast<unsigned>(map));
  if (!any && !polished) return nullptr;
  if (polished) {
    for (const IceFloorRect& r : kIceFloorRects) {
      if (r.map != map) continue;
      // Clamping to -32..63 keeps both grid indices within 0..95.
      for (int z = std::max(r.first_z, -32); z <= std::min(r.last_z, 63); ++z)
        for (int x = std::max(r.first_x, -32); x <= std::min(r.last_x, 63); ++x) {
          g_ice_cells[(z + 32) * 96 + (x + 32)] = 1;
          any = true;
        }
    }
    if (!any) return nullptr;
  }

  g_ice_mask.assign(len, 0);
  g_ice_top_marked = false;
  const uint8_t* layers = g_pixel_layers;
  const int32_t mask = g_frame_capture.layer_mask;
  const bool ground_ok = !not_under_lifted && g_layer_ground_surface.size() == len && layers;
  const bool lifting = g_blocks_present && g_layer_lift.size() == len;
  const bool colour_test = rgb && polished;
  const bool model_floor_map = colour_test && g_layer_model.size() == len && g_layer_y.size() == len && map == 91;
  const bool faces = g_layer_face.size() == len;
  const bool sprites = g_layer_sprite.size() == len;
  const bool cursor = g_layer_cursor_box.size() == len;
  const bool surfaces = g_layer_surface.size() == len;
  bool marked = false;
  for (size_t p = 0; p < len; ++p) {
    const int cell = g_layer_cell[p];
    bool real_cell = cell >= 0;
    bool ice_cell = real_cell && g_ice_cells[cell] != 0;
    if (!real_cell) {
      // The model floor of map 91 stands in for a cell.
      if (!(model_floor_map && g_layer_model[p] && surfaces && g_layer_surface[p] == 1 && g_layer_y[p] == 32)) continue;
      // real_cell stays false here, which keeps these pixels out of the lifted-top mask.
      ice_cell = true;
    }
    if (!ice_cell) continue;
    // A missing face layer does not block a pixel, but a missing surface layer does.
    const bool top_face = surfaces && g_layer_surface[p] == 1 && (!faces || g_layer_face[p] == 0);
    // A lifted pixel is judged by the ground beneath it, not by its own surface, and never reaches
    // the sprite and colour tests below. Its own top face goes into the separate top mask.
    if (lifting && g_layer_lift[p]) {
      if (!ground_ok) continue;
      // The high four bits hold the layer behind the front one: 0x14 has 1 there and passes, 0x24
      // has 2 and is skipped.
      const int below = layers[p] >> 4;
      if (below > 1) continue;
      if (g_layer_ground_surface[p] == 1 && (!faces || g_layer_face[p] == 0)) {
        g_ice_mask[p] = 1;
        marked = true;
      }
      if (!no_lifted_top && real_cell && top_face) {
        // Cleared only at the first mark of a frame, so the top mask holds old data whenever
        // g_ice_top_marked is false.
        if (!g_ice_top_marked) g_ice_top_mask.assign(len, 0);
        g_ice_top_mask[p] = 1;
        g_ice_top_marked = true;
      }
      continue;
    }
    const bool sprite = sprites && g_layer_sprite[p];
    if (frame_top) {
      if (sprite || (codes[p] & 15) > 1) continue;
    } else if (!sprite) {
      if (scene_pixels_detail::top_layer(codes, layers, mask, p) > 1) continue;
    } else {
      // Under a sprite the floor counts only when the front code is 4 and the one behind it is 0
      // or 1, outside the cursor box.
      if (!layers || (layers[p] & 15) != 4 || layers[p] >= 0x20 || (cursor && g_layer_cursor_box[p])) continue;
    }
    if (colour_test) {
      const uint8_t* c = rgb + 3 * p;
      const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
      // On polished maps only bluish or greenish to grey pixels pass: (90, 120, 160) has a spread
      // of 70 and stays, (40, 120, 160) has 120 and goes, and any red above green or blue fails.
      if (c[0] > c[1] || c[0] > c[2] || hi - lo > 100) continue;
    }
    if (!top_face) continue;
    g_ice_mask[p] = 1;
    marked = true;
  }
  return marked ? g_ice_mask.data() : nullptr;
}

}  // namespace zan
