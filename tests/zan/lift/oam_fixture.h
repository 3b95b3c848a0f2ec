// A capture with OAM, OBJ tiles and a palette built from short sprite
// descriptions, a frame of layer codes, plain scene layers and a unit list
// with known screen x and feet lines (origin (ox, oy), view box (bx, by)).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"

namespace oam_test {

struct Sprite {
  int x, y;           // raw OAM x (9 bits) and y (8 bits)
  int shape, size;    // OBJ shape 0 square, 1 wide, 2 tall; size 0..3
  int tile = 0, priority = 2, mode = 0;
  bool hflip = false, vflip = false, eight_bit = false;
};

inline uint16_t attr0_of(const Sprite& s) {
  return static_cast<uint16_t>((s.y & 0xFF) | (s.mode & 3) << 10 | (s.eight_bit ? 0x2000 : 0) | (s.shape & 3) << 14);
}
inline uint16_t attr1_of(const Sprite& s) {
  return static_cast<uint16_t>((s.x & 0x1FF) | (s.hflip ? 0x1000 : 0) | (s.vflip ? 0x2000 : 0) | (s.size & 3) << 14);
}
inline uint16_t attr2_of(const Sprite& s) { return static_cast<uint16_t>((s.tile & 0x3FF) | (s.priority & 3) << 10); }

class OamScene {
 public:
  OamScene(int width = 240, int height = 160, int box_x = 0, int box_y = 0)
      : W(width), H(height), bx(box_x), by(box_y), codes(static_cast<size_t>(width) * height, 0x04) {
    zan::FrameCapture& c = zan::g_frame_capture;
    c = zan::FrameCapture{};
    c.valid = 1;
    c.video_valid = 1;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[2].assign(0x400, 0);
    for (int i = 0; i < 128; ++i) put16(c.blocks[2], static_cast<size_t>(i) * 8, 0x0200);  // hidden
    c.blocks[3].assign(0x8000, 0x11);  // every texel opaque (colour 1)
    c.blocks[4].assign(0x400, 0);
    c.map_id = 0;
    zan::g_pixel_layers = nullptr;
    const size_t n = codes.size();
    zan::g_layer_ground_xz.clear();
    zan::g_layer_ground_y.clear();
    zan::g_layer_ground_surface.clear();
    xz.assign(n, 0);
    y.assign(n, 0);
    surface.assign(n, 1);
    sprite.assign(n, 0);
    for (uint8_t& s : zan::g_unit_in_sky) s = 0;
    env_reset_for_tests();
  }
  ~OamScene() { zan::g_frame_capture = zan::FrameCapture{}; }

  static void put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Puts the sprite at OAM entry `index`.
  void add(int index, const Sprite& s) {
    std::vector<uint8_t>& oam = zan::g_frame_capture.blocks[2];
    put16(oam, static_cast<size_t>(index) * 8, attr0_of(s));
    put16(oam, static_cast<size_t>(index) * 8 + 2, attr1_of(s));
    put16(oam, static_cast<size_t>(index) * 8 + 4, attr2_of(s));
  }
  // A unit at world (x, height, z): screen x ox + (x - z) / 2, feet line
  // oy + (x + z) / 4 - (height - 8) / 2.
  void unit(int x, int height, int z, int tile_block = -1) {
    units.push_back(zan::UnitPlace{x, height, z, height + (x + z) * 1024, 1.0f, tile_block, -1, 1});
  }
  void classify(int objects = 0) {
    zan::classify_oam_objects(codes.data(), W, H, bx, by, ox, oy, units.data(), static_cast<int>(units.size()) - objects,
                              objects, 0, 0, 0, xz.data(), y.data(), surface.data(), sprite.data());
  }
  const zan::OamPart& part(int i) const { return zan::g_oam_parts[static_cast<size_t>(i)]; }
  int blob_at(int column, int row) const {
    return static_cast<int16_t>(zan::g_layer_blob[static_cast<size_t>(row) * W + column]);
  }
  size_t at(int column, int row) const { return static_cast<size_t>(row) * W + column; }

  int W, H, bx, by;
  int ox = 0, oy = 0;
  std::vector<uint8_t> codes;
  std::vector<zan::UnitPlace> units;
  std::vector<int32_t> xz, y;
  std::vector<uint8_t> surface, sprite;
};

// Sets (or clears, with null) an environment switch for one test.
struct EnvGuard {
  explicit EnvGuard(const char* name, const char* value = "1") : name_(name) {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  ~EnvGuard() {
    unsetenv(name_);
    env_reset_for_tests();
  }
  const char* name_;
};

}  // namespace oam_test
