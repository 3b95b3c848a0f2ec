// A frame with one lifted card for the per-card light and cards stage
// tests: a floor of ground (BG2 over the backdrop), one 8 x 8 block at
// (16, 8) painted an even grey, the block atlas the builder keeps, and the
// frame record and job the stage would hand `light_card`.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/card_light.h"
#include "zan/warp/warp_frame.h"

namespace card_test {

struct CardFrame {
  static constexpr int32_t kW = 64, kH = 48, kX = 16, kY = 8, kSize = 8;
  scene_test::ScenePixelsBuilder b{kW, kH};
  zan::ScenePixels s;
  zan::WarpFrame f{};
  zan::CardLightJob job;
  std::vector<float> fire, spell;

  explicit CardFrame(uint8_t grey = 100) {
    b.floor(0, 0, kW, kH, 100, 16);
    for (int32_t y = kY; y < kY + kSize; ++y)
      for (int32_t x = kX; x < kX + kSize; ++x) b.paint(b.at(x, y), grey, grey, grey);
    b.lifted_block(kX, kY, kX + kSize, kY + kSize, 140, 16);
    zan::set_scene_pixels_defaults(s);
  }
  zan::SceneBlock& block(int i = 0) { return b.blocks[static_cast<size_t>(i)]; }
  // Repaints block 0's frame pixels and atlas cell.
  void paint(uint8_t r, uint8_t g, uint8_t bl) {
    for (int32_t y = kY; y < kY + kSize; ++y)
      for (int32_t x = kX; x < kX + kSize; ++x) {
        b.paint(b.at(x, y), r, g, bl);
        std::memcpy(atlas(x - kX, y - kY), &b.rgb[b.at(x, y) * 3], 3);
      }
  }
  size_t atlas_index(int32_t i, int32_t j, int slot = 0) const {
    const int32_t cx = slot % scene_test::ScenePixelsBuilder::kAtlasColumns * 32;
    const int32_t cy = slot / scene_test::ScenePixelsBuilder::kAtlasColumns * 32;
    return static_cast<size_t>(cy + j) * scene_test::ScenePixelsBuilder::kAtlasColumns * 32 + cx + i;
  }
  uint8_t* atlas(int32_t i, int32_t j, int slot = 0) { return &b.atlas[atlas_index(i, j, slot) * 3]; }
  // Points the record and the frame at the builder's layers.
  void record() {
    b.record(s);
    f.scene = &s;
    f.codes = b.codes.data();
    f.rgb = b.rgb.data();
    f.width = kW;
    f.height = kH;
    f.pixel_count = static_cast<uint64_t>(kW) * kH;
    f.sprite = b.sprite.data();
    f.lift = s.lift;
    fire.resize(b.blocks.size(), 0.0f);
    spell.resize(4 * b.blocks.size(), 0.0f);
    job.frame = &f;
    job.fire = fire.data();
    job.spell = spell.data();
  }
  void light(int i = 0) {
    record();
    zan::light_card(job, i);
  }
};

}  // namespace card_test
