// A scene build for the model pass tests: a small frame of given layer
// codes and colours over flat terrain, a synthetic model in the lookup's
// table, and the model pass's kept state put back between cases.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/model_pass.h"
#include "zan/lift/model_shadow_map.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"

namespace model_pass_test {

using model_test::P;
using model_test::SyntheticModel;
using zan::zan_focus_detail::SceneBuild;

// The lamp and window light the pass runs at its end, counted only.
inline int g_lamp_light_calls = 0;
inline const ScopedCalls<zan::SceneBuildSteps> g_lamp_light_double{zan::scene_build_steps(), [] {
  zan::SceneBuildSteps steps = zan::scene_build_steps();
  steps.lamp_and_window_light = [](SceneBuild&) { ++g_lamp_light_calls; };
  return steps;
}()};

// Codes: low nibble the top layer, high nibble the layer below.
inline constexpr uint8_t kBg0 = 0x00, kBg1 = 0x01, kBg2 = 0x02, kSprite = 0x04, kBackdrop = 0x05;

inline void reset_model_state() {
  zan::g_model_grid = zan::ModelGrid{};
  zan::g_model_shadow_list.clear();
  zan::g_model_shadow_list_key = 0;
  zan::g_model_ao.clear();
  zan::g_model_ao_key = 0;
  zan::g_rope_sums = zan::RopeSums{};
  zan::g_model_tile_marks = zan::ModelTileMarks{};
  zan::model_shadow_map_clear(zan::g_model_shadow_map_a);
  zan::model_shadow_map_clear(zan::g_model_shadow_map_b);
  zan::g_sea_foam_field = zan::SeaFoamField{};
  zan::g_pixel_layers = nullptr;
  zan::g_fill_frame_rgb = nullptr;
  zan::g_model_light_grid = nullptr;
  zan::g_pic_scroll_x = zan::g_pic_scroll_y = 0;
  zan::FrameCapture& c = zan::g_frame_capture;
  c.bg2_mask.clear();
  c.layer_mask = 0;
  c.under.clear();
  c.under_valid = 0;
  c.battle_view = 0;
  c.dock_scroll_pair = 0;
  c.dock_follow = 0;
  for (auto* v : {&zan::g_layer_wx, &zan::g_layer_wz}) v->clear();
  zan::g_model_behind_colours.clear();
  zan::g_model_rope_pixels.clear();
  zan::g_layer_model_code.clear();
  zan::g_model_over_mask.clear();
  g_lamp_light_calls = 0;
}

// A w x h frame over flat uncovered ground, the model pass ready to run.
class Frame {
 public:
  Frame(int map, int w, int h, int ocol, int orow, uint8_t code = kBg1) : w_(w), h_(h) {
    n_ = static_cast<size_t>(w) * h;
    codes.assign(n_, code);
    rgb.assign(3 * n_, 128);
    scene.codes = codes.data();
    scene.width = w;
    scene.height = h;
    scene.capture = &zan::g_frame_capture;
    scene.map_id = map;
    scene.screen_x = 0;
    scene.screen_y = 0;
    scene.origin_x = ocol;
    scene.origin_y = orow;
    scene.sun_dx = 0.0f;
    scene.sun_dz = 0.0f;
    scene.sun_slope = 1.0f;
    zan::reset_terrain_layers(w, h, 0, orow, zan::kTerrainPartLight | zan::kTerrainPartBehind);
    zan::g_layer_face.assign(n_, 0);
    zan::g_layer_cell.assign(n_, -1);
    zan::g_frame_capture.valid = 1;
  }
  ~Frame() { zan::g_fill_frame_rgb = nullptr; }
  void run(bool picture = true) {
    zan::g_fill_frame_rgb = picture ? rgb.data() : nullptr;
    scene.model_pass();
    zan::g_fill_frame_rgb = nullptr;
  }
  size_t at(int col, int row) const { return static_cast<size_t>(row) * w_ + col; }
  void colour(int col, int row, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[3 * at(col, row)];
    p[0] = r, p[1] = g, p[2] = b;
  }
  int w() const { return w_; }
  int h() const { return h_; }
  size_t n() const { return n_; }

  SceneBuild scene;
  std::vector<uint8_t> codes, rgb;

 private:
  int w_, h_;
  size_t n_;
};

// A flat top face at height y over x0..x1, z0..z1 (normal up).
inline void flat_top(SyntheticModel& m, float x0, float x1, float z0, float z1, float y, uint8_t part = 0,
                     uint16_t flags = 0) {
  m.quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}, part, flags);
}

// Frame pixel of world point (x, y, z) with the frame's map origin.
struct Pixel {
  int col, row;
};
inline Pixel pixel_of(const Frame& f, float x, float y, float z) {
  return {f.scene.origin_x + static_cast<int>((x - z) / 2.0f),
          f.scene.origin_y + static_cast<int>((x + z) / 4.0f - y / 2.0f)};
}

}  // namespace model_pass_test
