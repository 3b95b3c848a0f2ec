// The per-tile-byte caches and the ground-height memo filled by eight pool
// lanes at once give the answers of one thread (and, under ThreadSanitizer,
// race-free).
#include <gtest/gtest.h>

#include <vector>

#include "cells_fixture.h"
#include "zan/scene/row_pool.h"

namespace cells_test {
namespace {

class CellQueriesThreads : public CellsTest {
 protected:
  // A map of mixed cells: trees, cut-outs, special bytes with and without
  // their mark, excluded records, plain and raised ground, editor heights
  // around it.
  void SetUp() override {
    CellsTest::SetUp();
    tile_record(7, 20);
    tile_record(8, 21);
    tile_record(9, 20);
    tile_record(10, 22);
    mark_record(20);
    mark_record(22);
    const int tiles[] = {5, 30, 46, 7, 8, 9, 10, 78, 54, 41, 0, 87};
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    for (int z = 0; z < 32; ++z) {
      for (int x = 0; x < 32; ++x) {
        const uint32_t r = next();
        cell(x, z, tiles[r % 12], static_cast<int>((r >> 4) % 12), ((r >> 8) & 3) != 0);
      }
    }
    std::vector<int32_t> heights(zan::kTileEditGridCells, -1);
    for (int k = 0; k < zan::kTileEditGridCells; k += 7) heights[k] = static_cast<int32_t>(next() % 9);
    g_editor_heights[20] = heights;
  }

  struct Answers {
    std::vector<int32_t> ground, base, height;
    std::vector<uint8_t> prop;
  };

  static void answer_all(zan::zan_focus_detail::SceneBuild& b, Answers& out) {
    out.ground.resize(96 * 96);
    out.base.resize(96 * 96);
    out.height.resize(96 * 96);
    out.prop.resize(96 * 96);
    for (int z = -32; z < 64; ++z) {
      for (int x = -32; x < 64; ++x) {
        const int k = grid(x, z);
        out.ground[k] = b.height_sampler[k & 1].at(x, z);
        out.base[k] = b.prop_base_height(x, z);
        uint8_t prop = 0;
        out.height[k] = b.cell_height(x, z, &prop);
        out.prop[k] = prop;
      }
    }
  }
};

TEST_F(CellQueriesThreads, EightLanesGiveTheSingleThreadAnswers) {
  Answers single;
  answer_all(setup(20), single);

  static zan::RowPool* pool = new zan::RowPool(7);  // never destroyed, like the program's
  ASSERT_EQ(pool->workers, 7);
  auto& b = setup(20);
  std::vector<Answers> lanes(8);
  pool->parallel_for(8, 1, [&](int chunk, int, int) { answer_all(b, lanes[chunk]); });
  for (int lane = 0; lane < 8; ++lane) {
    EXPECT_EQ(lanes[lane].ground, single.ground) << lane;
    EXPECT_EQ(lanes[lane].base, single.base) << lane;
    EXPECT_EQ(lanes[lane].height, single.height) << lane;
    EXPECT_EQ(lanes[lane].prop, single.prop) << lane;
  }
  // Some answers must be props and some ground, or the map tested nothing.
  int props = 0, raised = 0;
  for (int k = 0; k < 96 * 96; ++k) {
    props += single.prop[k];
    raised += single.ground[k] > 0;
  }
  EXPECT_GT(props, 50);
  EXPECT_GT(raised, 500);
}

}  // namespace
}  // namespace cells_test
