// A small frame for the lifting steps: a valid capture with EWRAM (the map
// number), OAM, OBJ tiles (every texel colour 1), an OBJ palette and
// display registers; plain layers of the frame's size (ground at depth code
// 100, height 0, top faces; layer codes all sprite-over-backdrop); sprite
// parts written straight into the part table with their pixels in
// g_layer_blob; and an empty block store.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/sprite_lift.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/settings/enhancements.h"

namespace lift_test {

struct EnvGuard {
  explicit EnvGuard(const char* name, const char* value = "1") : name_(name) {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  ~EnvGuard() {
    unsetenv(name_);
    env_reset_for_tests();
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  const char* name_;
};

class LiftScene {
 public:
  explicit LiftScene(int width = 240, int height = 160) : W(width), H(height), N(static_cast<size_t>(width) * height) {
    zan::FrameCapture& c = zan::g_frame_capture;
    c = zan::FrameCapture{};
    c.valid = 1;
    c.video_valid = 1;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[2].assign(0x400, 0);
    c.blocks[3].assign(0x8000, 0x11);
    c.blocks[4].assign(0x400, 0);
    c.window_ctl = -1;
    c.serial = 1;
    zan::g_use_capture = true;
    zan::g_pixel_layers = nullptr;
    codes.assign(N, 0x04);
    zan::g_layer_xz.assign(N, 100);
    zan::g_layer_y.assign(N, 0);
    zan::g_layer_surface.assign(N, 1);
    zan::g_layer_ground_xz.assign(N, 100);
    zan::g_layer_ground_y.assign(N, 0);
    zan::g_layer_ground_surface.assign(N, 1);
    zan::g_layer_sprite.assign(N, 1);
    zan::g_layer_blob.assign(N, 0xFFFF);
    zan::g_layer_card.clear();
    zan::g_card_pixels_present = false;
    zan::g_blob_count = 0;
    for (int32_t& b : zan::g_part_blob_unit) b = -1;
    std::memset(zan::g_unit_in_sky, 0, sizeof zan::g_unit_in_sky);
    std::memset(zan::g_unit_aloft, 0, sizeof zan::g_unit_aloft);
    zan::g_unit_fly_ground.clear();
    zan::g_scene_blocks.clear();
    zan::g_block_places.clear();
    zan::g_shadows_on = false;
    zan::g_fill_frame_rgb = nullptr;
    zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
    set_map(1);
    env_reset_for_tests();
  }
  ~LiftScene() {
    zan::g_use_capture = false;
    zan::g_frame_capture = zan::FrameCapture{};
    zan::g_blob_count = 0;
  }
  LiftScene(const LiftScene&) = delete;
  LiftScene& operator=(const LiftScene&) = delete;

  size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x); }
  void set_map(int map) {
    std::vector<uint8_t>& e = zan::g_frame_capture.blocks[0];
    e[zan::rel::kMapNumberEwram] = static_cast<uint8_t>(map);
    e[zan::rel::kMapNumberEwram + 1] = static_cast<uint8_t>(map >> 8);
    zan::g_frame_capture.map_id = map;
  }
  void regs(uint16_t dispcnt, uint16_t bldcnt, uint16_t bldalpha, uint16_t bldy) {
    zan::g_frame_capture.display_regs = dispcnt | static_cast<uint64_t>(bldcnt) << 16 |
                                        static_cast<uint64_t>(bldalpha) << 32 | static_cast<uint64_t>(bldy) << 48;
  }
  // OBJ palette entry (0..255) as RGB555.
  void palette(int entry, uint16_t colour) {
    std::vector<uint8_t>& p = zan::g_frame_capture.blocks[4];
    p[0x200 + 2 * static_cast<size_t>(entry)] = static_cast<uint8_t>(colour);
    p[0x200 + 2 * static_cast<size_t>(entry) + 1] = static_cast<uint8_t>(colour >> 8);
  }
  // A part at console (x, y) of w x h (a square, wide or tall OBJ of that
  // size) owned by `owner`; its on-screen pixels name it in g_layer_blob.
  int part(int x, int y, int w, int h, int owner, int tile = 0, uint16_t attr0_bits = 0, int priority = 2) {
    const int i = zan::g_blob_count++;
    int shape = 0, size = 0;
    for (int s = 0; s < 3; ++s) {
      for (int z = 0; z < 4; ++z) {
        if (zan::kObjSizes[0][s * 4 + z] == h && zan::kObjSizes[1][s * 4 + z] == w) shape = s, size = z;
      }
    }
    zan::OamPart& p = zan::g_oam_parts[static_cast<size_t>(i)];
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    p.owner = owner;
    p.attr0 = static_cast<uint16_t>((y & 0xFF) | shape << 14 | attr0_bits);
    p.attr1 = static_cast<uint16_t>((x & 0x1FF) | size << 14);
    p.attr2 = static_cast<uint16_t>((tile & 0x3FF) | (priority & 3) << 10);
    p.oam_index = i;
    for (int r = y; r < y + h; ++r) {
      for (int c = x; c < x + w; ++c) {
        if (c + box_x >= 0 && c + box_x < W && r + box_y >= 0 && r + box_y < H) {
          zan::g_layer_blob[at(c + box_x, r + box_y)] = static_cast<uint16_t>(i);
        }
      }
    }
    return i;
  }
  // A unit at world (x, height, z) of the given kind.
  void unit(int x, int height, int z, int kind = -1, float fade = 1.0f) {
    units.push_back(zan::UnitPlace{x, height, z, height + (x + z) * 1024, fade, -1, kind, 1});
  }
  void lift(int unit_count = -1) {
    const int count = static_cast<int>(units.size());
    zan::lift_sprites(codes.data(), W, H, box_x, box_y, origin_x, origin_y, units.data(), count,
                      unit_count < 0 ? count : unit_count);
  }
  // The RGB of atlas pixel (u, v) of slot `slot`.
  const uint8_t* atlas_rgb(int slot, int u, int v) const {
    return &zan::g_block_atlas[3 * atlas_index(slot, u, v)];
  }
  uint8_t atlas_used(int slot, int u, int v) const { return zan::g_block_atlas_used[atlas_index(slot, u, v)]; }
  static size_t atlas_index(int slot, int u, int v) {
    const int columns = zan::g_block_atlas_columns;
    return static_cast<size_t>(zan::g_block_atlas_width) * static_cast<size_t>(32 * (slot / columns) + v) +
           static_cast<size_t>(32 * (slot % columns) + u);
  }

  int W, H;
  size_t N;
  int box_x = 0, box_y = 0, origin_x = 0, origin_y = 0;
  std::vector<uint8_t> codes;
  std::vector<zan::UnitPlace> units;
};

}  // namespace lift_test
