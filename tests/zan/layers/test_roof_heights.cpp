// The roof and box heights: rectangles from the editor's records, the cell
// indexes against a plain scan, and which of overlapping shapes answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/layers/roof_heights.h"

#define SCENE_RUN_IN_CHILD(filter, ...)                            \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

namespace {

using zan::BoxRect;
using zan::RoofRect;
using zan::RoofSet;
using zan::TileEditBox;
using zan::TileEditRoof;

// A flat roof (eave = ridge) over cells x0..x1, z0..z1 at `level` half levels.
TileEditRoof flat_roof(int x0, int z0, int x1, int z1, int level, bool open = false) {
  return TileEditRoof{x0, z0, x1, z1, false, 1, level, level, 0, open, 0, 0};
}
TileEditBox box(int cx, int cz, int top, int peak, int size_x, int size_z, bool along_x = false, int sx = 0,
                int sz = 0) {
  return TileEditBox{cx, cz, top, peak, size_x, size_z, sx, sz, along_x};
}

// Owns the arrays a RoofSet points into.
struct Shapes {
  std::vector<TileEditRoof> roofs;
  std::vector<RoofRect> rects;
  std::vector<BoxRect> boxes;
  zan::CellIndex roof_index, box_index;

  RoofSet set(bool indexed) {
    rects.clear();
    for (const auto& r : roofs) rects.push_back(zan::make_roof_rect(r));
    RoofSet s;
    s.roofs = roofs.data();
    s.roof_count = roofs.size();
    s.roof_rects = rects.data();
    s.boxes = boxes.data();
    s.box_count = boxes.size();
    if (indexed) {
      zan::build_roof_index(rects.data(), rects.size(), roof_index);
      zan::build_box_index(boxes.data(), boxes.size(), box_index);
      s.roof_starts = roof_index.starts_or_null();
      s.roof_ids = roof_index.ids_or_null();
      s.box_starts = box_index.starts_or_null();
      s.box_ids = box_index.ids_or_null();
    }
    return s;
  }
};

TEST(RoofHeights, RectanglesFromRecords) {
  TileEditRoof closed{2, 3, 4, 3, false, 1, 4, 8, 0, false, 2, -1};
  const RoofRect r = zan::make_roof_rect(closed);
  EXPECT_FLOAT_EQ(r.xmin, 64 + 8);
  EXPECT_FLOAT_EQ(r.xmax, 160 + 8);
  EXPECT_FLOAT_EQ(r.zmin, 96 - 4);
  EXPECT_FLOAT_EQ(r.zmax, 128 - 4);
  // 168 lies in cell 5; 124 - 0.01 in cell 3, 92 in cell 2.
  EXPECT_EQ(r.cell_x0, 2);
  EXPECT_EQ(r.cell_x1, 5);
  EXPECT_EQ(r.cell_z0, 2);
  EXPECT_EQ(r.cell_z1, 3);
  // An awning overhangs by 4 on every side; ending on a cell edge leaves the next cell out.
  TileEditRoof awning{0, 0, 0, 0, false, 1, 4, 4, 0, true, 1, 0};
  const RoofRect a = zan::make_roof_rect(awning);
  EXPECT_FLOAT_EQ(a.xmin, 0.0f);
  EXPECT_FLOAT_EQ(a.xmax, 40.0f);
  EXPECT_FLOAT_EQ(a.zmin, -4.0f);
  EXPECT_EQ(a.cell_x1, 1);
  EXPECT_EQ(a.cell_z0, -1);
  EXPECT_EQ(zan::make_roof_rect(flat_roof(0, 0, 0, 0, 2)).cell_x1, 0);

  const BoxRect b = zan::make_box_rect(box(3, 4, 2, 1, 8, 4, true, 1, -2));
  EXPECT_FLOAT_EQ(b.x0, 96 + 16 + 4 - 16);
  EXPECT_FLOAT_EQ(b.x1, 96 + 16 + 4 + 16);
  EXPECT_FLOAT_EQ(b.z0, 128 + 16 - 8 - 8);
  EXPECT_FLOAT_EQ(b.z1, 128 + 16 - 8 + 8);
  EXPECT_FLOAT_EQ(b.top, 16.0f);
  EXPECT_FLOAT_EQ(b.peak, 16.0f);  // a peak below the top is the top
  EXPECT_EQ(b.along_x, 1);
  EXPECT_EQ(b.cell_x, 3);
}

TEST(RoofHeights, WhichShapeAnswers) {
  Shapes s;
  // Two closed roofs over cell (1, 1): the first answers although lower.
  s.roofs = {flat_roof(1, 1, 2, 1, 2), flat_roof(1, 1, 1, 1, 10), flat_roof(5, 5, 5, 5, 20, true)};
  // A box lower than the roof at (1, 1), one higher at (2, 1), an equal one at (3, 3) over a roof.
  s.roofs.push_back(flat_roof(3, 3, 3, 3, 6));
  s.boxes = {zan::make_box_rect(box(1, 1, 1, 1, 8, 8)), zan::make_box_rect(box(2, 1, 4, 4, 8, 8)),
             zan::make_box_rect(box(3, 3, 6, 6, 8, 8))};
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "scanned");
    const RoofSet set = s.set(indexed);
    float h = -1.0f;
    ASSERT_TRUE(zan::roof_height_at(set, 40, 40, &h));
    EXPECT_FLOAT_EQ(h, 16.0f);  // the first roof, not the box below it nor the later roof
    ASSERT_TRUE(zan::roof_height_at(set, 70, 40, &h));
    EXPECT_FLOAT_EQ(h, 32.0f);  // the higher box wins over the roof
    ASSERT_TRUE(zan::roof_height_at(set, 100, 100, &h));
    EXPECT_FLOAT_EQ(h, 48.0f);
    // The awning answers only the open query.
    h = -1.0f;
    EXPECT_FALSE(zan::roof_height_at(set, 170, 170, &h));
    EXPECT_FLOAT_EQ(h, -1.0f);
    EXPECT_TRUE(set.box_height_at(170, 170, &h, 1));
    EXPECT_FLOAT_EQ(h, 160.0f);
    // xmin is inside, xmax outside (the second roof ends at x = 96).
    EXPECT_TRUE(zan::roof_height_at(set, 32.0f, 40, &h));
    EXPECT_FALSE(zan::roof_height_at(set, 96.0f, 40, &h));
  }
}

TEST(RoofHeights, GableBoxFallsFromItsMiddleLine) {
  Shapes s;
  s.boxes = {zan::make_box_rect(box(0, 0, 2, 6, 8, 8, true))};  // z from 0 to 32, peak along z = 16
  const RoofSet set = s.set(true);
  struct Case {
    float z, height;
  } cases[] = {{16.0f, 48.0f}, {0.0f, 16.0f}, {8.0f, 32.0f}, {24.0f, 32.0f}, {31.0f, 18.0f}};
  for (const Case& c : cases) {
    float h = 0;
    ASSERT_TRUE(zan::roof_height_at(set, 5.0f, c.z, &h)) << c.z;
    EXPECT_FLOAT_EQ(h, c.height) << c.z;
  }
  s.boxes = {zan::make_box_rect(box(0, 0, 2, 6, 8, 8, false))};  // across x instead
  float h = 0;
  ASSERT_TRUE(zan::roof_height_at(s.set(true), 8.0f, 16.0f, &h));
  EXPECT_FLOAT_EQ(h, 32.0f);
}

// Random shapes, some ending exactly on cell edges, some off the grid.
Shapes random_shapes(std::mt19937& rng) {
  Shapes s;
  std::uniform_int_distribution<int> cell(-36, 66), span(0, 4), level(0, 30), shift(-8, 8), shape(0, 11);
  for (int i = 0; i < 40; ++i) {
    const int x0 = cell(rng), z0 = cell(rng);
    TileEditRoof r{x0, z0, x0 + span(rng), z0 + span(rng), (i & 1) != 0, 1 + span(rng), level(rng), level(rng),
                   shape(rng), i % 5 == 0, i % 3 == 0 ? 0 : shift(rng), i % 3 == 0 ? 0 : shift(rng)};
    if (r.eave > r.ridge) std::swap(r.eave, r.ridge);
    s.roofs.push_back(r);
    s.boxes.push_back(zan::make_box_rect(box(cell(rng), cell(rng), level(rng), level(rng), 1 + span(rng) * 4,
                                             1 + span(rng) * 4, (i & 2) != 0, shift(rng), shift(rng))));
  }
  return s;
}

TEST(RoofHeights, IndexedAnswersEqualScannedOnes) {
  std::mt19937 rng(60);
  Shapes s = random_shapes(rng);
  const RoofSet indexed = s.set(true);
  ASSERT_NE(indexed.roof_starts, nullptr);
  ASSERT_NE(indexed.box_starts, nullptr);
  RoofSet scanned = indexed;
  scanned.roof_starts = nullptr;
  scanned.box_starts = nullptr;
  std::uniform_real_distribution<float> coord(-1200.0f, 2200.0f);  // cells about -37..68
  int hits = 0;
  for (int i = 0; i < 10000; ++i) {
    // Every fourth point on a cell edge, where the index lists the next cell too.
    float x = coord(rng), z = coord(rng);
    if (i % 4 == 0) x = 32.0f * std::floor(x / 32.0f);
    for (uint8_t open : {0, 1}) {
      float a = -7, b = -7;
      const bool fa = indexed.box_height_at(x, z, &a, open), fb = scanned.box_height_at(x, z, &b, open);
      ASSERT_EQ(fa, fb) << x << "," << z;
      ASSERT_EQ(a, b) << x << "," << z;
    }
    float a = -7, b = -7;
    const bool fa = zan::roof_height_at(indexed, x, z, &a), fb = zan::roof_height_at(scanned, x, z, &b);
    ASSERT_EQ(fa, fb) << x << "," << z;
    ASSERT_EQ(a, b) << x << "," << z;
    hits += fa ? 1 : 0;
  }
  EXPECT_GT(hits, 100);  // the points really met shapes
}

TEST(RoofHeights, NoIndexSwitchEvenWhenZero) {
  SCENE_RUN_IN_CHILD("RoofHeights.NoIndexSwitchEvenWhenZero", {"ZAN_ROOF_NO_INDEX", "0"});
  std::mt19937 rng(61);
  Shapes s = random_shapes(rng);
  const RoofSet set = s.set(true);
  EXPECT_EQ(set.roof_starts, nullptr);
  EXPECT_EQ(set.box_starts, nullptr);
  float h = 0;
  s.roofs = {flat_roof(0, 0, 0, 0, 4)};
  EXPECT_TRUE(zan::roof_height_at(s.set(true), 1, 1, &h));
  EXPECT_FLOAT_EQ(h, 32.0f);
}

}  // namespace
