// Lamp visibility grids over synthetic cell heights and a model grid: the
// box around a lamp, the rays' blocking rules, ring lamps, the stored bytes,
// reuse, the check-and-log line and the sparse storage of far-reaching lamps.
#include <cmath>
#include <string>

#include "lamp_fixture.h"
#include "zan/lift/model_light_grid.h"

namespace lamp_test {
namespace {

using zan::lamp_visibility_at;

class LampVisTest : public LampTest {
 protected:
  void lamps(std::vector<zan::SceneLamp> list, int top = 0) {
    build_->lamps = std::move(list);
    zan::lamp_vis_grids_step(*build_, top);
  }
  float at(int lamp, float x, float y, float z) { return lamp_visibility_at(*build_, lamp, x, y, z); }
};

TEST_F(LampVisTest, OutsideTheGridIsVisible) {
  for (int cx = 0; cx < 32; ++cx)
    for (int cz = 0; cz < 32; ++cz) set_height(cx, cz, 10);
  lamps({plain_lamp(400, 40, 400, 100)});
  EXPECT_EQ(at(0, 480, 10, 400), 0.0f);   // columns 13 and 14 stand between
  EXPECT_EQ(at(0, 520, 10, 400), 1.0f);   // past the box
  EXPECT_EQ(at(0, 480, -1, 400), 1.0f);   // below height 0
  EXPECT_EQ(at(0, 480, 200, 400), 1.0f);  // above the box (4 x top + 8 cubes)
  EXPECT_EQ(at(3, 480, 10, 400), 1.0f);   // no such lamp
}

// A model grid solid everywhere, tested from the first step on: a ray of
// fewer than two steps is never blocked.
TEST_F(LampVisTest, ShortRaysAreClear) {
  zan::ModelLightGrid model;
  model.map_id = 62;
  model.origin_x = model.origin_y = model.origin_z = 0;
  model.size_x = model.size_y = model.size_z = 200;
  model.occupancy.assign(200u * 200u * 200u, 1);
  model.heights.assign(96 * 96, -1);
  zan::g_model_light_grid = &model;
  build_->lamp_skip = 0.0f;
  lamps({plain_lamp(402, 42, 402, 100)}, 4);
  EXPECT_EQ(at(0, 401, 41, 401), 1.0f);  // the lamp's own cube
  EXPECT_EQ(at(0, 406, 42, 402), 1.0f);  // 4 units: n = 1
  EXPECT_EQ(at(0, 415, 42, 402), 0.0f);  // 12 units: n = 3, blocked at step 1
  zan::g_model_light_grid = nullptr;
}

// From the cube centred (2, 26, 18) to a lamp at (130, y, 18): 32 steps of
// 4 units, column 1 from step 8 (x = 34) where the ray is at 26 + (y - 26) / 4.
TEST_F(LampVisTest, ColumnsBlockAboveTheRayOnly) {
  struct Case {
    const char* what;
    float lamp_y;
    int column_height;
    float expect;
  } cases[] = {
      {"top exactly at the ray", 50, 2, 1.0f},
      {"top above the ray", 49, 2, 0.0f},
      {"a step higher", 50, 3, 0.0f},
      {"below", 50, 1, 1.0f},
  };
  set_height(0, 0, 20);  // the lit point's column
  set_height(4, 0, 20);  // the lamp's
  for (const Case& c : cases) {
    set_height(1, 0, c.column_height);
    zan::g_lamp_vis_grids.clear();  // the heights are not in this fixture's key
    lamps({plain_lamp(130, c.lamp_y, 18, 200)});
    EXPECT_EQ(at(0, 2.5f, 26.5f, 18.5f), c.expect) << c.what;
  }
}

TEST_F(LampVisTest, RingLampsGiveNinthsAndAreNeverReused) {
  set_height(5, 5, 12);
  zan::SceneLamp ring = plain_lamp(200, 60, 200, 160);
  ring.ring = 24.0f;
  const zan::SceneLamp plain = plain_lamp(600, 60, 600, 80);
  lamps({ring, plain});
  int partial = 0;
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 40; ++k) {
      const float x = 90.0f + 4.0f * static_cast<float>(i), z = 90.0f + 4.0f * static_cast<float>(k);  // a cube each
      const float first = at(0, x, 2.0f, z);
      const float nine = first * 9.0f;
      ASSERT_NEAR(nine, std::round(nine), 1e-4) << x << "," << z;
      if (first > 0.0f && first < 1.0f) ++partial;
      // The stored byte reads back within half a step of 1/254.
      const float again = at(0, x, 2.0f, z);
      EXPECT_LE(std::fabs(again - first), 1.0f / 508.0f + 1e-6f);
      EXPECT_FLOAT_EQ(again, std::lround(254.0f * first) / 254.0f);
    }
  }
  EXPECT_GT(partial, 0);
  at(1, 600, 0, 610);
  lamps({ring, plain});
  ASSERT_EQ(zan::g_lamp_vis_grids.size(), 2u);
  EXPECT_EQ(zan::g_lamp_vis_grids[0].kept, 0);
  EXPECT_EQ(zan::g_lamp_vis_grids[1].kept, 1);
  const zan::LampVisGrid& g = zan::g_lamp_vis_grids[1];
  EXPECT_NE(g.cells.get(150 - g.origin_x, 0, 152 - g.origin_z), 0);
}

TEST_F(LampVisTest, ReuseNeedsTheSameLampKeyAndBox) {
  const zan::SceneLamp a = plain_lamp(300, 40, 300, 64);
  zan::SceneLamp moved = a;
  moved.x = std::nextafter(a.x, 1000.0f);
  struct Case {
    const char* what;
    zan::SceneLamp lamp;
    int top;
    uint32_t shade_key;
    bool kept;
  } cases[] = {
      {"same", a, 0, 0x1234u, true},
      {"moved by one float step", moved, 0, 0x1234u, false},
      {"other grid top", a, 1, 0x1234u, false},
      {"other cell heights", a, 0, 0x4321u, false},
  };
  for (const Case& c : cases) {
    build_->shade_key = 0x1234u;
    lamps({a});
    at(0, 310, 0, 300);
    build_->shade_key = c.shade_key;
    lamps({c.lamp}, c.top);
    EXPECT_EQ(zan::g_lamp_vis_grids[0].kept, c.kept ? 1 : 0) << c.what;
    const zan::LampVisGrid& g = zan::g_lamp_vis_grids[0];
    EXPECT_EQ(g.cells.get(77 - g.origin_x, 0, 75 - g.origin_z) != 0, c.kept) << c.what;
  }
}

// Pot A stays; pot B comes and goes, so every frame after the first keeps
// A's grid, whose two known cubes the check recomputes.
TEST_F(LampVisTest, CheckAndLogEveryThreeHundredPictures) {
  LAMP_RUN_IN_CHILD("*CheckAndLogEveryThreeHundredPictures", {"ZAN_LAMP_VIS_LOG", "1"}, {"ZAN_LAMP_VIS_CHECK", "1"});
  set_height(5, 4, 6);
  cell(3, 4, kPotTile, 2);
  testing::internal::CaptureStderr();
  for (int frame = 1; frame <= 600; ++frame) {
    cell(9, 4, frame % 2 ? kPotTile : kGrassTile, 2);
    auto& b = fresh(62);
    b.setup_lamps();
    if (frame == 1) {
      ASSERT_EQ(b.lamps.size(), 2u);
      EXPECT_EQ(at(0, 200, 0, 144), 0.0f);  // behind column 5
      EXPECT_EQ(at(0, 112, 0, 180), 1.0f);
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[lamp-vis] 300 pictures: 299 grids kept, 151 emptied; check 598 cubes, 0 bad\n"
            "[lamp-vis] 600 pictures: 599 grids kept, 301 emptied; check 1198 cubes, 0 bad\n");
}

// Map 63's far chandelier: a box of 1303 x 1303 cubes, 280 high under a
// tall column; lighting a 480 x 160 frame touches a few bricks of it.
TEST_F(LampVisTest, FarChandelierHoldsLittleCubeStorage) {
  set_height(-32, -32, 68);
  auto& b = fresh(63, 480, 160);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 2u);
  ASSERT_EQ(zan::g_lamp_vis_grids.size(), 2u);
  EXPECT_GT(zan::g_lamp_vis_grids[1].cells.size(), 400u * 1024u * 1024u);
  b.lamp_and_window_light();
  EXPECT_TRUE(zan::g_lamp_light_on);
  size_t held = 0;
  for (const zan::LampVisGrid& g : zan::g_lamp_vis_grids) held += g.cells.bytes_held();
  EXPECT_LT(held, 64u * 1024u * 1024u);
  EXPECT_GT(held, 0u);
}

}  // namespace
}  // namespace lamp_test
