// The mesh stages give the same bytes whether their rows run on the calling
// thread alone or on eight workers besides it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zan/scene/row_pool.h"
#include "zan/warp/mesh.h"
#include "zan/warp/mesh_fixture.h"

namespace {

using namespace zan;

// A copy of one build's results, held by value so that two builds can be compared after the second
// has overwritten the shared g_ arrays.
struct MeshBytes {
  std::vector<float> xy, uv, back_xy;
  std::vector<uint8_t> used, cut, keep;
  std::vector<int32_t> back_owner, indices;
  std::vector<int8_t> back_side;
  std::vector<int32_t> place_xz, place_y;
  std::vector<uint8_t> place_surface;
  float mean_height = 0;
  // The length of the run list; the runs themselves are compared indirectly, through the indices
  // zipped from them.
  size_t runs = 0;
};

MeshBytes build_on(RowPool& pool) {
  // Set ahead of the first stage and cleared after the last, the mean height, so that the whole
  // build has the same pool and later code does not inherit it.
  g_mesh_pool = &pool;
  mesh_test::MeshFrame m(320, 160);
  m.b.view(40, 0, 240, 160)
      .floor(0, 30, 320, 160, 100, 16)
      .wall(60, 10, 120, 30, 60, 56)
      .raised_block(150, 50, 200, 70, 200, 40)
      .lifted_block(100, 80, 116, 100, 300, 16, true)
      .lifted_block(210, 90, 230, 120, 360, 16, false, true)
      .lifted_block(250, 60, 270, 90, 280, 16);
  WarpFrame& f = m.frame(8.0f);
  f.cam = WarpCam{8, 420, 16, 900, 0.8f, 1.2f, 160, 80, 150};
  m.build();
  // The order matters: the buckets sort the run list, and the zip then writes its indices in
  // bucket order.
  card_runs(f);
  mesh_buckets(f);
  warp_zip(f);
  MeshBytes out;
  out.mean_height = place_mean_height(f);
  g_mesh_pool = nullptr;
  // The place arrays are plain pointers without a length of their own, so the pixel count bounds
  // the copies.
  const size_t n = static_cast<size_t>(f.pixel_count);
  out.place_xz.assign(f.place_xz, f.place_xz + n);
  out.place_y.assign(f.place_y, f.place_y + n);
  out.place_surface.assign(f.place_surface, f.place_surface + n);
  out.xy = g_mesh_xy;
  out.uv = g_mesh_uv;
  out.back_xy = g_back_xy;
  out.used = g_corner_used;
  out.cut = g_pixel_cut;
  out.keep = g_corner_keep;
  out.back_owner = g_back_owner;
  out.back_side = g_back_side;
  out.indices = g_mesh_indices;
  out.runs = g_mesh_runs.size();
  return out;
}

// Compares bits, not values: 0.0 and -0.0 count as different. The sizes are checked first, so
// memcmp stays inside both arrays.
template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TEST(MeshThreads, PlacesCornersKeepCardsAndZipAreTheSameOnEightWorkers) {
  // Pools are never destroyed: their detached workers wait on them.
  RowPool& serial = *new RowPool(0);
  RowPool& wide = *new RowPool(7);  // the pool's most: seven workers and the caller
  const MeshBytes one = build_on(serial);
  // Guards against an empty comparison: a list of ten or more runs is zipped in several chunks (16
  // runs make 8, 17 make 6).
  ASSERT_GT(one.runs, 9u);
  ASSERT_GT(one.indices.size(), 0u);
  // Workers may be scheduled differently from round to round, so one matching build would show
  // less than three.
  for (int round = 0; round < 3; ++round) {
    const MeshBytes many = build_on(wide);
    EXPECT_TRUE(same_bytes(one.xy, many.xy)) << round;
    EXPECT_TRUE(same_bytes(one.uv, many.uv)) << round;
    EXPECT_TRUE(same_bytes(one.back_xy, many.back_xy)) << round;
    EXPECT_TRUE(same_bytes(one.used, many.used)) << round;
    EXPECT_TRUE(same_bytes(one.cut, many.cut)) << round;
    EXPECT_TRUE(same_bytes(one.keep, many.keep)) << round;
    EXPECT_TRUE(same_bytes(one.back_owner, many.back_owner)) << round;
    EXPECT_TRUE(same_bytes(one.back_side, many.back_side)) << round;
    EXPECT_TRUE(same_bytes(one.indices, many.indices)) << round;
    EXPECT_TRUE(same_bytes(one.place_xz, many.place_xz)) << round;
    EXPECT_TRUE(same_bytes(one.place_y, many.place_y)) << round;
    EXPECT_TRUE(same_bytes(one.place_surface, many.place_surface)) << round;
    // Exact on purpose: float sums depend on the order of addition, so a mean that varied with the
    // split of the rows could differ in its last bits.
    EXPECT_EQ(one.mean_height, many.mean_height) << round;
    EXPECT_EQ(one.runs, many.runs) << round;
  }
}

}  // namespace
