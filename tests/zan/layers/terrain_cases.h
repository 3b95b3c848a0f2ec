// The terrain pass's cases, shared by the USA and the Japanese test programs
// (the fixture places the cell table at the release's own offset).
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>

#include "terrain_fixture.h"
#include "zan/scene/row_pool.h"

namespace terrain_test {

using zan::g_layer_ao;
using zan::g_layer_back;
using zan::g_layer_by;
using zan::g_layer_bxz;
using zan::g_layer_cell;
using zan::g_layer_covered;
using zan::g_layer_face;
using zan::g_layer_slope;
using zan::g_layer_surface;
using zan::g_layer_top_mark;
using zan::g_layer_wx;
using zan::g_layer_wz;
using zan::g_layer_xz;
using zan::g_layer_y;

// ---------------------------------------------------------------- the record

TEST_F(TerrainTest, LayerRecordCopiesTheGroupsItsWordNames) {
  // Scene layers of distinct sizes, so that each copied vector can be told.
  auto fill_scene = [](uint8_t v) {
    g_layer_xz.assign(1, v);
    g_layer_y.assign(2, v);
    g_layer_covered.assign(3, v);
    g_layer_surface.assign(4, v);
    g_layer_face.assign(5, v);
    g_layer_ao.assign(6, v);
    g_layer_top_mark.assign(7, v);
    g_layer_slope.assign(8, static_cast<int8_t>(v));
    g_layer_cell.assign(9, v);
    g_layer_wx.assign(10, v);
    g_layer_wz.assign(11, v);
    g_layer_bxz.assign(12, v);
    g_layer_by.assign(13, v);
    g_layer_back.assign(14, v);
    zan::g_layer_back_ao.assign(15, v);
  };
  struct Case {
    // A word of bits: 1 takes the world positions, 2 the light factors, 4 the layers behind. The
    // light factors behind need both 2 and 4, so of these cases only 6 and 7 copy them.
    int32_t groups;
    bool world, ao, behind, back_ao;
  };
  for (const Case& k : {Case{0, false, false, false, false}, Case{1, true, false, false, false},
                        Case{2, false, true, false, false}, Case{4, false, false, true, false},
                        Case{6, false, true, true, true}, Case{7, true, true, true, true}}) {
    SCOPED_TRACE(k.groups);
    zan::TerrainLayers r;
    // All groups are first copied with value 1, then the scene is refilled with 2 and copied under
    // the case's word. A group that was copied reads 2; one left out has to keep its 1.
    fill_scene(1);
    r.copy_from_scene(7);
    fill_scene(2);
    r.copy_from_scene(k.groups);
    // The shape layers come along with any word, 0 included. Some reads use the last element, such
    // as top_mark[6] of 7, so a copy cut short shows as well.
    EXPECT_EQ(r.xz[0], 2);
    EXPECT_EQ(r.cell.size(), 9u);
    EXPECT_EQ(r.top_mark[6], 2);
    EXPECT_EQ(r.slope[7], 2);
    EXPECT_EQ(r.wx[0], k.world ? 2 : 1);
    EXPECT_EQ(r.wz[10], k.world ? 2 : 1);
    EXPECT_EQ(r.ao[0], k.ao ? 2 : 1);
    EXPECT_EQ(r.bxz[0], k.behind ? 2 : 1);
    EXPECT_EQ(r.back[13], k.behind ? 2 : 1);
    EXPECT_EQ(r.back_ao[0], k.back_ao ? 2 : 1);
  }
  // An empty scene layer empties the copy and keeps its storage.
  zan::TerrainLayers r;
  fill_scene(3);
  r.copy_from_scene(0);
  const size_t room = r.cell.capacity();
  g_layer_cell.clear();
  r.copy_from_scene(0);
  EXPECT_TRUE(r.cell.empty());
  EXPECT_EQ(r.cell.capacity(), room);
}

TEST_F(TerrainTest, LayerRecordSwapLeavesTheTopMarksAndUndoesItself) {
  g_layer_xz.assign(4, 7);
  g_layer_back.assign(3, 5);
  g_layer_top_mark.assign(2, 1);
  zan::TerrainLayers r;
  // The record starts empty, so the swap empties the scene's layers. The top marks take no part:
  // the scene keeps its two and the record's stay empty. A second swap brings the first state
  // back.
  r.swap_with_scene();
  EXPECT_TRUE(g_layer_xz.empty());
  EXPECT_TRUE(g_layer_back.empty());
  EXPECT_EQ(g_layer_top_mark.size(), 2u);
  EXPECT_TRUE(r.top_mark.empty());
  EXPECT_EQ(r.xz.size(), 4u);
  r.swap_with_scene();
  EXPECT_EQ(g_layer_xz, std::vector<int32_t>(4, 7));
  EXPECT_EQ(g_layer_back, std::vector<uint8_t>(3, 5));
}

// ---------------------------------------------------------------- geometry

// What a pixel shows, worked out from the projection alone: for each drawn
// cell, its top diamond (32 columns, 16 rows, apex at column OX + 16 (x - z),
// row OY + 8 (x + z - h)) and the walls under its right (+X) and left (+Z)
// halves down to the front neighbour's level. A pixel column c of the diamond
// is sampled at its centre c + 0.5: the top's edges lie |c + 0.5| / 2 rows
// below the apex and above the bottom corner, rounded down. The nearer cell
// (larger x + z) wins a pixel; the one drawn before it lies behind.
struct Seen {
  // cell -1 means nothing was drawn here. Surface 1 is a top and 2 a wall; face 1 looks to +X and
  // 2 to +Z. y is in world units, 16 to a level.
  int surface = 0, face = 0, y = 0, cell = -1;
};
struct ModelPixel {
  Seen front, behind;
};

class Model {
 public:
  // Each pixel starts as an empty front and an empty behind, so a pixel no cell reaches compares
  // as uncovered.
  Model(int W, int H, int OX, int OY) : W_(W), H_(H), OX_(OX), OY_(OY), pixels_(static_cast<size_t>(W) * H) {}
  // Cell (x, z) at level h, walls down to hr (+X) and hl (+Z).
  void cell(int x, int z, int h, int hr, int hl) {
    // Cells have to come in order of rising x + z, because a later cell takes the pixel without
    // comparing depths. With OX = 120 and OY = 4, cell (4, 4) at level 2 has its apex at column
    // 120, row 4 + 8 * 6 = 52.
    const int C0 = OX_ + 16 * (x - z), R0 = OY_ + 8 * (x + z - h);
    for (int c = -16; c <= 15; ++c) {
      const int column = C0 + c;
      if (column < 0 || column >= W_) continue;
      // At c = 0 this is 0, so the top fills rows 0 to 15 of that column; at c = 15 or -16 it is 7
      // and only rows 7 and 8 are left.
      const int q = static_cast<int>(std::floor(std::fabs(c + 0.5) / 2.0));
      // Eight rows of wall for each level the cell stands above its front neighbour: level 2 over
      // 0 gives 16. A neighbour as high or higher gives no wall.
      const int drop = 8 * std::max(0, h - (c >= 0 ? hr : hl));
      for (int dr = q; dr < 16 - q + drop; ++dr) {
        const int row = R0 + dr;
        if (row < 0 || row >= H_) continue;
        Seen s;
        s.cell = zan::scene_cell_index(x, z);
        if (dr < 16 - q) {
          s.surface = 1;
          s.y = 16 * h;
        } else {
          s.surface = 2;
          s.face = c >= 0 ? 1 : 2;
          // A wall loses 2 units of height per row, starting at the top's own height: for level 1
          // over 0 the eight rows read 16, 14 and so on down to 2.
          s.y = 16 * h - 2 * (dr - (16 - q));
        }
        ModelPixel& p = pixels_[static_cast<size_t>(row) * W_ + column];
        // Only the surface drawn directly before the present front is kept; anything older is
        // dropped.
        if (p.front.cell >= 0) p.behind = p.front;
        p.front = s;
      }
    }
  }
  const ModelPixel& at(int column, int row) const { return pixels_[static_cast<size_t>(row) * W_ + column]; }
  int OY() const { return OY_; }

 private:
  int W_, H_, OX_, OY_;
  std::vector<ModelPixel> pixels_;
};

TEST_F(TerrainTest, PlateauOnFlatGroundMatchesTheProjection) {
  // Flat level 0 with a 3 x 3 plateau of level 2 at cells 4..6, and a
  // level-1 cell (7, 10) whose +X neighbour (8, 10) has no ground.
  flat(0);
  for (int z = 4; z <= 6; ++z)
    for (int x = 4; x <= 6; ++x) cell(x, z, 0, 2, true);
  cell(7, 10, 0, 1, true);
  cell(8, 10, 0, 0, false);
  const int W = 240, H = 160, OX = 120, OY = 4;
  behind(true);
  SceneBuild& b = scene(0, W, H, OX, OY);
  b.terrain_pass();

  // The heights are stated a second time here, apart from the cells set above, so that the model
  // does not take its input from the code under test. -1 stands for no ground, outside the map or
  // at (8, 10).
  auto level = [](int x, int z) -> int {
    if (x < 0 || x > 31 || z < 0 || z > 31 || (x == 8 && z == 10)) return -1;
    if (x >= 4 && x <= 6 && z >= 4 && z <= 6) return 2;
    return x == 7 && z == 10 ? 1 : 0;
  };
  Model model(W, H, OX, OY);
  // Walks the diagonals x + z = 0 to 62, the back-to-front order that Model::cell needs. The
  // bounds on x keep z = d - x within 0 to 31.
  for (int d = 0; d <= 62; ++d) {
    for (int x = std::max(0, d - 31); x <= std::min(31, d); ++x) {
      const int z = d - x, h = level(x, z);
      if (h < 0) continue;
      // A missing neighbour counts as level 0, so walls at the map's edge and next to the hole go
      // down to 0.
      model.cell(x, z, h, std::max(0, level(x + 1, z)), std::max(0, level(x, z + 1)));
    }
  }
  int walls = 0, tops = 0, shared = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const ModelPixel& m = model.at(c, r);
      const size_t i = at(b, c, r);
      ASSERT_EQ(g_layer_covered[i], m.front.cell >= 0 ? 1 : 0) << c << "," << r;
      ASSERT_EQ(g_layer_surface[i], m.front.surface) << c << "," << r;
      ASSERT_EQ(g_layer_cell[i], m.front.cell) << c << "," << r;
      ASSERT_EQ(g_layer_face[i], m.front.face) << c << "," << r;
      ASSERT_EQ(g_layer_y[i], m.front.y) << c << "," << r;
      // The projection solved for depth: a row is (x + z) / 4 - y / 2 below OY, hence x + z = 4 *
      // (row - OY) + 2 * y. The surface behind follows the same rule with its own height.
      ASSERT_EQ(g_layer_xz[i], 4 * (r - OY) + 2 * m.front.y) << c << "," << r;
      ASSERT_EQ(g_layer_back[i], m.behind.surface) << c << "," << r;
      // Height and depth behind are compared only where the model has a second surface. Elsewhere
      // the test asks only that g_layer_back is 0.
      if (m.behind.cell >= 0) {
        ASSERT_EQ(g_layer_by[i], m.behind.y) << c << "," << r;
        ASSERT_EQ(g_layer_bxz[i], 4 * (r - OY) + 2 * m.behind.y) << c << "," << r;
        ++shared;
      }
      walls += m.front.surface == 2;
      tops += m.front.surface == 1;
    }
  }
  // The loops above would also pass on a picture without walls or overlaps; these floors make sure
  // that each kind of pixel really came up.
  EXPECT_GT(walls, 100);
  EXPECT_GT(tops, 1000);
  EXPECT_GT(shared, 50);
  // The cell with no front neighbour has its +X wall down to 0: at its
  // rightmost column 8 rows from the diamond's edge (row 9) down.
  const int C0 = OX + 16 * (7 - 10), R0 = OY + 8 * (17 - 1);
  for (int dr = 9; dr < 17; ++dr) {
    EXPECT_EQ(g_layer_face[at(b, C0 + 15, R0 + dr)], 1) << dr;
    EXPECT_EQ(g_layer_y[at(b, C0 + 15, R0 + dr)], 16 - 2 * (dr - 9)) << dr;
  }
}

TEST_F(TerrainTest, FlatOrWholeCellsDrawNoWallsNoMarks) {
  struct Case {
    const char* name;
    // first_split goes into slit_end and second_split into slit_start. With the second at 0, the
    // tested first values of 0, 32 and 40 all leave the cell whole, even with its slit flag set.
    int first_split, second_split;
  };
  for (const Case& k : {Case{"all zero", 0, 0}, Case{"split at 32, no second", 32, 0},
                        Case{"split at 40, no second", 40, 0}}) {
    SCOPED_TRACE(k.name);
    flat(0);
    SceneBuild& b = scene(0, 240, 160, 120, 0);
    const int cell = cells_test::grid(5, 5);
    b.slit_end[cell] = k.first_split;
    b.slit_start[cell] = k.second_split;
    b.slit_flag[cell] = 1;
    b.terrain_pass();
    size_t covered = 0;
    for (size_t i = 0; i < g_layer_covered.size(); ++i) {
      if (!g_layer_covered[i]) continue;
      ++covered;
      ASSERT_EQ(g_layer_surface[i], 1);
      ASSERT_EQ(g_layer_face[i], 0);
      ASSERT_EQ(g_layer_top_mark[i], 0);
      ASSERT_EQ(g_layer_y[i], 0);
    }
    EXPECT_GT(covered, 10000u);
    // Without lifted walls the behind group is absent, and without light
    // the light factors are.
    EXPECT_TRUE(g_layer_bxz.empty());
    EXPECT_TRUE(g_layer_ao.empty());
  }
}

TEST_F(TerrainTest, SplitCellKeepsItsChannelMarksAndInnerWall) {
  // Cell (8, 2): its own level 3, a channel at level 1 across u 12..21.
  flat(0);
  cell(8, 2, 0, 3, true);
  SceneBuild& b = scene(0, 240, 160, 120, 40);
  world_positions(b);
  const int k = cells_test::grid(8, 2);
  b.extra_heights[k] = 1;
  b.slit_end[k] = 22;
  // The channel takes u from slit_start up to but not including slit_end, so 12 to 21 here.
  b.slit_start[k] = 12;
  b.slit_offset[k] = 0;
  b.slit_flag[k] = 1;
  b.terrain_pass();
  int marked_tops = 0, inner_wall = 0, own_tops = 0;
  for (size_t i = 0; i < g_layer_cell.size(); ++i) {
    if (g_layer_cell[i] != k) continue;
    // The cell's pixels are sorted by mark and surface: a marked top is the channel's floor, a
    // marked wall its inner side, and an unmarked top the cell's own level. Unmarked walls are
    // left out of the counts.
    if (g_layer_top_mark[i] && g_layer_surface[i] == 1) {
      ++marked_tops;
      ASSERT_EQ(g_layer_y[i], 16);
      ASSERT_GE(g_layer_wx[i] - 32 * 8, 12);
      ASSERT_LT(g_layer_wx[i] - 32 * 8, 22);
    } else if (g_layer_top_mark[i]) {
      ++inner_wall;
      ASSERT_EQ(g_layer_surface[i], 2);
      ASSERT_EQ(g_layer_face[i], 1);
      // The inner wall faces +X, so it stands on the channel's low side, at x = 256 + 12 = 268. It
      // spans the heights between the floor at 16 and the cell's top at 48.
      ASSERT_EQ(g_layer_wx[i], 32 * 8 + 12);
      ASSERT_GT(g_layer_y[i], 16);
      ASSERT_LE(g_layer_y[i], 48);
    } else if (g_layer_surface[i] == 1) {
      ++own_tops;
      ASSERT_EQ(g_layer_y[i], 48);
      const int u = g_layer_wx[i] - 32 * 8;
      ASSERT_TRUE(u < 12 || u >= 22) << u;
    }
  }
  EXPECT_GT(marked_tops, 10);
  EXPECT_GT(inner_wall, 10);
  EXPECT_GT(own_tops, 50);
}

// ---------------------------------------------------------------- rounded blocks

struct BlockShape {
  // The rectangle and the corner radius are in world units. Bits 0 to 3 of sides round the corners
  // (-X, +Z), (+X, +Z), (+X, -Z) and (-X, -Z), the order of both corner tables below.
  float x0, x1, z0, z1, r;
  int sides;
  // A positive slack lets points pass that lie a little outside; a negative one accepts only
  // points well within.
  bool inside(float x, float z, float slack) const {
    if (x < x0 - slack || x > x1 + slack || z < z0 - slack || z > z1 + slack) return false;
    const float corners[4][4] = {{x0 + r, z1 - r, -1, 1}, {x1 - r, z1 - r, 1, 1}, {x1 - r, z0 + r, 1, -1},
                                 {x0 + r, z0 + r, -1, -1}};
    for (int k = 0; k < 4; ++k) {
      const auto& c = corners[k];
      // The arc counts only in the quarter beyond its centre. For a 32 x 32 block at 0 with radius
      // 32 and bit 1 set, the centre is (0, 0): point (30, 30) is in the rectangle, but 42.4 from
      // the centre and so outside.
      if ((sides & (1 << k)) && c[2] * (x - c[0]) > 0 && c[3] * (z - c[1]) > 0 &&
          std::hypot(x - c[0], z - c[1]) > r + slack)
        return false;
    }
    return true;
  }
  // Distance of a wall point from the outline.
  float off_outline(float x, float z) const {
    // Measures to the full edge lines and, below, to full circles, not just to the parts that
    // bound the block. The answer can therefore be smaller than the true distance, but not larger.
    float best = std::min({std::fabs(x - x1), std::fabs(z - z1), std::fabs(x - x0), std::fabs(z - z0)});
    const float corners[4][2] = {{x0 + r, z1 - r}, {x1 - r, z1 - r}, {x1 - r, z0 + r}, {x0 + r, z0 + r}};
    for (int k = 0; k < 4; ++k)
      if (sides & (1 << k)) best = std::min(best, std::fabs(std::hypot(x - corners[k][0], z - corners[k][1]) - r));
    return best;
  }
};

TEST_F(TerrainTest, Map55RoundBlocksStandOnTheirOutline) {
  // Level 1 all round; the first built-in block's cells (13..14, 2) rise to 3.
  flat(1);
  cell(13, 2, 0, 3, true);
  cell(14, 2, 0, 3, true);
  SceneBuild& b = scene(55, 240, 160, -60, -60);
  world_positions(b);
  // Nothing is pushed by the test: the scene for map 55 brings its own blocks. The fixture's list
  // has to hold them before the pass can round anything.
  ASSERT_EQ(zan::g_terrain_scratch.size(), 7u);
  b.terrain_pass();
  const zan::RoundBlock& rb = zan::kRoundBlocks[0];
  // x1 and z1 name the last cell, so the far edge needs the + 1: cells 13 to 14 give 416 to 480 in
  // world units.
  const BlockShape shape{32.0f * rb.x0, 32.0f * (rb.x1 + 1), 32.0f * rb.z0, 32.0f * (rb.z1 + 1), 32.0f, rb.sides};
  int curved = 0, straight = 0, tops = 0;
  const int k13 = cells_test::grid(13, 2), k14 = cells_test::grid(14, 2);
  for (int r = 0; r < b.height; ++r) {
    for (int c = 0; c < b.width; ++c) {
      const size_t i = at(b, c, r);
      if (g_layer_cell[i] != k13 && g_layer_cell[i] != k14) continue;
      const float wx = g_layer_wx[i], wz = g_layer_wz[i];
      ASSERT_EQ(g_layer_xz[i], 4 * (r - b.origin_y) + 2 * g_layer_y[i]);
      if (g_layer_surface[i] == 2) {
        const int sx = g_layer_slope[2 * i], sz = g_layer_slope[2 * i + 1];
        // A wall's slope pair is its outward direction scaled to 127. Each part is rounded to a
        // whole number, hence the tolerance of 2 on the length.
        ASSERT_NEAR(std::hypot(sx, sz), 127.0, 2.0) << c << "," << r;
        // On the outline; a cornice overhangs it by up to 2 sqrt 2.
        ASSERT_LE(shape.off_outline(wx, wz), 3.0f) << c << "," << r;
        // A wall point more than one unit off the outline can only belong to the cornice, so it
        // has to lie in the topmost rb.cornice units below 48.
        if (shape.off_outline(wx, wz) > 1.0f) {
          ASSERT_GE(g_layer_y[i], 48 - rb.cornice);
        }
        ASSERT_GE(g_layer_y[i], 16);
        ASSERT_LE(g_layer_y[i], 48);
        // The face follows the larger part of the slope, and a tie goes to +X.
        ASSERT_EQ(g_layer_face[i], sx >= sz ? 1 : 2);
        (sx == 0 || sz == 0 ? straight : curved) += 1;
      } else if (g_layer_y[i] == 48) {
        ++tops;
        ASSERT_EQ(g_layer_face[i], 0);
        ASSERT_TRUE(shape.inside(wx, wz, 2.5f)) << wx << "," << wz;
      } else {
        // The square cell at the base level, where the block leaves it (and
        // in the one row at the wall's foot, 4 units of depth).
        ASSERT_EQ(g_layer_y[i], 16);
        // With slack -4.5 a base pixel may lie up to 4.5 units within the outline, which leaves
        // room for the row at the wall's foot.
        ASSERT_FALSE(shape.inside(wx, wz, -4.5f)) << wx << "," << wz;
      }
    }
  }
  // One cell deep with both near corners rounded: the curve leaves no
  // straight wall.
  EXPECT_GT(curved, 30);
  EXPECT_EQ(straight, 0);
  EXPECT_GT(tops, 200);
}

TEST_F(TerrainTest, RoundBlockEdgeCases) {
  struct Case {
    const char* name;
    int block_level, sides;
  };
  for (const Case& k : {Case{"top not above base", 1, 3}, Case{"no rounded corner", 3, 0}}) {
    SCOPED_TRACE(k.name);
    flat(1);
    cell(20, 20, 0, k.block_level, true);
    // The origin is moved up by 200 rows to bring the far cell into the frame: at level 3 its apex
    // is at row 8 * (40 - 3) - 200 = 96.
    SceneBuild& b = scene(0, 240, 160, 120, -200);
    zan::g_terrain_scratch.push_back(zan::RoundBlock{0, 20, 20, 20, 20, 32, k.sides, 0});
    // The id is the block's index in g_terrain_scratch, so 0 is right only while the block just
    // pushed is the first one there.
    b.round_block_ids[cells_test::grid(20, 20)] = 0;
    b.terrain_pass();
    std::set<std::pair<int, int>> slopes;
    int drawn = 0;
    for (size_t i = 0; i < g_layer_cell.size(); ++i) {
      if (g_layer_cell[i] != cells_test::grid(20, 20)) continue;
      ++drawn;
      slopes.insert({g_layer_slope[2 * i], g_layer_slope[2 * i + 1]});
      if (k.block_level == 1) {
        ASSERT_EQ(g_layer_y[i], 16);  // the square cell at its base
      }
    }
    EXPECT_GT(drawn, 100);
    if (k.block_level == 1) {
      // A block that does not rise above its base is drawn as a plain square cell, without a wall
      // and so with no slope but zero. With height but no rounded corner, only the two straight
      // directions turn up.
      EXPECT_EQ(slopes, (std::set<std::pair<int, int>>{{0, 0}}));
    } else {
      EXPECT_EQ(slopes, (std::set<std::pair<int, int>>{{0, 0}, {127, 0}, {0, 127}}));
    }
  }
}

TEST_F(TerrainTest, CurvedWallAwayFromTheSunIsFullyShaded) {
  flat(1);
  cell(20, 20, 0, 3, true);
  SceneBuild& b = scene(0, 240, 160, 120, -200);
  light(b, 0.0f, 0.5f);
  // The sun's direction points to -X and -Z, while the rounded corner (bit 1) bulges to +X and +Z,
  // so the whole curve is turned away from it.
  b.sun_dx = -0.7f;
  b.sun_dz = -0.7f;
  zan::g_terrain_scratch.push_back(zan::RoundBlock{0, 20, 20, 20, 20, 32, 2, 0});
  b.round_block_ids[cells_test::grid(20, 20)] = 0;
  b.terrain_pass();
  int curved = 0;
  for (size_t i = 0; i < g_layer_cell.size(); ++i) {
    if (g_layer_cell[i] != cells_test::grid(20, 20) || g_layer_surface[i] != 2) continue;
    // Both slope parts are nonzero only on the curve; tops and straight walls drop out here.
    if (g_layer_slope[2 * i] == 0 || g_layer_slope[2 * i + 1] == 0) continue;
    ++curved;
    ASSERT_EQ(g_layer_ao[i], 128);  // lround(255 x (1 - 0.5))
  }
  EXPECT_GT(curved, 20);
}

TEST_F(TerrainTest, ShadeWithoutReachIsExactlyLitOrShaded) {
  flat(0);
  SceneBuild& b = scene(0, 240, 160, 120, 0);
  // A reach of 0 means no reach grid. The map holds casters at height 40, above the tested height
  // of 16, and -32768 where nothing casts, so each answer has to be one of two values.
  shadow_map(b, [](int x, int z) { return ((x / 8 + z / 12) % 3 == 0) ? 40 : -32768; }, 0, 1);
  std::mt19937 random(7);
  // The map's 32 cells span 0 to 1024, so some of the points fall outside it on either side, and
  // they have to give 0 or 1 too.
  std::uniform_real_distribution<float> where(-40.0f, 1100.0f);
  int shaded = 0, lit = 0;
  for (int n = 0; n < 2000; ++n) {
    const float v = zan::terrain_shade_at(b, where(random), where(random), 16.0f, 0.6f, 0.8f);
    ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    (v == 1.0f ? shaded : lit) += 1;
  }
  EXPECT_GT(shaded, 100);
  EXPECT_GT(lit, 100);
  // With a reach grid the edges soften.
  shadow_map(b, [](int x, int z) { return ((x / 8 + z / 12) % 3 == 0) ? 40 : -32768; }, 60, 1);
  bool between = false;
  for (int n = 0; n < 2000 && !between; ++n) {
    const float v = zan::terrain_shade_at(b, where(random), where(random), 16.0f, 0.6f, 0.8f);
    between = v > 0.0f && v < 1.0f;
  }
  EXPECT_TRUE(between);
}

// ---------------------------------------------------------------- light

TEST_F(TerrainTest, NeighbourStepsOccludeByTheirHeight) {
  // Cell (5, 5) at level 0; its +X neighbour one or two levels up, R = 16.
  struct Case {
    // The occlusion is a height factor times 1 - distance / 16. At u = 28 the step is 4 away: 0.75
    // for two levels or more and half of that, 0.375, for one level. At u = 16 the distance equals
    // the reach and nothing is left.
    int neighbour;
    float u, expected;
  };
  for (const Case& k : {Case{2, 28.0f, 0.75f}, Case{1, 28.0f, 0.375f}, Case{3, 28.0f, 0.75f},
                        Case{2, 16.0f, 0.0f}, Case{2, 31.0f, 1.0f - 1.0f / 16.0f}}) {
    SCOPED_TRACE(testing::Message() << k.neighbour << " at u " << k.u);
    flat(0);
    cell(6, 5, 0, k.neighbour, true);
    SceneBuild& b = scene(0, 240, 160, 120, 0);
    b.terrain_ao_radius = 16.0f;
    // The table is built after the heights and the radius are set and before cell_occlusion_begin;
    // a change made later would need a new build.
    zan::terrain_block_table_build(b);
    zan::CellOcclusion o;
    zan::cell_occlusion_begin(o, b, 5, 5, 0);
    EXPECT_NEAR(o.cell_square_ao(k.u, 16.0f), k.expected, 1e-5f);
  }
  // At the smallest reach only points within 2 units of the step darken.
  flat(0);
  cell(6, 5, 0, 2, true);
  SceneBuild& b = scene(0, 240, 160, 120, 0);
  b.terrain_ao_radius = 2.0f;
  zan::terrain_block_table_build(b);
  zan::CellOcclusion o;
  zan::cell_occlusion_begin(o, b, 5, 5, 0);
  // One unit from the step at a reach of 2 leaves 1 - 1 / 2. At u = 29.5 the distance of 2.5 is
  // past the reach, so the result is exactly 0.
  EXPECT_NEAR(o.cell_square_ao(31.0f, 16.0f), 0.5f, 1e-5f);
  EXPECT_EQ(o.cell_square_ao(29.5f, 16.0f), 0.0f);
}

TEST_F(TerrainTest, WallOcclusionFadesWithHeightAboveTheFront) {
  flat(0);
  SceneBuild& b = scene(0, 240, 160, 120, 0);
  light(b, 1.0f, 0.0f);
  b.terrain_ao_radius = 16.0f;
  // The foot of a wall darkens by up to 0.6, fading evenly to none at the reach of 16. One unit up
  // that is 0.6 * 15 / 16 = 0.5625, which leaves 255 * 0.4375, rounded to 112.
  EXPECT_EQ(zan::terrain_wall_light(b, 5, 5, 3, true, 1.0f, 0), std::lround(255.0 * (1.0 - 0.6 * (1.0 - 1.0 / 16))));
  EXPECT_EQ(zan::terrain_wall_light(b, 5, 5, 3, true, 16.0f, 0), 255);
  EXPECT_EQ(zan::terrain_wall_light(b, 5, 5, 3, true, 40.0f, 1), 255);
}

TEST_F(TerrainTest, MapsWithoutOcclusionStayUnshadedInFullSun) {
  set_switch("ZAN_PASS_CACHE", "0");  // the map number is not part of the key
  set_switch("ZAN_PASS_SHIFT", "0");
  // Map 58 is the counter-case: it has the same plateau and has to show darkened tops, which
  // proves that the scene would darken on the other three maps too.
  for (const int map : {58, 59, 60, 61}) {
    SCOPED_TRACE(map);
    flat(0);
    for (int z = 4; z <= 6; ++z)
      for (int x = 4; x <= 6; ++x) cell(x, z, 0, 2, true);
    SceneBuild& b = scene(map, 240, 160, 120, 0);
    light(b, 1.0f, 0.5f);
    b.sun_dx = b.sun_dz = 0.7f;
    b.terrain_pass();
    ASSERT_EQ(g_layer_ao.size(), g_layer_covered.size());
    int darker = 0;
    for (size_t i = 0; i < g_layer_ao.size(); ++i)
      if (g_layer_surface[i] == 1 && g_layer_ao[i] != 255) ++darker;
    if (map == 58)
      EXPECT_GT(darker, 50);
    else
      EXPECT_EQ(darker, 0);
  }
}

TEST_F(TerrainTest, NoSlitShadeLeavesTheChannelUnshaded) {
  set_switch("ZAN_SLIT_SHADE", "0");
  flat(0);
  cell(8, 2, 0, 3, true);
  SceneBuild& b = scene(0, 240, 160, 120, 40);
  light(b, 1.0f, 0.5f);
  b.sun_dx = b.sun_dz = 0.7f;
  // A caster height of 200 is above the cell's own top at 48, so the marked pixels can stay at 255
  // only if the channel is left out of the shading.
  shadow_map(b, [](int, int) { return 200; }, 0, 9);  // everything in shadow
  const int k = cells_test::grid(8, 2);
  b.extra_heights[k] = 1;
  b.slit_end[k] = 22;
  b.slit_start[k] = 12;
  b.slit_flag[k] = 1;
  b.terrain_pass();
  int marked = 0, other = 0;
  for (size_t i = 0; i < g_layer_cell.size(); ++i) {
    if (g_layer_cell[i] != k) continue;
    if (g_layer_top_mark[i]) {
      ++marked;
      ASSERT_EQ(g_layer_ao[i], 255);
    } else {
      ++other;
      ASSERT_LT(g_layer_ao[i], 255);
    }
  }
  EXPECT_GT(marked, 20);
  EXPECT_GT(other, 50);
}

// ---------------------------------------------------------------- the pass

TEST_F(TerrainTest, IdenticalFramesAreStoredOnTheSecondSightAndServedFromTheThird) {
  flat(0);
  cell(5, 5, 0, 2, true);
  const zan::TerrainPassCache& cache = zan::g_terrain_pass_cache;
  // Frame 1 is computed and only its key is remembered, frame 2 matches it and is stored, and
  // frames 3 and 4 are served, which makes the hits 1 and 2.
  for (int frame = 1; frame <= 4; ++frame) {
    scene(0, 240, 160, 120, 0).terrain_pass();
    EXPECT_EQ(cache.valid, frame >= 2 ? 1 : 0) << frame;
    EXPECT_EQ(cache.hits, frame >= 3 ? static_cast<uint32_t>(frame - 2) : 0u) << frame;
  }
  // A served frame holds the computed layers.
  const std::vector<int32_t> served = g_layer_y;
  set_switch("ZAN_PASS_CACHE", "0");
  scene(0, 240, 160, 120, 0).terrain_pass();
  EXPECT_EQ(g_layer_y, served);
  // The count stays at 2, so the last frame was really computed and the comparison is not one of
  // the cache with itself.
  EXPECT_EQ(cache.hits, 2u);
}

TEST_F(TerrainTest, StoreTwiceWaitsForTheSecondSightAfterHits) {
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice);
    reset_pass_state();
    if (twice) set_switch("ZAN_CACHE_STORE_TWICE", "");
    flat(0);
    // The three equal frames run through first sight, store and first hit, which puts the cache in
    // the state the change below has to follow.
    for (int n = 0; n < 3; ++n) scene(0, 240, 160, 120, 0).terrain_pass();
    ASSERT_EQ(zan::g_terrain_pass_cache.hits, 1u);
    cell(9, 9, 0, 1, true);  // the scene changes right after a hit
    scene(0, 240, 160, 120, 0).terrain_pass();
    // By default a new scene right after a hit is stored at first sight. With the switch it has to
    // be seen twice again, so the result becomes valid one frame later.
    EXPECT_EQ(zan::g_terrain_pass_cache.valid, twice ? 0 : 1);
    scene(0, 240, 160, 120, 0).terrain_pass();
    EXPECT_EQ(zan::g_terrain_pass_cache.valid, 1);
  }
}

TEST_F(TerrainTest, PansShiftOnlyUnderHalfTheFrame) {
  set_switch("ZAN_PASS_CACHE", "0");
  flat(1);
  cell(5, 5, 0, 3, true);
  struct Case {
    int dx, dy;
    bool shifted;
  };
  const int W = 240, H = 160;
  // A shift needs the move to stay under half the frame on both axes: 119 of 240 columns shifts,
  // 120 does not. With the cache off, an unmoved frame with the same key counts as a shift by 0,
  // 0.
  for (const Case& k : {Case{W / 2, 0, false}, Case{W / 2 - 1, 0, true}, Case{-(W / 2 - 1), 0, true},
                        Case{0, H / 2, false}, Case{0, -(H / 2 - 1), true}, Case{3, -2, true}, Case{0, 0, true}}) {
    SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy);
    reset_pass_state();
    scene(0, W, H, 100, 10).terrain_pass();
    // The counter is read between the two frames, so only the second frame's shift is measured.
    const uint32_t before = zan::g_terrain_shift_keep.shifts;
    scene(0, W, H, 100 + k.dx, 10 + k.dy).terrain_pass();
    EXPECT_EQ(zan::g_terrain_shift_keep.shifts - before, k.shifted ? 1u : 0u);
  }
  // No move but a new key: no shift.
  reset_pass_state();
  scene(0, W, H, 100, 10).terrain_pass();
  cell(7, 7, 0, 2, true);
  scene(0, W, H, 100, 10).terrain_pass();
  EXPECT_EQ(zan::g_terrain_shift_keep.shifts, 0u);
}

// A sun move alone keeps the shape and draws only the light again: every
// layer then equals a fresh run's under the new sun, the behind layers and
// world positions included.
TEST_F(TerrainTest, SunMoveRedrawsOnlyTheLightAndMatchesAFreshRun) {
  set_switch("ZAN_PASS_CACHE", "0");
  flat(1);
  cell(5, 5, 0, 3, true);
  cell(9, 6, 0, 4, true);
  cell(6, 9, 0, 2, true);
  cell(12, 10, 0, 3, true);
  behind(true);
  zan::g_terrain_scratch.push_back(zan::RoundBlock{0, 12, 10, 12, 10, 32, 2, 0});
  struct Sun {
    float dx, dz;
    uint32_t key;
  };
  const auto frame = [&](const Sun& sun) {
    SceneBuild& b = scene(0, 240, 160, 100, 10);
    light(b, 0.5f, 0.5f);
    world_positions(b);
    b.round_block_ids[cells_test::grid(12, 10)] = 0;
    b.sun_dx = sun.dx;
    b.sun_dz = sun.dz;
    // The shadow pattern moves with the key, so the map's content and its key change together, as
    // a real sun move would have it. A relight that kept the old shade would then show.
    const int phase = static_cast<int>(sun.key);
    shadow_map(b, [phase](int x, int z) { return ((x / 8 + z / 12 + phase) % 3 == 0) ? 40 : -32768; }, 60, sun.key);
    b.terrain_pass();
  };
  // The world positions are left out because they are compared only on covered pixels, further
  // down; what uncovered pixels hold is not part of the promise.
  const auto layers = [] {
    return std::make_tuple(zan::g_layer_xz, zan::g_layer_y, g_layer_covered, g_layer_surface, g_layer_face, g_layer_ao,
                           zan::g_layer_top_mark, g_layer_slope, g_layer_cell, g_layer_bxz, g_layer_by, g_layer_back,
                           zan::g_layer_back_ao);
  };
  const Sun first{0.6f, 0.8f, 1}, second{-0.8f, 0.6f, 2};
  frame(first);
  // Kept to prove that the new sun changes the light at all; without that, a relight that did
  // nothing could pass.
  const std::vector<uint8_t> first_ao = g_layer_ao;
  frame(second);
  EXPECT_EQ(zan::g_terrain_shift_keep.relights, 1u);
  ASSERT_FALSE(g_layer_bxz.empty());
  EXPECT_NE(g_layer_ao, first_ao);
  const auto relit = layers();
  std::vector<int16_t> wx, wz;
  for (size_t i = 0; i < g_layer_covered.size(); ++i) {
    if (!g_layer_covered[i]) continue;
    wx.push_back(g_layer_wx[i]);
    wz.push_back(g_layer_wz[i]);
  }
  // Dropping the kept state forces the second sun's frame to be drawn in full, which gives the
  // reference for the relit layers.
  reset_pass_state();
  frame(second);
  EXPECT_EQ(zan::g_terrain_shift_keep.relights, 0u);
  EXPECT_TRUE(layers() == relit);
  size_t k = 0;
  for (size_t i = 0; i < g_layer_covered.size(); ++i) {
    if (!g_layer_covered[i]) continue;
    ASSERT_LT(k, wx.size());
    EXPECT_EQ(g_layer_wx[i], wx[k]);
    EXPECT_EQ(g_layer_wz[i], wz[k]);
    ++k;
  }
  EXPECT_EQ(k, wx.size());
  // A camera move with the new sun is no relight.
  SceneBuild& b = scene(0, 240, 160, 101, 10);
  light(b, 0.5f, 0.5f);
  world_positions(b);
  b.terrain_pass();
  EXPECT_EQ(zan::g_terrain_shift_keep.relights, 0u);
}

// The occlusion kept from one frame stands in for the computed one only
// while everything it was computed from stands: each slot is overwritten
// here with a value no pixel has, so a frame that used a stale slot shows
// it. With nothing changed a relight takes the kept value; after any input
// of the occlusion changed, the two frames end as they do with no keep.
TEST_F(TerrainTest, KeptOcclusionIsRecomputedAfterAnyOfItsInputsChanged) {
  // The cases and the frame lambda hold this block by reference: a case changes it between the two
  // frames, and run sets it anew at its start.
  zan::RoundBlock block{};
  struct Case {
    const char* name;
    std::function<void()> change;
    bool kept_used;
  };
  const Case cases[] = {
      {"nothing (a sun move alone)", [] {}, true},
      {"a neighbour's height", [this] { cell(9, 6, 0, 6, true); }, false},
      {"the occlusion reach", [] { set_switch("ZAN_PERSP_AO_R", "24"); }, false},
      {"a block's rounded sides", [&block] { block.sides = 3; }, false},
      {"a block's extent", [&block] { block.z1 = 11; }, false},
      {"the square occlusion switch", [] { set_switch("ZAN_ROUND_SQUARE_AO", "1"); }, false},
  };
  const auto frame = [&](float sun_dx, float sun_dz, uint32_t key) {
    SceneBuild& b = scene(0, 240, 160, 100, 10);
    light(b, 0.5f, 0.5f);
    zan::g_terrain_scratch.assign(1, block);
    // The ids follow the block's present extent, so the case that sets z1 to 11 also gives cell
    // (12, 11) to the block. run raises that cell to level 3 beforehand.
    for (int z = block.z0; z <= block.z1; ++z) b.round_block_ids[cells_test::grid(12, z)] = 0;
    b.sun_dx = sun_dx;
    b.sun_dz = sun_dz;
    const int phase = static_cast<int>(key);
    shadow_map(b, [phase](int x, int z) { return ((x / 8 + z / 12 + phase) % 3 == 0) ? 40 : -32768; }, 60, key);
    b.terrain_pass();
  };
  // The second frame's light, with the kept occlusion poisoned or no keep.
  const auto run = [&](const Case& k, bool keep_on) {
    // A case before this one may have set a switch in its change step, so all are cleared first;
    // the set_switch calls have to come after this.
    for (const char* name : kSwitches) unsetenv(name);
    set_switch("ZAN_PASS_CACHE", "0");
    if (!keep_on) set_switch("ZAN_PASS_AO_KEEP", "0");
    reset_pass_state();
    flat(1);
    cell(5, 5, 0, 3, true);
    cell(9, 6, 0, 4, true);
    cell(12, 10, 0, 3, true);
    cell(12, 11, 0, 3, true);
    block = zan::RoundBlock{0, 12, 10, 12, 10, 32, 2, 0};
    frame(0.6f, 0.8f, 1);
    EXPECT_EQ(zan::g_terrain_occlusion_keep.valid, keep_on ? 1 : 0);
    size_t poisoned = 0;
    for (zan::TerrainOcclusionSlot& slot : zan::g_terrain_occlusion_keep.slots) {
      // Tag 0 marks a slot that was not filled. Poisoning only filled slots keeps the count below
      // a true measure of how much was kept.
      if (!keep_on || slot.tag == 0) continue;
      slot.occlusion = 0.75f;
      ++poisoned;
    }
    if (keep_on) {
      EXPECT_GT(poisoned, 1000u);
    }
    k.change();
    frame(-0.8f, 0.6f, 2);
    return g_layer_ao;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> without = run(k, false);
    const std::vector<uint8_t> with = run(k, true);
    ASSERT_EQ(with.size(), without.size());
    // If the poison shows, the kept value was used; if the frames are equal, each slot read was
    // computed again. The run without a keep is the reference in both cases.
    if (k.kept_used) EXPECT_NE(with, without);
    else EXPECT_EQ(with, without);
  }
}

TEST_F(TerrainTest, NoCacheNeverStores) {
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  for (int n = 0; n < 4; ++n) scene(0, 240, 160, 120, 0).terrain_pass();
  EXPECT_EQ(zan::g_terrain_pass_cache.valid, 0);
  EXPECT_EQ(zan::g_terrain_pass_cache.hits, 0u);
  // Frames are still counted with the cache off; only storing and serving stop, so the cache's own
  // layers stay empty.
  EXPECT_EQ(zan::g_terrain_pass_cache.frames, 4u);
  EXPECT_TRUE(zan::g_terrain_pass_cache.layers.xz.empty());
}

TEST_F(TerrainTest, SmallFramesRunSerially) {
  const int lanes = zan::row_pool_lanes();
  if (lanes < 2) GTEST_SKIP() << "no pool workers";
  set_switch("ZAN_PASS_CACHE", "0");
  set_switch("ZAN_PASS_SHIFT", "0");
  flat(0);
  // A parallel run needs at least four rows per lane: with 4 lanes, 15 rows run serially and 16 in
  // parallel. The height is built from the lane count because that differs between machines.
  scene(0, 240, 4 * lanes - 1, 120, 0).terrain_pass();
  EXPECT_FALSE(zan::terrain_detail::last_run_parallel());
  scene(0, 240, 4 * lanes, 120, 0).terrain_pass();
  EXPECT_TRUE(zan::terrain_detail::last_run_parallel());
  set_switch("ZAN_PASS_SERIAL", "0");  // on whenever set
  scene(0, 240, 160, 120, 0).terrain_pass();
  EXPECT_FALSE(zan::terrain_detail::last_run_parallel());
}

TEST_F(TerrainTest, ShiftLogLineNamesWhyNothingWasKept) {
  set_switch("ZAN_PASS_SHIFT_LOG", "1");
  flat(0);
  testing::internal::CaptureStderr();
  SceneBuild& b = scene(0, 240, 160, 37, -5);
  b.terrain_pass();
  const std::string out = testing::internal::GetCapturedStderr();
  char expected[256];
  // On a first frame the old key and both part counts are 0, and the move is measured from 0, 0,
  // so it equals the origin 37, -5. Only the new key is not known beforehand and is taken from the
  // build.
  std::snprintf(expected, sizeof expected,
                "pass-shift: no: kept 0, still key CHANGED (00000000 -> %08x), parts 0 -> 0, moved 37, -5, world 0 "
                "dirty 0 kept's 0, shadow key 00000000\n",
                b.terrain_keys[2]);
  EXPECT_EQ(out, expected);
}

// The key covers the whole map-cell table, every byte of every cell (the
// fourth too), and nothing either side of it.
TEST_F(TerrainTest, KeyCoversTheMapCellTable) {
  flat(0);
  SceneBuild& a = scene(0, 240, 160, 120, 0);
  a.terrain_pass();
  const uint32_t key = a.terrain_keys[0];
  uint8_t* ewram = zan::g_frame_capture.blocks[0].data();
  struct Case {
    uint32_t offset;
    bool changes;
  };
  // The last cell's first byte; adding 3 reaches its fourth byte, the last one the key has to
  // cover. kMapCellTableEnd is the first byte past the table.
  const uint32_t last = zan::map_cell_offset(zan::rel::kMapCellTableOffset, 31, 31);
  for (const Case& c : {Case{zan::rel::kMapCellTableOffset, true}, Case{zan::rel::kMapCellTableOffset + 3, true},
                        Case{last + 3, true}, Case{zan::rel::kMapCellTableOffset - 1, false},
                        Case{zan::rel::kMapCellTableEnd, false}}) {
    SCOPED_TRACE(c.offset);
    // Flips a single bit; the same XOR at the end of the loop restores it, so each case differs
    // from the first frame in one byte only.
    ewram[c.offset] ^= 0x40;
    SceneBuild& b = scene(0, 240, 160, 120, 0);
    b.terrain_pass();
    EXPECT_EQ(b.terrain_keys[0] != key, c.changes);
    ewram[c.offset] ^= 0x40;
  }
}

TEST_F(TerrainTest, KeysFollowTheirInputs) {
  flat(0);
  SceneBuild& a = scene(0, 240, 160, 120, 0);
  a.terrain_pass();
  // Copied by value before the next scene is set up, so later frames cannot change what they are
  // compared with. The order is 0 the whole pass, 1 the base, 2 the shift and 3 the ground.
  const uint32_t base = a.terrain_keys[1], key = a.terrain_keys[0], shift = a.terrain_keys[2];
  const uint32_t ground = a.terrain_keys[3];
  SceneBuild& moved = scene(0, 240, 160, 121, 0);
  moved.terrain_pass();
  EXPECT_NE(moved.terrain_keys[0], key);
  EXPECT_NE(moved.terrain_keys[1], base);
  EXPECT_EQ(moved.terrain_keys[2], shift);  // a pan keeps the shift key
  EXPECT_EQ(moved.terrain_keys[3], ground);  // and the ground key
  SceneBuild& screen = scene(0, 240, 160, 120, 0);
  screen.screen_x = 3;
  screen.screen_y = -2;
  screen.terrain_pass();
  EXPECT_NE(screen.terrain_keys[2], shift);
  EXPECT_EQ(screen.terrain_keys[3], ground);  // the screen offset is camera too
  SceneBuild& lit = scene(0, 240, 160, 120, 0);
  light(lit, 0.5f, 0.0f);
  lit.terrain_pass();
  EXPECT_EQ(lit.terrain_keys[1], base);  // the look numbers come after the base key
  EXPECT_NE(lit.terrain_keys[0], key);
  EXPECT_NE(lit.terrain_keys[2], shift);
  EXPECT_NE(lit.terrain_keys[3], ground);
  SceneBuild& wider = scene(0, 256, 160, 120, 0);
  wider.terrain_pass();
  EXPECT_NE(wider.terrain_keys[3], ground);  // the frame's size is no camera
}

// ---------------------------------------------------------------- golden scenes

// Regression guard on top of the checks above: a digest of every terrain
// layer of four 240 x 160 scenes drawn with light factors, world positions
// and the behind layers. A change here after the independent checks pass
// means the picture moved; look at the layer dumps before renewing a digest.
inline uint64_t layer_digest() {
  uint64_t h = 0x14650fb0739d0383ull;
  auto mix = [&h](const auto& layer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(layer.data());
    // XOR, then multiply for each byte, so the order of the bytes counts. They are taken as they
    // lie in memory, which ties the digests of the wider layers to the machine's byte order.
    for (size_t i = 0; i < layer.size() * sizeof(layer[0]); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    // The size is mixed in as well: layers {1, 2}, {3} and {1}, {2, 3} have the same bytes in a
    // row, and only the sizes tell them apart.
    h = (h ^ layer.size()) * 0x100000001b3ull;
  };
  mix(g_layer_xz);
  mix(g_layer_y);
  mix(g_layer_covered);
  mix(g_layer_surface);
  mix(g_layer_face);
  mix(g_layer_ao);
  mix(g_layer_top_mark);
  mix(g_layer_slope);
  mix(g_layer_cell);
  mix(g_layer_wx);
  mix(g_layer_wz);
  mix(g_layer_bxz);
  mix(g_layer_by);
  mix(g_layer_back);
  mix(zan::g_layer_back_ao);
  return h;
}

TEST_F(TerrainTest, GoldenScenesKeepTheirLayers) {
  set_switch("ZAN_PASS_CACHE", "0");
  set_switch("ZAN_PASS_SHIFT", "0");
  struct Case {
    const char* name;
    uint64_t digest;
  };
  const Case cases[] = {{"flat", 0xc10a1f17f84bc751ull},
                        {"plateau", 0x53635763d077f3fcull},
                        {"split", 0x483aefff12b0af8aull},
                        {"round blocks", 0x93bb4950870c36a3ull}};
  // k picks both the scene built below and the digest in cases, so the branches and the table have
  // to stay in the same order.
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].name);
    flat(k == 3 ? 1 : 0);
    int map = 0, ox = 120, oy = 0;
    if (k == 1) {
      for (int z = 4; z <= 6; ++z)
        for (int x = 4; x <= 6; ++x) cell(x, z, 0, 2, true);
    } else if (k == 2) {
      cell(8, 2, 0, 3, true);
      oy = 40;
    } else if (k == 3) {
      cell(13, 2, 0, 3, true);
      cell(14, 2, 0, 3, true);
      map = 55;
      ox = oy = -60;
    }
    behind(true);
    SceneBuild& b = scene(map, 240, 160, ox, oy);
    light(b, 0.5f, 0.6f);
    b.sun_dx = 0.6f;
    b.sun_dz = 0.45f;
    // A fixed pattern of casters at height 48, the top of the highest cells used here. Nothing
    // random goes in, or the digests could not repeat.
    shadow_map(b, [](int x, int z) { return ((x / 16) * 7 + (z / 16) * 3) % 5 == 0 ? 48 : -32768; }, 30, 5);
    world_positions(b);
    if (k == 2) {
      const int c = cells_test::grid(8, 2);
      b.extra_heights[c] = 1;
      b.slit_end[c] = 22;
      b.slit_start[c] = 12;
      b.slit_flag[c] = 1;
    }
    b.terrain_pass();
    EXPECT_EQ(layer_digest(), cases[k].digest) << std::hex << layer_digest();
  }
}

// ---------------------------------------------------------------- self-checks

// A random scene: heights, a few split cells and round blocks, light with
// a shadow map, behind layers and world positions; then pans.
class RandomScenes {
 public:
  // The seed fixes the whole run. Adding, dropping or moving a pick changes each scene drawn after
  // it, and with that the counts a test may expect.
  RandomScenes(TerrainTest* test, uint32_t seed) : test_(test), random_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  void new_scene() {
    map_ = std::array<int, 4>{0, 55, 59, 36}[pick(0, 3)];
    heights_.assign(32 * 32, 0);
    // Seven in ten cells get level 0 or 1 and the others 0 to 4, so most of the ground is low,
    // with single steps of up to four levels.
    for (int& h : heights_) h = pick(0, 9) < 7 ? pick(0, 1) : pick(0, 4);
    splits_.clear();
    // Each entry is x, z, end, start, flag. The ranges overlap on purpose of coverage: an end can
    // lie past the cell's 32 columns or before its start, and the pass has to stay in bounds then
    // too.
    for (int n = pick(0, 3); n > 0; --n) splits_.push_back({pick(0, 31), pick(0, 31), pick(1, 40), pick(0, 20), pick(0, 1)});
    cells_test::g_cell_shapes.clear();
    if (pick(0, 1))
      for (int n = pick(1, 3); n > 0; --n)
        cells_test::g_cell_shapes[map_].push_back(zan::TileEditCellShape{pick(0, 20), pick(0, 20), static_cast<uint8_t>(pick(1, 4))});
    ao_ = pick(0, 1) ? 0.5f : 0.0f;
    shadow_ = pick(0, 1) ? 0.6f : 0.0f;
    back_ = pick(0, 1);
    // 0 leaves the world positions out, 1 sets them up, and 2 sets them up and then clears the two
    // lamp flags.
    world_ = pick(0, 2);
    W_ = pick(0, 1) ? 240 : 160;
    H_ = pick(0, 3) ? 160 : 96;
    ox_ = pick(-100, 200);
    oy_ = pick(-150, 40);
    key_ = static_cast<uint32_t>(pick(1, 1 << 30));
  }
  void pan() {
    // At most a third of the frame, such as 80 of 240 columns, which stays below the half at which
    // a shift is given up.
    ox_ += pick(-W_ / 3, W_ / 3);
    oy_ += pick(-H_ / 3, H_ / 3);
  }
  void frame() {
    // Every input is set again from the stored members. Calling frame twice without new_scene or
    // pan between thus gives two equal frames, which the cache can store and then serve.
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) test_->cell_at(x, z, heights_[z * 32 + x]);
    test_->behind(back_);
    SceneBuild& b = test_->scene(map_, W_, H_, ox_, oy_);
    for (const auto& s : splits_) {
      const int k = cells_test::grid(s[0], s[1]);
      // The channel lies one level below its cell, and at level 0 it stays at 0 instead of going
      // negative.
      b.extra_heights[k] = std::max(0, heights_[s[1] * 32 + s[0]] - 1);
      b.slit_end[k] = s[2];
      b.slit_start[k] = s[3];
      b.slit_flag[k] = s[4];
      b.slit_offset[k] = s[3] % 2 ? 8 : 0;
    }
    test_->light(b, ao_, shadow_);
    b.sun_dx = 0.6f;
    b.sun_dz = 0.45f;
    if (shadow_ > 0.0f) {
      test_->shadow_map(b, [](int x, int z) { return ((x / 16) * 7 + (z / 16) * 3) % 5 == 0 ? 48 : -32768; }, 30, key_);
    } else {
      // An earlier scene may have left its shadow map behind, so a scene without shadow has to
      // clear the map as well as the build's grid and reach.
      TerrainTest::clear_shadow_map();
      b.shade_grid = {};
      b.shade_reach = nullptr;
    }
    if (world_) test_->world_positions(b);
    if (world_ == 2) b.lamp_rebuild = b.light_changed = 0;
    b.terrain_pass();
  }

 private:
  TerrainTest* test_;
  std::mt19937 random_;
  int map_ = 0;
  std::vector<int> heights_;
  std::vector<std::array<int, 5>> splits_;
  float ao_ = 0, shadow_ = 0;
  int back_ = 0, world_ = 0, W_ = 240, H_ = 160, ox_ = 0, oy_ = 0;
  uint32_t key_ = 1;
};

// Runs `count` frames: per scene a new frame, the same twice (stored, then
// served), then three pans.
inline void run_random_frames(TerrainTest* test, uint32_t seed, int count) {
  RandomScenes scenes(test, seed);
  // Goes up in whole scenes of six frames, so a count that is not a multiple of 6 is rounded up.
  // 1002 frames make 167 scenes.
  for (int frames = 0; frames < count; frames += 6) {
    scenes.new_scene();
    for (int n = 0; n < 3; ++n) scenes.frame();
    for (int n = 0; n < 3; ++n) {
      scenes.pan();
      scenes.frame();
    }
  }
}

TEST_F(TerrainTest, RandomScenesAndPansStayInBoundsAndTheSelfChecksAgree) {
  set_switch("ZAN_PASS_PAR_CHECK", "1");
  set_switch("ZAN_PASS_SHIFT_CHECK", "1");
  set_switch("ZAN_PASS_CACHE_CHECK", "1");
  // The self-checks report on stderr, so the capture has to begin before the first frame and end
  // before the text is searched.
  testing::internal::CaptureStderr();
  run_random_frames(this, 61, 1002);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("DIFFERENT"), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find("pass-par-check: the same (1 checked, 0 with a difference)\n"), std::string::npos);
  // The exact counts prove that the checks ran often enough, not merely that they found no
  // difference. Another seed or frame count can move these figures.
  EXPECT_NE(out.find("pass-par-check: the same (61 checked, 0 with a difference)\n"), std::string::npos);
  EXPECT_NE(out.find("pass-shift-check: the same, moved by "), std::string::npos);
  EXPECT_NE(out.find(" (1 shifts, 1 checked, 0 with a difference)\n"), std::string::npos);
  EXPECT_NE(out.find(" (301 shifts, 301 checked, 0 with a difference)\n"), std::string::npos);
  EXPECT_NE(out.find(" checked=60 mismatched=0\n"), std::string::npos);
  EXPECT_NE(out.find("zan-focus: pass cache check frames="), std::string::npos);
  EXPECT_EQ(zan::g_terrain_pass_cache.mismatched, 0u);
  EXPECT_GE(zan::g_terrain_pass_cache.checked, 60u);
  EXPECT_EQ(zan::g_terrain_shift_keep.mismatched, 0u);
}

// A camera stepping between places takes a place's result back once it was
// stored there, each frame the same as drawn afresh; a changed map takes
// none of the results set aside.
TEST_F(TerrainTest, ResultsSetAsideAreTakenBackAtTheirPlace) {
  set_switch("ZAN_PASS_SHIFT", "0");
  flat(0);
  cell(5, 5, 0, 2, true);
  cell(9, 6, 0, 3, true);
  const int W = 240, H = 160;
  const int places[3][2] = {{120, 0}, {136, 8}, {152, 16}};
  // Draws one place with the cache off and then turns it on again, so the expected layers cannot
  // come from a stored result.
  auto fresh = [&](int p) {
    set_switch("ZAN_PASS_CACHE", "0");
    scene(0, W, H, places[p][0], places[p][1]).terrain_pass();
    set_switch("ZAN_PASS_CACHE", "1");
    return std::make_pair(g_layer_y, g_layer_cell);
  };
  std::pair<std::vector<int32_t>, std::vector<int16_t>> expected[3];
  for (int p = 0; p < 3; ++p) expected[p] = fresh(p);
  // The reference frames may have left state behind; the walk below counts hits from zero and
  // needs a fresh start.
  reset_pass_state();
  struct Step {
    int place;
    uint32_t hits;  // after the frame
  };
  const zan::TerrainPassCache& cache = zan::g_terrain_pass_cache;
  // Places 0 and 1 are stored at their second visits, the third and fourth steps. Place 2 comes up
  // once, then 0 is served from what was set aside. Place 2 is stored on its second visit, and the
  // last three steps are all served, up to 4 hits.
  for (const Step& s : {Step{0, 0}, Step{1, 0}, Step{0, 0}, Step{1, 0}, Step{2, 0}, Step{0, 1}, Step{2, 1},
                        Step{1, 2}, Step{0, 3}, Step{2, 4}}) {
    scene(0, W, H, places[s.place][0], places[s.place][1]).terrain_pass();
    SCOPED_TRACE(s.place);
    EXPECT_EQ(cache.hits, s.hits);
    EXPECT_EQ(g_layer_y, expected[s.place].first);
    EXPECT_EQ(g_layer_cell, expected[s.place].second);
  }
  cell(6, 7, 0, 4, true);
  const auto changed = fresh(0);
  // The raised cell has to be visible from place 0; otherwise a stale result would look the same
  // as a right one.
  ASSERT_NE(changed.first, expected[0].first);
  scene(0, W, H, places[0][0], places[0][1]).terrain_pass();
  // The count stays at 4: place 0 has a result set aside, but it belongs to the old map and must
  // not be served.
  EXPECT_EQ(cache.hits, 4u);
  EXPECT_EQ(g_layer_y, changed.first);
  EXPECT_EQ(g_layer_cell, changed.second);
}

}  // namespace terrain_test
