// The row-parallel terrain pass against its serial form, for the
// ThreadSanitizer build: bands on the pool's workers read the shared cell
// caches while the building thread waits.
#include "terrain_cases.h"

namespace terrain_test {

class TerrainPassThreads : public TerrainTest {};

TEST_F(TerrainPassThreads, ParallelBandsMatchTheSerialRows) {
  if (zan::row_pool_lanes() < 2) GTEST_SKIP() << "no pool workers";
  set_switch("ZAN_PASS_PAR_CHECK", "1");
  set_switch("ZAN_PASS_CACHE", "0");
  set_switch("ZAN_PASS_SHIFT", "0");
  testing::internal::CaptureStderr();
  run_random_frames(this, 7, 60);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("DIFFERENT"), std::string::npos) << out;
  EXPECT_NE(out.find("pass-par-check: the same (1 checked, 0 with a difference)"), std::string::npos) << out;
}

}  // namespace terrain_test
