// The shadow-ahead worker held at a test hook: which posts are built,
// replaced or ignored, and when a take succeeds, waits or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "zan/layers/roof_heights.h"
#include "zan/layers/shadow_ahead.h"

namespace {

// The worker stops at the hook until the test lets it go.
std::mutex gate_mutex;
std::condition_variable gate_cv;
bool gate_open = true;
uint64_t let_through = 0;  // the one key that passes a closed gate
std::vector<uint64_t> hooked;

void hold(uint64_t key) {
  std::unique_lock<std::mutex> guard(gate_mutex);
  hooked.push_back(key);
  gate_cv.notify_all();
  gate_cv.wait(guard, [&] { return gate_open || key == let_through; });
}

void close_gate() {
  std::lock_guard<std::mutex> guard(gate_mutex);
  gate_open = false;
  let_through = 0;
}
// Lets the build of `key` past the closed gate; later builds still wait.
void let_one(uint64_t key) {
  std::lock_guard<std::mutex> guard(gate_mutex);
  let_through = key;
  gate_cv.notify_all();
}
void open_gate() {
  std::lock_guard<std::mutex> guard(gate_mutex);
  gate_open = true;
  gate_cv.notify_all();
}
// Waits until the worker has reached the hook with `key`.
void wait_hooked(uint64_t key) {
  std::unique_lock<std::mutex> guard(gate_mutex);
  gate_cv.wait(guard, [&] { return !hooked.empty() && hooked.back() == key; });
}

struct Job {
  std::vector<int32_t> heights = std::vector<int32_t>(96 * 96, -1);
  std::vector<uint8_t> cover = std::vector<uint8_t>(96 * 96, 0);
  std::vector<zan::TileEditRoof> roofs;
  std::vector<zan::RoofRect> rects;
  zan::RoofSet set;
  zan::ShadowMapIn in;

  explicit Job(int tall) {
    for (int z = 0; z < 4; ++z)
      for (int x = 0; x < 4; ++x) heights[(z + 32) * 96 + x + 32] = 0;
    heights[(1 + 32) * 96 + 2 + 32] = tall;
    roofs = {zan::TileEditRoof{0, 2, 1, 2, false, 1, 6, 6, 0, false, 0, 0}};
    rects = {zan::make_roof_rect(roofs[0])};
    cover[(2 + 32) * 96 + 32] = cover[(2 + 32) * 96 + 33] = 1;
    set.roofs = roofs.data();
    set.roof_count = 1;
    set.roof_rects = rects.data();
    in.heights = heights.data();
    in.cell_x1 = in.cell_z1 = 3;
    in.origin_x = in.origin_z = 256;
    in.cols = in.rows = 32;
    in.max_height = std::max(tall, 3);
    in.dir_x = 0.6f;
    in.dir_z = 0.8f;
    in.slope = 0.5f;
    in.cover = cover.data();
  }
  zan::ShadowMapOut expected() {
    zan::ShadowMapOut out;
    zan::ShadowMapIn serial = in;
    serial.use_pool = false;
    zan::shadow_map_build(serial, zan::solid_query_of(set), zan::open_query_of(set), out);
    return out;
  }
};

uint64_t built() {
  zan::ShadowAhead& a = zan::ShadowAhead::instance();
  std::lock_guard<std::mutex> guard(a.lock);
  return a.built_count;
}

class ShadowAheadThreads : public ::testing::Test {
 protected:
  void SetUp() override { zan::ShadowAhead::instance().before_build = &hold; }
  void TearDown() override { open_gate(); }
};

TEST_F(ShadowAheadThreads, RepeatsIgnoredPendingReplacedTakeWaits) {
  zan::ShadowAhead& ahead = zan::ShadowAhead::instance();
  Job a(5), b(6), c(7);
  const uint64_t before = built();
  close_gate();
  ahead.post(a.in, a.set, 101);
  wait_hooked(101);  // the worker builds 101 and waits at the hook
  ahead.post(a.in, a.set, 101);  // being built: ignored
  ahead.post(b.in, b.set, 102);
  ahead.post(b.in, b.set, 102);  // pending: ignored
  ahead.post(c.in, c.set, 103);  // replaces 102, which is never built
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    EXPECT_TRUE(ahead.busy);
    EXPECT_TRUE(ahead.pending);
    EXPECT_EQ(ahead.building_key, 101u);
    EXPECT_EQ(ahead.pending_key, 103u);
  }
  // A take for the key being built waits for it; let it finish meanwhile
  // (103 stays at the gate, so it cannot replace 101's result first).
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    let_one(101);
  });
  zan::ShadowMapOut out;
  EXPECT_TRUE(ahead.take(101, a.heights.data(), a.cover.data(), out));
  opener.join();
  const zan::ShadowMapOut want_a = a.expected();
  EXPECT_TRUE(zan::shadow_maps_equal(out, want_a));
  EXPECT_FALSE(ahead.take(102, b.heights.data(), b.cover.data(), out));
  open_gate();
  // 103 follows; wait for it through a take.
  for (int i = 0; i < 400 && built() < before + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ahead.take(103, c.heights.data(), c.cover.data(), out));
  EXPECT_TRUE(zan::shadow_maps_equal(out, c.expected()));
  EXPECT_EQ(built(), before + 2);
  {
    std::lock_guard<std::mutex> guard(gate_mutex);
    EXPECT_EQ(std::count(hooked.begin(), hooked.end(), 102u), 0);
  }
  // A finished key posted again is ignored too: nothing new is built.
  ahead.post(c.in, c.set, 104);
  for (int i = 0; i < 400 && built() < before + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ahead.post(c.in, c.set, 104);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(built(), before + 3);
}

TEST_F(ShadowAheadThreads, TakeWithOtherInputsFailsAndKeepsTheResult) {
  zan::ShadowAhead& ahead = zan::ShadowAhead::instance();
  Job a(4);
  const uint64_t before = built();
  ahead.post(a.in, a.set, 201);
  for (int i = 0; i < 400 && built() < before + 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(built(), before + 1);
  zan::ShadowMapOut out;
  std::vector<int32_t> other_heights = a.heights;
  other_heights[(3 + 32) * 96 + 3 + 32] = 2;
  std::vector<uint8_t> other_cover = a.cover;
  other_cover[0] = 1;
  EXPECT_FALSE(ahead.take(201, other_heights.data(), a.cover.data(), out));
  EXPECT_FALSE(ahead.take(201, a.heights.data(), other_cover.data(), out));
  EXPECT_FALSE(ahead.take(202, a.heights.data(), a.cover.data(), out));
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    EXPECT_TRUE(ahead.done);
  }
  EXPECT_TRUE(out.height.empty());
  ASSERT_TRUE(ahead.take(201, a.heights.data(), a.cover.data(), out));
  EXPECT_TRUE(zan::shadow_maps_equal(out, a.expected()));
  // Taken once only.
  EXPECT_FALSE(ahead.take(201, a.heights.data(), a.cover.data(), out));
}

TEST(ShadowJobKey, EveryInputChangesTheKey) {
  Job a(4);
  const uint64_t base = zan::shadow_job_key(a.in, 7);
  EXPECT_EQ(zan::shadow_job_key(a.in, 7), base);
  EXPECT_NE(zan::shadow_job_key(a.in, 8), base);
  auto changed = [&](auto edit) {
    zan::ShadowMapIn in = a.in;
    edit(in);
    return zan::shadow_job_key(in, 7) != base;
  };
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.slope += 0.001f; }));
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.dir_z = -in.dir_z; }));
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.rows += 8; }));
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.max_height += 1; }));
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.any_open = true; }));
  EXPECT_TRUE(changed([](zan::ShadowMapIn& in) { in.open_z1 = 3; }));
  // The grid's contents are not in the key (they are compared at the take).
  EXPECT_FALSE(changed([](zan::ShadowMapIn& in) { in.use_pool = false; }));
}

}  // namespace
