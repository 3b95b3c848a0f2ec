// The part layer's texel reader against the graphics unit: the same OAM,
// tiles and palette drawn by the console show opaque sprite pixels exactly
// where g_layer_blob names a part.
#include <gtest/gtest.h>

#include "console/io_registers.h"
#include "oam_fixture.h"
#include "support/ppu_scene.h"

namespace zan {
namespace {

using oam_test::OamScene;
using oam_test::Sprite;

TEST(OamTexels, PartLayerMatchesTheGraphicsUnit) {
  const Sprite sprites[] = {
      {10, 10, 0, 1, 2, 2, 0, true},                 // 16x16, 16-colour, flipped across
      {40, 10, 1, 2, 40, 2, 0, false, true, true},   // 32x16, 256-colour, flipped down
      {90, 10, 2, 2, 100, 2, 0, true, true},         // 16x32, 16-colour, both flips
      {140, 10, 0, 0, 200, 2, 0, false, false, true},  // 8x8, 256-colour
      {170, 60, 0, 2, 300, 2, 0, false, false},      // 32x32, 16-colour
  };
  for (const bool one_d : {false, true}) {
    SCOPED_TRACE(one_d ? "1D" : "2D");
    ppu_test::Scene drawn;
    OamScene scene;
    drawn.bg_colour(0, ppu_test::bgr(1, 2, 3));
    for (int c = 1; c < 256; ++c) drawn.obj_colour(static_cast<uint32_t>(c), ppu_test::bgr(31, 0, 0));
    std::vector<uint8_t>& tiles = g_frame_capture.blocks[3];
    for (uint32_t i = 0; i < 0x8000; ++i) {
      uint8_t b = static_cast<uint8_t>((i * 2654435761u) >> 13);
      if ((i >> 1) & 1) b &= 0x0F;
      if (i % 5 == 0) b = 0;
      tiles[i] = b;
      drawn.vram[0x10000 + i] = b;
    }
    for (int n = 0; n < 5; ++n) {
      scene.add(n, sprites[n]);
      drawn.obj(n, oam_test::attr0_of(sprites[n]), oam_test::attr1_of(sprites[n]), oam_test::attr2_of(sprites[n]));
    }
    drawn.reg16(gba::kDispcnt, static_cast<uint16_t>(0x1000 | (one_d ? 0x40 : 0)));
    g_frame_capture.display_regs = one_d ? 0x40 : 0;
    drawn.run_frame();
    scene.classify();
    int opaque = 0, wrong = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const bool shown = drawn.px(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != ppu_test::rgb(ppu_test::bgr(1, 2, 3));
        opaque += shown;
        if (shown != (scene.blob_at(x, y) >= 0) && ++wrong <= 4) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(opaque, 500);  // the pattern shows most texels
  }
}

}  // namespace
}  // namespace zan
