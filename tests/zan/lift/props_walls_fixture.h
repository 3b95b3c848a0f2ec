// A small frame for the prop and wall lifting: the lift fixture's capture
// and ground, with every layer these steps read sized to the frame. The
// ground is plain: depth code 100, height 0, top faces, nothing behind, no
// prop; the base copies equal the ground. The block atlas is sized for the
// frame and empty.
#pragma once
#include <cstdint>
#include <vector>

#include "lift_fixture.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/props_and_walls.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"

namespace lift_test {

class PropWallScene : public LiftScene {
 public:
  PropWallScene(int width, int height) : LiftScene(width, height), layers(N, 0x00) {
    codes.assign(N, 0x00);
    zan::g_layer_prop.assign(N, 255);
    zan::g_layer_prop_id.assign(N, 0xFFFFFFFFu);
    zan::g_layer_flame.clear();
    zan::g_layer_sprite.assign(N, 0);
    zan::g_layer_lift.assign(N, 0);
    zan::g_layer_lift_cutout.assign(N, 0);
    zan::g_layer_cutout_mark.clear();
    zan::g_layer_stand.clear();
    zan::g_layer_base_xz.assign(N, 100);
    zan::g_layer_base_y.assign(N, 0);
    zan::g_layer_base_surface.assign(N, 1);
    zan::g_layer_covered.assign(N, 1);
    zan::g_layer_cell.clear();
    zan::g_layer_back.assign(N, 0);
    zan::g_layer_bxz.assign(N, 100);
    zan::g_layer_by.assign(N, 0);
    zan::g_layer_ao.clear();
    zan::g_layer_back_ao.clear();
    zan::g_layer_ground_ao.clear();
    zan::g_layer_top_mark.clear();
    zan::g_layer_awning.clear();
    zan::g_layer_model.clear();
    zan::g_layer_model_code.clear();
    zan::g_model_over_mask.clear();
    zan::g_cutout_cards.clear();
    zan::g_cutout_open_front.clear();
    zan::g_cell_sway_mark.fill(0);
    zan::g_cell_prop_flag.fill(0);
    zan::g_lamp_cell_grid.clear();
    zan::g_flame_card_x.clear();
    zan::g_flame_card_top.clear();
    zan::g_lift_under_patches.clear();
    zan::g_lift_ao_swapped = false;
    zan::g_blocks_present = false;
    zan::size_block_atlas(width);
  }
  ~PropWallScene() {
    zan::g_pixel_layers = nullptr;
    zan::g_fill_frame_rgb = nullptr;
  }

  // The capture's layer map: `top` over `below` at one pixel.
  void layer(int x, int y, int top, int below = 0) { layers[at(x, y)] = static_cast<uint8_t>(below << 4 | top); }
  void use_layers() { zan::g_pixel_layers = layers.data(); }

  // A prop pixel on BG1 at (x, y) of depth code xz, height y and reference.
  void prop(int x, int y, int xz, int height, int32_t ref = -1) {
    const size_t i = at(x, y);
    layer(x, y, 1);
    codes[i] = 0x01;
    zan::g_layer_prop[i] = 0;
    zan::g_layer_prop_id[i] = static_cast<uint32_t>(ref);
    zan::g_layer_xz[i] = xz;
    zan::g_layer_y[i] = height;
  }
  void prop_rect(int x0, int y0, int w, int h, int xz, int height, int32_t ref = -1) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) prop(x, y, xz, height, ref);
  }
  // A BG1 wall pixel showing (xz, y) in front of (bxz, by) of kind `back`.
  void wall(int x, int y, int xz, int height, int bxz, int by, uint8_t back, uint8_t surface = 2) {
    const size_t i = at(x, y);
    layer(x, y, 1);
    zan::g_layer_xz[i] = xz;
    zan::g_layer_y[i] = height;
    zan::g_layer_surface[i] = surface;
    zan::g_layer_bxz[i] = bxz;
    zan::g_layer_by[i] = by;
    zan::g_layer_back[i] = back;
  }
  // Fills the block list up to `count` blocks.
  static void fill_blocks(int count) {
    for (int k = static_cast<int>(zan::g_scene_blocks.size()); k < count; ++k) {
      int x = 0, y = 0;
      zan::SceneBlock b{};
      b.slot = zan::alloc_block(&x, &y, 0, false);
      zan::g_scene_blocks.push_back(b);
    }
  }
  uint8_t used(const zan::SceneBlock& b, int x, int y) const {
    const int ax = 32 * (b.slot % zan::g_block_atlas_columns), ay = 32 * (b.slot / zan::g_block_atlas_columns);
    return zan::g_block_atlas_used[static_cast<size_t>(ay + y - b.y) * zan::g_block_atlas_width + (ax + x - b.x)];
  }

  std::vector<uint8_t> layers;
};

}  // namespace lift_test
