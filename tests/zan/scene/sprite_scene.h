// A small synthetic scene for the sprite-side passes: a SceneBuild on the
// heap with its frame size and view numbers, the frame's layer codes, the
// capture's EWRAM and IWRAM copies, and every layer the passes read sized
// to the frame with plain ground (depth code 100, height 0, top face,
// covered, no prop). Each test sets what its case needs on top.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/layers/cutouts.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"

namespace sprite_test {

using zan::zan_focus_detail::SceneBuild;

inline void put16(std::vector<uint8_t>& bytes, size_t offset, int value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

class SpriteScene {
 public:
  static constexpr int W = 64, H = 80;
  static constexpr size_t L = static_cast<size_t>(W) * H;

  SpriteScene() : build(std::make_unique<SceneBuild>()), codes(L, 0x50) {
    zan::FrameCapture& c = zan::g_frame_capture;
    c = zan::FrameCapture{};
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.valid = 1;
    zan::g_use_capture = true;
    zan::g_pixel_layers = nullptr;
    zan::g_bodies_classified = false;
    zan::g_body_count = 0;
    std::memset(zan::g_body_cursor_piece, 0, sizeof zan::g_body_cursor_piece);
    std::memset(zan::g_body_ice, 0, sizeof zan::g_body_ice);
    SceneBuild& b = *build;
    b.codes = codes.data();
    b.width = W;
    b.height = H;
    b.capture = &c;
    b.ewram = c.blocks[0].data();
    b.iwram = c.blocks[1].data();
    b.pixel_count = static_cast<int64_t>(L);
    b.box_w = W;
    b.box_h = H;
    for (zan::UnitPlace& p : b.units) p = zan::UnitPlace{0, 0, 0, 0, 1.0f, -1, -1, 1};
    for (zan::UnitPlace& p : b.seats) p = zan::UnitPlace{0, 0, 0, 0, 1.0f, -1, -1, 1};
    for (int i = 0; i < 256; ++i) {
      b.record_ids[i] = static_cast<int32_t>(0x80000000u);
      b.prop_kinds[i] = -128;
      b.drawn_kinds[i] = -1;
    }
    reset_layers();
  }

  // Every layer back to plain ground of the frame's size.
  static void reset_layers() {
    zan::g_layer_xz.assign(L, 100);
    zan::g_layer_y.assign(L, 0);
    zan::g_layer_surface.assign(L, 1);
    zan::g_layer_covered.assign(L, 1);
    zan::g_layer_prop.assign(L, 255);
    zan::g_layer_prop_id.assign(L, 0xFFFFFFFFu);
    zan::g_layer_flame.assign(L, 0);
    zan::g_layer_ao.assign(L, 255);
    zan::g_layer_glow.assign(L, 77);
    zan::g_layer_sprite.assign(L, 0);
    zan::g_layer_blob.assign(L, 0xFFFF);
    zan::g_layer_base_xz.assign(L, 0);
    zan::g_layer_base_y.assign(L, 0);
    zan::g_layer_base_surface.assign(L, 0);
    zan::g_layer_ground_xz.clear();
    zan::g_layer_ground_y.clear();
    zan::g_layer_ground_surface.clear();
    zan::g_layer_ground_mask.clear();
    zan::g_layer_lift.clear();
    zan::g_layer_ice_sprite.clear();
    zan::g_layer_model.clear();
    zan::g_cutout_cards.clear();
  }
  ~SpriteScene() {
    zan::g_use_capture = false;
    zan::g_pixel_layers = nullptr;
    zan::g_frame_capture = zan::FrameCapture{};
  }

  static size_t at(int column, int row) { return static_cast<size_t>(row) * W + static_cast<size_t>(column); }
  void set_map(int map) { put16(zan::g_frame_capture.blocks[0], zan::rel::kMapNumberEwram, map); build->map_id = map; }
  // Layer codes: `top` over `under` at one pixel.
  void code(int column, int row, int top, int under = 5) { codes[at(column, row)] = static_cast<uint8_t>(under << 4 | top); }
  // Uses the codes as the resolved layer map too.
  void resolve_layers() { zan::g_pixel_layers = codes.data(); }

  std::unique_ptr<SceneBuild> build;
  std::vector<uint8_t> codes;
};

}  // namespace sprite_test
