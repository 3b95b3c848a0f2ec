// The focus hook's cases: a battle frame of the scene fixture built through
// build_scene_cached, with the rest pass played by scene_script.h.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/env.h"
#include "scene_script.h"
#include "zan/layers/focus_hook.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/settings/list_settings.h"

namespace layers_test {

// Runs the focus hook over a scripted battle frame and keeps the mask it fills. SetUp clears the
// global scene, layer, hook and environment state before start() builds a 240 by 160 frame, so a
// case does not depend on what ran before it. A case then edits frame_, may set g_scene_script,
// which SetUp leaves null, calls focus() and reads pixels back through mask().
class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    zan::focus_cam_detail::reset_focus_state();
    zan::focus_hook_detail::reset_for_tests();
    env_reset_for_tests();
    zan::settings_set_shadows(1);
    g_scene_script = nullptr;
    clear_layers();
    start(240, 160);
  }
  void TearDown() override {
    g_scene_script = nullptr;
    clear_layers();
    scene_test::reset_scene_state();
    env_reset_for_tests();
  }
  // Empties the layers rather than zeroing them, so none keeps the size of an earlier frame.
  static void clear_layers() {
    zan::g_blocks_present = false;
    zan::g_unit_parts_marked = false;
    zan::g_scene_blocks.clear();
    for (auto* layer : {&zan::g_layer_lift, &zan::g_layer_unit_part, &zan::g_layer_cursor_box, &zan::g_layer_sprite,
                        &zan::g_layer_glow, &zan::g_layer_model, &zan::g_layer_rgb, &zan::g_block_atlas_blur})
      layer->clear();
    zan::g_layer_wx.clear();
    zan::g_layer_wz.clear();
    zan::g_layer_ground_xz.clear();
    zan::g_layer_ground_y.clear();
    zan::g_block_atlas_width = zan::g_block_atlas_height = zan::g_block_atlas_columns = 0;
    zan::g_scene_view = zan::scene_detail::start_scene_view();
  }
  void start(int width, int height) {
    frame_.start(width, height);
    frame_.set_map(5);
    // Sized with the frame because focus() passes only a bare pointer to it. The fill is not 0, so
    // a pixel left unwritten cannot pass for a written 0.
    mask_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xEE);
  }
  bool focus() { return zan::focus_hook(frame_.codes(), frame_.width(), frame_.height(), mask_.data()); }
  uint8_t mask(int x, int y) const { return mask_[static_cast<size_t>(y) * static_cast<size_t>(frame_.width()) + x]; }
  // The raw target of the next call: the eased point starts afresh.
  void forget_focus() { zan::g_focus_point = zan::FocusPoint{0.0f, 0.0f, false}; }

  scene_test::BattleFrame frame_;
  std::vector<uint8_t> mask_;
};

// Every layer the script sets is sized to the frame.
inline size_t pixels(const zan::zan_focus_detail::SceneBuild& b) {
  return static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
}
// Row-major index without a bounds check: in a frame 240 wide, (10, 20) gives 20 * 240 + 10 =
// 4810.
inline size_t at(const zan::zan_focus_detail::SceneBuild& b, int x, int y) {
  return static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x);
}

}  // namespace layers_test
