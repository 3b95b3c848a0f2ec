// A hand-made frame for the reflection tests: every layer a plain vector
// the test fills pixel by pixel. By default each pixel is a top face far
// behind any ray (depth code -100000), so a ray climbs through it; a test
// puts walls (near depth codes), sky pixels, masks and lifted blocks where
// it wants them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"

namespace ray_test {

constexpr int32_t kFar = -100000;

struct RayScene {
  int32_t w, h;
  size_t n;
  std::vector<uint8_t> rgb, surface, mask, sprite, pixel_layers, water, ice, range, lift, atlas, atlas_used, ao, unlit,
      ground_surface, flake;
  std::vector<int32_t> xz, y, ground_xz;
  std::vector<zan::SceneBlock> blocks;
  zan::ScenePixels s;

  RayScene(int32_t width, int32_t height) : w(width), h(height), n(static_cast<size_t>(width) * height) {
    rgb.assign(n * 3, 60);
    surface.assign(n, 1);
    mask.assign(n, 0);
    sprite.assign(n, 0);
    xz.assign(n, kFar);
    zan::set_scene_pixels_defaults(s);
    s.map_id = 3;
  }
  size_t at(int32_t x, int32_t row) const { return static_cast<size_t>(row) * w + x; }
  uint8_t* px(int32_t x, int32_t row) { return &rgb[at(x, row) * 3]; }
  void paint(int32_t x, int32_t row, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = px(x, row);
    p[0] = r, p[1] = g, p[2] = b;
  }
  // A pixel standing in front of every ray of the frame.
  void wall(int32_t x, int32_t row, uint8_t r, uint8_t g, uint8_t b, int32_t depth = 100000) {
    xz[at(x, row)] = depth;
    surface[at(x, row)] = 2;
    paint(x, row, r, g, b);
  }
  // A backdrop pixel (no pixel-layer map: surface 0 marks the sky).
  void sky(int32_t x, int32_t row, uint8_t r, uint8_t g, uint8_t b) {
    surface[at(x, row)] = 0;
    paint(x, row, r, g, b);
  }
  // A lifted block of one atlas cell over [x0, x1) x [y0, y1) with base
  // depth `depth`: a figure unless it is a prop or a wall.
  void block(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t depth, uint8_t r, uint8_t g, uint8_t b,
             bool prop = false, bool wall_surface = false) {
    if (lift.empty()) {
      lift.assign(n, 0);
      ground_xz = xz;
      ground_surface = surface;
    }
    zan::SceneBlock k{};
    k.x = x0, k.y = y0, k.w = x1 - x0, k.h = y1 - y0;
    k.slot = static_cast<int32_t>(blocks.size());
    k.xz = depth;
    k.is_prop = prop ? 1 : 0;
    k.per_pixel_depth = wall_surface ? 1 : 0;
    blocks.push_back(k);
    atlas.resize(static_cast<size_t>(4 * 32) * 32 * 3 * ((blocks.size() + 3) / 4), 0);
    atlas_used.resize(static_cast<size_t>(4 * 32) * 32 * ((blocks.size() + 3) / 4), 0);
    const int32_t ax = (k.slot % 4) * 32, ay = (k.slot / 4) * 32;
    for (int32_t row = y0; row < y1; ++row)
      for (int32_t x = x0; x < x1; ++x) {
        lift[at(x, row)] = static_cast<uint8_t>(blocks.size());
        const size_t a = static_cast<size_t>(ay + row - y0) * 128 + (ax + x - x0);
        atlas[a * 3] = r, atlas[a * 3 + 1] = g, atlas[a * 3 + 2] = b;
        atlas_used[a] = 1;
      }
  }
  template <typename T>
  static const T* or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }
  zan::ScenePixels& record() {
    s.w = w, s.h = h;
    s.vx = 0, s.vy = 0, s.vw = w, s.vh = h;
    s.xz = xz.data();
    s.y = or_null(y);
    s.surface = surface.data();
    s.sprite = sprite.data();
    s.pixel_layers = or_null(pixel_layers);
    s.water_mask = or_null(water);
    s.ice_mask = or_null(ice);
    s.range_mask = or_null(range);
    s.ao = or_null(ao);
    s.ice_sprites = or_null(flake);
    s.lift = or_null(lift);
    s.ground_xz = or_null(ground_xz);
    s.ground_surface = or_null(ground_surface);
    s.blocks = or_null(blocks);
    s.block_count = static_cast<int32_t>(blocks.size());
    s.block_atlas = or_null(atlas);
    s.block_atlas_used = or_null(atlas_used);
    s.block_atlas_width = blocks.empty() ? 0 : 128;
    s.block_atlas_height = blocks.empty() ? 0 : static_cast<int32_t>(atlas_used.size() / 128);
    s.block_atlas_columns = blocks.empty() ? 0 : 4;
    return s;
  }
};

}  // namespace ray_test
