// The roof pass's bands on the pool's workers against the serial drawing,
// for the ThreadSanitizer build: closed roofs drawn by several threads at
// once over rows of their own while the building thread waits.
#include "roof_fixture.h"
#include "zan/scene/row_pool.h"

namespace roof_test {

TEST_F(RoofTest, BandsOnTheWorkersMatchTheSerialDrawing) {
  if (zan::row_pool_lanes() < 2) GTEST_SKIP() << "no pool workers";
  set_switch("ZAN_ROOF_PAR_CHECK", "1");
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  std::mt19937 random(3);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  testing::internal::CaptureStderr();
  for (int k = 0; k < 20; ++k) {
    SceneBuild& b = frame(240, 160, pick(60, 180), pick(0, 60));
    light(b, 0.5f, 0.6f);
    b.sun_dx = 0.6f;
    b.sun_dz = 0.45f;
    terrain(b, true);
    for (int n = 0; n < 6; ++n) {
      const int x0 = pick(0, 6), z0 = pick(0, 6), eave = pick(0, 6);
      add(b, roof(x0, z0, x0 + pick(0, 2), z0 + pick(0, 2), pick(0, 11), eave, eave + pick(0, 6), false,
                  pick(0, 1) == 1, pick(1, 3)));
    }
    draw(b);
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("DIFFERENT"), std::string::npos) << out;
  EXPECT_NE(out.find("roof-par-check: the same, 6 roofs (1 checks, 0 with a difference)"), std::string::npos) << out;
}

}  // namespace roof_test
