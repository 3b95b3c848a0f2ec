// The shadow-map builder against oracles worked out here: the length of a
// tall cell's shadow, open ground, the awning band, and the soft zone as a
// brute-force dilation of the shadow edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zan/layers/roof_heights.h"
#include "zan/layers/shadow_map.h"

namespace {

// Checks the shadow-map builder against hand-computed heights, bands and soft zones, and its two
// entry points against each other. The map tests fill a Scene, whose input() derives the roof
// rectangles, roof set and cover marks and returns a ShadowMapIn pointing into the scene's own
// vectors; build() then runs the builder through the point queries of that set. So input() has to
// come after the last change to roofs, boxes or heights and before build(), and the Scene has to
// outlive the ShadowMapIn. Cells lie in 96 x 96 tables with a margin of 32.
int grid(int x, int z) { return (z + 32) * 96 + (x + 32); }

// A 32 x 32 map of flat ground with its own roof set.
struct Scene {
  std::vector<int32_t> heights = std::vector<int32_t>(96 * 96, -1);
  std::vector<uint8_t> cover = std::vector<uint8_t>(96 * 96, 0);
  std::vector<zan::TileEditRoof> roofs;
  std::vector<zan::RoofRect> rects;
  std::vector<zan::BoxRect> boxes;
  zan::RoofSet set;

  explicit Scene(int level) {
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) heights[grid(x, z)] = level;
  }
  zan::ShadowMapIn input(float dir_x, float dir_z, float slope) {
    rects.clear();
    for (const auto& r : roofs) rects.push_back(zan::make_roof_rect(r));
    // A fresh set also drops index pointers left by an earlier call, so a test that wants indexes
    // has to add them after input().
    set = zan::RoofSet{};
    set.roofs = roofs.data();
    set.roof_count = roofs.size();
    set.roof_rects = rects.data();
    set.boxes = boxes.data();
    set.box_count = boxes.size();
    zan::ShadowMapIn in;
    in.heights = heights.data();
    in.cell_x0 = in.cell_z0 = 0;
    in.cell_x1 = in.cell_z1 = 31;
    // At 8 pixels a cell, the 32 margin cells before cell 0 put the map's start at absolute pixel
    // 32 * 8 = 256, and its cells 0..31 make 256 pixels a side.
    in.origin_x = in.origin_z = 256;
    in.cols = in.rows = 256;
    in.max_height = *std::max_element(heights.begin(), heights.end());
    // Ridges count in half levels and round up to whole ones: a ridge of 7 gives (7 + 1) / 2 = 4.
    // Box peaks are world heights, 16 to a level.
    for (const auto& r : roofs) in.max_height = std::max(in.max_height, (r.ridge + 1) / 2);
    for (const auto& b : boxes) in.max_height = std::max(in.max_height, static_cast<int32_t>(std::ceil(b.peak / 16)));
    in.dir_x = dir_x;
    in.dir_z = dir_z;
    in.slope = slope;
    in.cover = cover.data();
    for (size_t k = 0; k < roofs.size(); ++k) {
      const zan::RoofRect& r = rects[k];
      for (int z = r.cell_z0; z <= r.cell_z1; ++z)
        for (int x = r.cell_x0; x <= r.cell_x1; ++x) cover[grid(x, z)] = 1;
      if (!roofs[k].open) continue;
      in.any_open = true;
      // floor() also rounds down below zero, where a plain cast would turn -4 / 32 into cell 0
      // instead of -1. An awning from X 316 to 420 spans cells 9 to 13.
      in.open_x0 = std::min(in.open_x0, static_cast<int32_t>(std::floor(r.xmin / 32)));
      in.open_x1 = std::max(in.open_x1, static_cast<int32_t>(std::floor(r.xmax / 32)));
      in.open_z0 = std::min(in.open_z0, static_cast<int32_t>(std::floor(r.zmin / 32)));
      in.open_z1 = std::max(in.open_z1, static_cast<int32_t>(std::floor(r.zmax / 32)));
    }
    for (const auto& b : boxes) cover[grid(b.cell_x, b.cell_z)] = 1;
    return in;
  }
  void build(const zan::ShadowMapIn& in, zan::ShadowMapOut& out) {
    zan::shadow_map_build(in, zan::solid_query_of(set), zan::open_query_of(set), out);
  }
};

// Centre X of map pixel c when the map starts at absolute pixel 256.
float centre(int c) { return 4.0f * c + 2.0f; }
// First even march distance at which a ray from x going +X reaches `edge`.
float first_t(float x, float edge) { return std::max(2.0f, 2.0f * std::ceil((edge - x) / 2.0f)); }

TEST(ShadowMap, TallCellCastsItsHeightOverTheSlope) {
  struct Case {
    int level;
    float slope;
  } cases[] = {{4, 1.0f}, {2, 0.5f}, {6, 2.0f}, {3, 0.25f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    Scene s(0);
    s.heights[grid(24, 16)] = k.level;
    zan::ShadowMapOut out;
    auto in = s.input(1.0f, 0.0f, k.slope);
    in.use_pool = false;
    s.build(in, out);
    const float top = 16.0f * k.level, edge = 24 * 32;
    const int r = 16 * 8 + 3;  // a row through the tall cell
    int shaded = 0;
    for (int c = 0; c < 24 * 8; ++c) {
      const float t = first_t(centre(c), edge);
      // The first step on the tall cell gives its highest value, as each later one loses more to
      // the slope. Where that falls too low, the flat ground at the first step wins with 0 - 2 *
      // slope. For level 4 and slope 1, the pixel next to the cell (X = 766) has t = 2 and height
      // 62.
      const float best = std::max(top - k.slope * t, -2.0f * k.slope);
      const size_t p = static_cast<size_t>(r) * 256 + c;
      ASSERT_EQ(out.height[p], std::lround(best)) << c;
      if (out.height[p] > 0.5f) {
        ++shaded;
        EXPECT_EQ(out.reach[p], static_cast<uint16_t>(t)) << c;
      }
    }
    const float length = 4.0f * shaded;  // shaded pixels lie next to each other
    // For level 4 and slope 1 the distances 2, 6, ..., 62 stay above the ground: 16 pixels or 64
    // units, just top / slope. The tolerance is one pixel.
    EXPECT_NEAR(length, top / k.slope, 4.0f);
    // A row beside the cell stays lit.
    for (int c = 0; c < 24 * 8; ++c) EXPECT_LE(out.height[static_cast<size_t>(20 * 8) * 256 + c], 0) << c;
    EXPECT_TRUE(out.band_floor.empty());
    EXPECT_TRUE(out.band_top.empty());
  }
}

TEST(ShadowMap, OpenGroundIsLitFromTheFirstStep) {
  Scene s(3);
  zan::ShadowMapOut out;
  auto in = s.input(1.0f, 0.0f, 0.7f);
  s.build(in, out);
  // On flat ground the nearest step is the best one: 48 - 1.4 = 46.6, rounded to 47. That lies
  // below the ground's own 48, so the pixel is lit although it has a height and a reach.
  const int16_t expected = static_cast<int16_t>(std::lround(48.0f - 2.0f * 0.7f));
  for (int r = 0; r < 256; r += 5) {
    for (int c = 0; c < 256; ++c) {
      const size_t p = static_cast<size_t>(r) * 256 + c;
      if (c == 255) {
        // The last pixel's first step already leaves the map: nothing shades it.
        EXPECT_EQ(out.height[p], -32768);
        EXPECT_EQ(out.reach[p], 0);
      } else {
        ASSERT_EQ(out.height[p], expected) << r << "," << c;
        ASSERT_EQ(out.reach[p], 2);
      }
    }
  }
  // No shadow edge anywhere: the soft zone is sized and clear.
  ASSERT_EQ(out.soft_zone.size(), 256u * 256u);
  EXPECT_EQ(std::count(out.soft_zone.begin(), out.soft_zone.end(), 1), 0);
}

TEST(ShadowMap, AwningBandFloorStopsAtMinus32000) {
  Scene s(0);
  s.roofs = {zan::TileEditRoof{10, 16, 12, 16, false, 1, 10, 10, 0, true, 0, 0}};  // x 316..420 with overhang
  zan::ShadowMapOut out;
  auto in = s.input(1.0f, 0.0f, 1000.0f);
  in.use_pool = false;
  s.build(in, out);
  ASSERT_EQ(out.band_floor.size(), 256u * 256u);
  const int r = 16 * 8 + 4, c = 74;  // X = 298, just before the awning
  const size_t p = static_cast<size_t>(r) * 256 + c;
  // From X = 298 the first even step past 316 is t = 18, so the top is 80 - 18000 = -17920. A step
  // further under the awning, t = 34, would give -33920, which no int16 holds; the stop at -32000
  // also stays apart from the -32768 of a pixel without a band.
  const float t = first_t(centre(c), 316.0f);
  EXPECT_EQ(out.band_top[p], std::lround(80.0f - 1000.0f * t));
  EXPECT_EQ(out.band_floor[p], -32000);
  // Far from the awning, no band.
  EXPECT_EQ(out.band_top[static_cast<size_t>(2 * 8) * 256 + c], -32768);
}

TEST(ShadowMap, SoftRadius) {
  // Reach times softness is capped at 16 units, divided by the 4 units of a pixel, rounded up,
  // plus one: 100 * 0.11 = 11 gives 2.75, then 3, then 4. The cap gives 16 / 4 + 1 = 5.
  EXPECT_EQ(zan::shadow_map_detail::soft_radius(0, 0.11f), 1);
  EXPECT_EQ(zan::shadow_map_detail::soft_radius(100, 0.11f), 4);
  EXPECT_EQ(zan::shadow_map_detail::soft_radius(65535, 0.11f), 5);
  EXPECT_EQ(zan::shadow_map_detail::soft_radius(65535, 4.0f), 5);
}

// A scene with hills, a roof, a gable box and an awning.
Scene busy_scene() {
  Scene s(1);
  for (int z = 4; z < 9; ++z)
    for (int x = 20; x < 23; ++x) s.heights[grid(x, z)] = 4;
  s.heights[grid(10, 25)] = 6;
  s.roofs = {zan::TileEditRoof{5, 5, 8, 7, true, 2, 6, 12, 0, false, 0, 0},
             zan::TileEditRoof{14, 14, 16, 15, false, 1, 7, 7, 0, true, 1, 0}};
  s.boxes = {zan::make_box_rect(zan::TileEditBox{26, 20, 4, 8, 8, 6, 0, 0, true})};
  return s;
}

TEST(ShadowMap, SoftZoneIsTheEdgesDilatedByTheRadius) {
  Scene s = busy_scene();
  zan::ShadowMapOut out;
  auto in = s.input(0.6f, -0.8f, 0.6f);
  in.use_pool = false;
  s.build(in, out);
  const int n = 256;
  std::vector<int> cellh(n * n);
  std::vector<uint8_t> shade(n * n), edge2(n * n, 0);
  int longest = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const int p = r * n + c, g = s.heights[grid(c / 8, r / 8)];
      cellh[p] = g;
      shade[p] = out.height[p] > 16 * g + 0.5f;
      longest = std::max<int>(longest, out.reach[p]);
    }
  // An edge lies between a pixel and its right or lower neighbour on the same level with the other
  // shade. Pairs across a level step are left out, since their shades are measured against
  // different grounds.
  auto edge = [&](int r, int c) {
    if (r < 0 || c < 0) return false;
    const int p = r * n + c;
    return (c + 1 < n && cellh[p + 1] == cellh[p] && shade[p + 1] != shade[p]) ||
           (r + 1 < n && cellh[p + n] == cellh[p] && shade[p + n] != shade[p]);
  };
  int edges = 0;
  // A pixel that finds an edge marks itself and both its right and lower neighbours, whichever
  // pair differed, so both sides of an edge are in the set.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) edges += (edge2[r * n + c] = edge(r, c) || edge(r, c - 1) || edge(r - 1, c)) ? 1 : 0;
  ASSERT_GT(edges, 50);
  // One radius serves the whole map: it comes from the longest reach of any pixel, lit ones
  // included, by the same sum as soft_radius.
  const int R = static_cast<int>(std::ceil(std::min(longest * 0.11f, 16.0f) / 4.0f)) + 1;
  ASSERT_GE(R, 2);
  ASSERT_EQ(out.soft_zone.size(), static_cast<size_t>(n * n));
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      bool near = false;
      for (int j = std::max(0, r - R); j <= std::min(n - 1, r + R) && !near; ++j)
        for (int i = std::max(0, c - R); i <= std::min(n - 1, c + R) && !near; ++i) near = edge2[j * n + i];
      ASSERT_EQ(out.soft_zone[r * n + c], near ? 1 : 0) << r << "," << c;
    }
}

TEST(ShadowMap, PooledAndSerialBuildsAreByteIdentical) {
  for (float slope : {0.3f, 1.7f}) {
    Scene s = busy_scene();
    zan::ShadowMapOut pooled, serial;
    auto in = s.input(-0.8f, 0.6f, slope);
    s.build(in, pooled);
    in.use_pool = false;
    s.build(in, serial);
    EXPECT_EQ(pooled.height, serial.height);
    EXPECT_EQ(pooled.reach, serial.reach);
    EXPECT_EQ(pooled.band_floor, serial.band_floor);
    EXPECT_EQ(pooled.band_top, serial.band_top);
    EXPECT_EQ(pooled.soft_zone, serial.soft_zone);
    EXPECT_FALSE(pooled.band_top.empty());
    // Building again into the used arrays gives the same map.
    zan::ShadowMapOut again = serial;
    s.build(in, again);
    EXPECT_EQ(again.height, serial.height);
  }
}

// The per-cell answers of the roof-set build against the two queries asked
// one point at a time: every roof shape, gables, shifts, overhanging
// awnings, boxes over and beside roofs, a roof past the map's edge, with
// and without the cell indexes, over several suns.
TEST(ShadowMap, RoofSetBuildMatchesTheQueryBuild) {
  Scene s(1);
  for (int z = 4; z < 9; ++z)
    for (int x = 20; x < 23; ++x) s.heights[grid(x, z)] = 4;
  s.heights[grid(10, 25)] = 6;
  for (int shape = 0; shape <= 11; ++shape) {
    const int x = 1 + (shape % 4) * 8, z = 1 + (shape / 4) * 8;
    s.roofs.push_back(zan::TileEditRoof{x, z, x + 2 + shape % 3, z + 1 + shape % 2, (shape & 1) != 0, 1 + shape % 4,
                                        4 + shape % 3, 10 + shape, shape, false, shape % 3 - 1, 1 - shape % 3});
  }
  s.roofs.push_back(zan::TileEditRoof{14, 14, 16, 15, false, 1, 7, 7, 0, true, 1, 0});
  s.roofs.push_back(zan::TileEditRoof{2, 26, 6, 27, true, 2, 5, 6, 0, true, 0, -1});
  s.roofs.push_back(zan::TileEditRoof{29, 20, 40, 22, false, 3, 6, 9, 0, false, 0, 0});  // past the map's edge
  s.roofs.push_back(zan::TileEditRoof{5, 5, 6, 6, false, 2, 12, 4, 1, false, 0, 0});      // ridge below eave
  // The second box stands on the roof of shape 0 (cells 1..3 by 1..2), and the last two share cell
  // (17, 9), so a lookup by cell has to deliver both.
  s.boxes = {zan::make_box_rect(zan::TileEditBox{26, 20, 4, 8, 8, 6, 0, 0, true}),
             zan::make_box_rect(zan::TileEditBox{2, 2, 9, 9, 6, 6, 1, 1, false}),  // over a roof
             zan::make_box_rect(zan::TileEditBox{17, 9, 3, 10, 7, 5, -2, 0, false}),
             zan::make_box_rect(zan::TileEditBox{17, 9, 6, 6, 3, 3, 0, 0, true})};
  struct Sun {
    float dx, dz, slope;
  } suns[] = {{0.6f, -0.8f, 0.6f}, {-0.8f, 0.6f, 0.3f}, {1.0f, 0.0f, 1.7f}, {0.0f, -1.0f, 0.05f}, {-0.28f, -0.96f, 0.9f}};
  for (const bool indexed : {false, true}) {
    for (const Sun& sun : suns) {
      SCOPED_TRACE(testing::Message() << indexed << " " << sun.dx << "," << sun.dz << " " << sun.slope);
      auto in = s.input(sun.dx, sun.dz, sun.slope);
      // The set points into these until the next input() replaces it, so they have to live as long
      // as both builds. They are filled after input(), which makes the rectangles they index.
      zan::CellIndex roof_index, box_index;
      if (indexed) {
        zan::build_roof_index(s.rects.data(), s.rects.size(), roof_index);
        zan::build_box_index(s.boxes.data(), s.boxes.size(), box_index);
        s.set.roof_starts = roof_index.starts_or_null();
        s.set.roof_ids = roof_index.ids_or_null();
        s.set.box_starts = box_index.starts_or_null();
        s.set.box_ids = box_index.ids_or_null();
      }
      zan::ShadowMapOut queried, celled;
      s.build(in, queried);
      zan::shadow_map_build(in, s.set, celled);
      ASSERT_FALSE(queried.band_top.empty());
      // The terrain tops out at level 6, which is 96 units, so heights above 100 can come only
      // from roofs and boxes. This keeps the comparison from passing on bare ground.
      EXPECT_GT(std::count_if(queried.height.begin(), queried.height.end(), [](int16_t h) { return h > 100; }), 1000);
      EXPECT_EQ(celled.height, queried.height);
      EXPECT_EQ(celled.reach, queried.reach);
      EXPECT_EQ(celled.band_floor, queried.band_floor);
      EXPECT_EQ(celled.band_top, queried.band_top);
      EXPECT_EQ(celled.soft_zone, queried.soft_zone);
    }
  }
}

}  // namespace
