// The Japanese program's lamp list reads the game's cell table at its own
// game-RAM offset.
#include "lamp_fixture.h"

namespace lamp_test {
namespace {

TEST_F(LampTest, JapaneseCellTableGivesTheLamps) {
  static_assert(zan::rel::kJapanese);
  EXPECT_EQ(zan::rel::kMapCellTableOffset, 0x163C0u);
  // A pot at cell (3, 4), height 2, written at the literal offset.
  uint8_t* p = &zan::g_frame_capture.blocks[0][0x163C0 + (4 * 32 + 3) * 4];
  p[0] = kPotTile;
  p[1] = 2;
  p[2] = 0x80;
  auto& b = fresh(62);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 1u);
  EXPECT_FLOAT_EQ(b.lamps[0].x, 112.0f);
  EXPECT_FLOAT_EQ(b.lamps[0].z, 144.0f);
  EXPECT_FLOAT_EQ(b.lamps[0].y, 24.0f);
}

}  // namespace
}  // namespace lamp_test
