// Row workers filling one lamp's visibility grid at once: bricks made on
// first write by several threads, and every answer the same as one thread's.
#include <thread>
#include <vector>

#include "lamp_fixture.h"

namespace lamp_test {
namespace {

class LampVisibilityThreads : public LampTest {};

TEST_F(LampVisibilityThreads, WorkersFillingOneGridAgreeWithOneThread) {
  for (int cx = 2; cx < 30; cx += 5) set_height(cx, 9, 8);
  build_->lamps = {plain_lamp(480, 40, 300, 400)};
  constexpr int kPoints = 64 * 64;
  auto point = [](int i, float* x, float* z) {
    *x = 180.0f + 9.0f * static_cast<float>(i % 64);
    *z = 10.0f + 9.0f * static_cast<float>(i / 64);
  };
  zan::lamp_vis_grids_step(*build_, 8);
  std::vector<float> serial(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    float x, z;
    point(i, &x, &z);
    serial[i] = zan::lamp_visibility_at(*build_, 0, x, 3.0f, z);
  }
  int blocked = 0;
  for (float v : serial) blocked += v == 0.0f;
  ASSERT_GT(blocked, 0);
  ASSERT_LT(blocked, kPoints);

  for (int round = 0; round < 4; ++round) {
    zan::g_lamp_vis_grids.clear();
    zan::lamp_vis_grids_step(*build_, 8);
    std::vector<std::vector<float>> seen(4, std::vector<float>(kPoints));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&, t] {
        // Each worker walks the points from its own start.
        for (int k = 0; k < kPoints; ++k) {
          const int i = (k + t * kPoints / 4) % kPoints;
          float x, z;
          point(i, &x, &z);
          seen[t][i] = zan::lamp_visibility_at(*build_, 0, x, 3.0f, z);
        }
      });
    }
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < 4; ++t)
      for (int i = 0; i < kPoints; ++i) ASSERT_EQ(seen[t][i], serial[i]) << round << " " << t << " " << i;
  }
}

}  // namespace
}  // namespace lamp_test
