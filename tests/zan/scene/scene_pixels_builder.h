// A `zan::ScenePixels` record built by hand for the perspective passes'
// tests: a frame with a view box, layer codes and picture, and the scene
// layers of a few shapes whose places a test can work out on paper:
//   - a flat floor: top faces (surface 1), height h, depth code growing by 4
//     a row down the screen and by 2 a column to the right (x + z);
//   - a raised block: top faces like the floor, higher;
//   - a wall: side faces (surface 2) whose depth code jumps by more than 8
//     against the floor below it;
//   - a water strip (water 1 on top faces, 2 elsewhere), an ice patch;
//   - lifted blocks: their pixels copied into 32 x 32 cells of a small
//     atlas, the lift layer marking them, the ground layers keeping the
//     place under them.
// Every layer stays owned by the builder; `record()` points a record at them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"

namespace scene_test {

struct ScenePixelsBuilder {
  int32_t w, h;
  int32_t view_x = 0, view_y = 0, view_w = 0, view_h = 0;
  std::vector<uint8_t> codes, rgb, sprite, surface, water, ice, lift, edge_fade, under_sprites, pixel_layers,
      under_rgb, ground_surface;
  std::vector<int32_t> xz, y, ground_xz, ground_y;
  std::vector<zan::SceneBlock> blocks;
  static constexpr int32_t kAtlasColumns = 4;
  std::vector<uint8_t> atlas, atlas_used;

  // Every pixel starts as backdrop (code 0x55) of colour `backdrop`, with no
  // surface; the view box is the whole frame unless set.
  ScenePixelsBuilder(int32_t width, int32_t height, uint8_t backdrop = 40)
      : w(width), h(height), view_w(width), view_h(height) {
    const size_t n = static_cast<size_t>(w) * h;
    codes.assign(n, 0x55);
    rgb.assign(n * 3, backdrop);
    sprite.assign(n, 0);
    surface.assign(n, 0);
    xz.assign(n, 0);
    y.assign(n, 0);
  }

  size_t at(int32_t x, int32_t row) const { return static_cast<size_t>(row) * w + x; }

  ScenePixelsBuilder& view(int32_t x, int32_t row, int32_t width, int32_t height) {
    view_x = x, view_y = row, view_w = width, view_h = height;
    return *this;
  }

  // Top faces over [x0, x1) x [y0, y1) on background layer `layer` (BG2 by
  // default, the backdrop below): depth = depth0 + 4 (row - y0) + 2 (x - x0).
  ScenePixelsBuilder& floor(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t depth0, int32_t height,
                            uint8_t layer = 2) {
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = x0; x < x1; ++x) {
        const size_t i = at(x, r);
        codes[i] = static_cast<uint8_t>(0x50 | layer);
        surface[i] = 1;
        xz[i] = depth0 + 4 * (r - y0) + 2 * (x - x0);
        y[i] = height;
        paint(i, 90, 140, 60);
      }
    return *this;
  }
  ScenePixelsBuilder& raised_block(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t depth0, int32_t height) {
    return floor(x0, y0, x1, y1, depth0, height);
  }
  // Side faces in column x0..x1-1 rows y0..y1-1 with one depth code `depth`
  // (the floor below carries depth + jump at the foot).
  ScenePixelsBuilder& wall(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t depth, int32_t top_height) {
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = x0; x < x1; ++x) {
        const size_t i = at(x, r);
        codes[i] = 0x52;
        surface[i] = 2;
        xz[i] = depth;
        y[i] = top_height - (r - y0) * 2;
        paint(i, 120, 110, 100);
      }
    return *this;
  }
  ScenePixelsBuilder& water_strip(int32_t y0, int32_t y1) {
    water.resize(static_cast<size_t>(w) * h, 0);
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = at(x, r);
        water[i] = surface[i] == 1 ? 1 : 2;
        paint(i, 30, 60, 160);
      }
    return *this;
  }
  ScenePixelsBuilder& ice_patch(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ice.resize(static_cast<size_t>(w) * h, 0);
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = x0; x < x1; ++x) ice[at(x, r)] = 1;
    return *this;
  }
  // A sprite rectangle (top layer 4 over `below`).
  ScenePixelsBuilder& sprite_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t below = 2) {
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = x0; x < x1; ++x) {
        const size_t i = at(x, r);
        codes[i] = static_cast<uint8_t>(below << 4 | 4);
        sprite[i] = 1;
        paint(i, 200, 40, 40);
      }
    return *this;
  }
  // Lifts the pixels of [x0, x1) x [y0, y1) (at most 32 x 32) into the next
  // atlas cell: the ground keeps the place the scene layers had there, and
  // the scene layers take the block's own (depth foot_xz, height base_y).
  ScenePixelsBuilder& lifted_block(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t foot_xz, int32_t base_y,
                                   bool prop = false, bool wall_surface = false) {
    const size_t n = static_cast<size_t>(w) * h;
    if (lift.empty()) {
      lift.assign(n, 0);
      ground_xz = xz;
      ground_y = y;
      ground_surface = surface;
    }
    zan::SceneBlock b{};
    b.x = x0, b.y = y0, b.w = x1 - x0, b.h = y1 - y0;
    b.slot = static_cast<int32_t>(blocks.size());
    b.xz = foot_xz;
    b.height = base_y;
    b.is_prop = prop ? 1 : 0;
    b.per_pixel_depth = wall_surface ? 1 : 0;
    blocks.push_back(b);
    const int32_t rows = (static_cast<int32_t>(blocks.size()) + kAtlasColumns - 1) / kAtlasColumns * 32;
    const int32_t atlas_w = kAtlasColumns * 32;
    atlas.resize(static_cast<size_t>(atlas_w) * rows * 3, 0);
    atlas_used.resize(static_cast<size_t>(atlas_w) * rows, 0);
    const int32_t cx = (b.slot % kAtlasColumns) * 32, cy = (b.slot / kAtlasColumns) * 32;
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t x = x0; x < x1; ++x) {
        const size_t i = at(x, r);
        lift[i] = static_cast<uint8_t>(blocks.size());
        xz[i] = foot_xz;
        y[i] = base_y + (y1 - 1 - r) * 2;
        surface[i] = 2;
        const size_t a = static_cast<size_t>(cy + r - y0) * atlas_w + (cx + x - x0);
        std::memcpy(&atlas[a * 3], &rgb[i * 3], 3);
        atlas_used[a] = 1;
      }
    return *this;
  }

  void paint(size_t i, uint8_t r, uint8_t g, uint8_t b) {
    rgb[i * 3] = r;
    rgb[i * 3 + 1] = g;
    rgb[i * 3 + 2] = b;
  }

  template <typename T>
  static const T* or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }

  // Points `p` (already given its defaults) at the builder's layers.
  void record(zan::ScenePixels& p) const {
    p.w = w, p.h = h;
    p.vx = view_x, p.vy = view_y, p.vw = view_w, p.vh = view_h;
    p.xz = xz.data();
    p.y = y.data();
    p.surface = surface.data();
    p.sprite = sprite.data();
    p.water_mask = or_null(water);
    p.ice_mask = or_null(ice);
    p.edge_fade = or_null(edge_fade);
    p.under_sprites = or_null(under_sprites);
    p.pixel_layers = or_null(pixel_layers);
    p.under = or_null(under_rgb);
    p.lift = or_null(lift);
    p.ground_xz = or_null(ground_xz);
    p.ground_y = or_null(ground_y);
    p.ground_surface = or_null(ground_surface);
    p.blocks = or_null(blocks);
    p.block_count = static_cast<int32_t>(blocks.size());
    p.block_atlas = or_null(atlas);
    p.block_atlas_used = or_null(atlas_used);
    p.block_atlas_width = blocks.empty() ? 0 : kAtlasColumns * 32;
    p.block_atlas_height = blocks.empty() ? 0 : static_cast<int32_t>(atlas_used.size()) / (kAtlasColumns * 32);
    p.block_atlas_columns = blocks.empty() ? 0 : kAtlasColumns;
  }
};

}  // namespace scene_test
