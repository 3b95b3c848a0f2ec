// The roof rows, the roof cache, the roof pass and the box pass.
#pragma once
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "roof_fixture.h"
#include "zan/scene/row_pool.h"

namespace roof_test {

using zan::g_layer_ao;
using zan::g_layer_awning;
using zan::g_layer_back;
using zan::g_layer_bxz;
using zan::g_layer_by;
using zan::g_layer_cell;
using zan::g_layer_covered;
using zan::g_layer_face;
using zan::g_layer_roof;
using zan::g_layer_surface;
using zan::g_layer_y;
using zan::g_roof_cache;

constexpr int kW = 240, kH = 160, kOX = 120, kOY = 40;

// ---------------------------------------------------------------- sight lines

// Every shape against a line stepped finely in the test: the pass's closed
// forms must find the same nearest surface and face.
TEST_F(RoofTest, SightLinesMatchTheSteppedOracleForEveryShape) {
  set_switch("ZAN_ROOF_CACHE", "0");
  std::mt19937 random(62);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int shape = 0; shape < 12; ++shape) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " trial " << trial);
      const int x0 = pick(0, 3), z0 = pick(0, 3), eave = pick(0, 8);
      const TileEditRoof R =
          roof(x0, z0, x0 + pick(0, 2), z0 + pick(0, 2), shape, eave, eave + (trial == 0 ? 0 : pick(1, 8)), false,
               pick(0, 1) == 1, shape <= 2 ? pick(1, 3) : 1, pick(-3, 3), pick(-3, 3));
      SceneBuild& b = frame(kW, kH, kOX, kOY);
      add(b, R);
      draw(b);
      const zan::RoofRect q = zan::make_roof_rect(R);
      int hits = 0, wrong = 0, ties = 0;
      std::string first;
      // The roof's screen box: its footprint's corners from the ridge's
      // height down to the ground, a pixel wider each way.
      const int r0 = kOY + static_cast<int>(std::floor((q.xmin + q.zmin) / 4 - 4.0f * R.ridge)) - 1;
      const int r1 = kOY + static_cast<int>(std::ceil((q.xmax + q.zmax) / 4)) + 1;
      const int c0 = kOX + static_cast<int>(std::floor((q.xmin - q.zmax) / 2)) - 1;
      const int c1 = kOX + static_cast<int>(std::ceil((q.xmax - q.zmin) / 2)) + 1;
      for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
          const bool in_box = r >= r0 && r < r1 && c >= c0 && c < c1;
          const SightHit o = in_box ? oracle_sight(R, q, c - kOX, r - kOY, 0.02f) : SightHit{};
          const size_t i = at(b, c, r);
          const bool drawn = g_layer_covered[i] == 1;
          hits += o.hit ? 1 : 0;
          auto agrees = [&](const SightHit& h) {
            return drawn == h.hit && (!h.hit || (std::fabs(g_layer_y[i] - h.t) <= 0.53f && g_layer_face[i] == h.face));
          };
          if (agrees(o)) continue;
          // Lines through the pixel lattice can meet an edge or a ridge
          // exactly, where two answers touch: the pixel counts as a tie when
          // a line a hundredth of a pixel off gives the drawn answer.
          bool tie = false;
          for (const auto& [du, dv] : {std::pair{0.01f, 0.0f}, {-0.01f, 0.0f}, {0.0f, 0.01f}, {0.0f, -0.01f}})
            tie = tie || agrees(oracle_sight(R, q, c - kOX + du, r - kOY + dv, 0.02f));
          // A line that only touches the roof where it enters the
          // footprint (a section's edge on the footprint's edge) is a tie too.
          const float X0 = (c - kOX) + 2.0f * (r - kOY), Z0 = 2.0f * (r - kOY) - (c - kOX);
          const float tmin = std::max(q.xmin - X0, q.zmin - Z0);
          tie = tie || (!o.hit && drawn && std::fabs(g_layer_y[i] - tmin) <= 0.5f);
          if (tie) {
            ++ties;
            continue;
          }
          if (wrong++ < 4) {
            first += "pixel " + std::to_string(c) + "," + std::to_string(r) + ": oracle " + (o.hit ? "hit" : "none") +
                     " t " + std::to_string(o.t) + " face " + std::to_string(o.face) + ", drawn " +
                     std::to_string(drawn) + " y " + std::to_string(g_layer_y[i]) + " face " +
                     std::to_string(g_layer_face[i]) + "; ";
          }
        }
      }
      EXPECT_GT(hits, 50);
      EXPECT_LE(ties, hits / 50) << ties;
      EXPECT_EQ(wrong, 0) << first << " roof " << R.first_column << "," << R.first_row << ".." << R.last_column << ","
                          << R.last_row << " eave " << R.eave << " ridge " << R.ridge << " along " << R.axis_x
                          << " gables " << R.gables << " shift " << R.shift_x << "," << R.shift_z;
    }
  }
}

// ---------------------------------------------------------------- roof rules

TEST_F(RoofTest, RiseZeroIsAFlatTopAtTheRidgeForEveryShape) {
  set_switch("ZAN_ROOF_CACHE", "0");
  for (int shape = 0; shape < 12; ++shape) {
    SCOPED_TRACE(shape);
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    add(b, roof(1, 1, 3, 2, shape, 5, 5, false, shape % 2 == 0, 2));
    draw(b);
    int tops = 0;
    for (size_t i = 0; i < g_layer_y.size(); ++i) {
      if (!g_layer_covered[i]) continue;
      if (g_layer_face[i] == 0) {
        ++tops;
        EXPECT_EQ(g_layer_y[i], 40) << i;
      } else {
        EXPECT_LE(g_layer_y[i], 40) << i;
      }
    }
    EXPECT_GT(tops, 100);
  }
}

// Pixels low enough to pass under the front edge by more than the skirt:
// the awning leaves them, a closed roof shows its wall there.
TEST_F(RoofTest, AwningPassedFarBelowItsFrontEdgeIsNotDrawnWhereAClosedRoofShowsItsWall) {
  set_switch("ZAN_ROOF_CACHE", "0");
  const float skirt = 4.0f;
  for (bool open : {false, true}) {
    SCOPED_TRACE(open);
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    const TileEditRoof R = roof(2, 2, 3, 3, 0, 6, 6, open);
    add(b, R);
    draw(b);
    const zan::RoofRect q = zan::make_roof_rect(R);
    int under = 0;
    for (int r = 0; r < kH; ++r) {
      for (int c = 0; c < kW; ++c) {
        const float u = c - kOX, v = r - kOY, X0 = u + 2 * v, Z0 = 2 * v - u;
        const float tmin = std::max(q.xmin - X0, q.zmin - Z0), tmax = std::min(q.xmax - X0, q.zmax - Z0);
        if (tmax < tmin || tmax < 0.0f || 48.0f - tmax <= skirt + 0.5f) continue;
        ++under;
        const size_t i = at(b, c, r);
        if (open) {
          EXPECT_EQ(g_layer_covered[i], 0) << c << "," << r;
        } else {
          EXPECT_EQ(g_layer_covered[i], 1) << c << "," << r;
          EXPECT_NE(g_layer_face[i], 0) << c << "," << r;
        }
      }
    }
    EXPECT_GT(under, 20);
  }
}

TEST_F(RoofTest, AwningWithoutAPictureDrawsEveryBg1HitAndNoBg0Pixel) {
  set_switch("ZAN_ROOF_CACHE", "0");
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  codes_by(b, [](int c, int) { return c % 7 < 3 ? 0 : 1; });
  const TileEditRoof R = roof(2, 2, 3, 3, 0, 4, 6, true);
  add(b, R);
  draw(b);
  const zan::RoofRect q = zan::make_roof_rect(R);
  int bg1 = 0;
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const size_t i = at(b, c, r);
      const SightHit o = oracle_sight(R, q, c - kOX, r - kOY, 0.05f);
      const bool under = o.hit && skirted(R, q, c - kOX, r - kOY);
      if (c % 7 < 3) {
        EXPECT_EQ(g_layer_awning[i], 0) << c << "," << r;
        EXPECT_EQ(g_layer_covered[i], 0) << c << "," << r;
      } else if (o.hit && !under) {
        ++bg1;
        EXPECT_EQ(g_layer_awning[i], 1) << c << "," << r;
      }
    }
  }
  EXPECT_GT(bg1, 100);
  EXPECT_TRUE(zan::g_roof_under_patches.empty());
}

// An awning over BG1 with one row of BG0 gaps: a gap pixel is the awning's
// only with awning pixels at most eight pixels away on both sides.
TEST_F(RoofTest, Bg0GapsBetweenAwningPixelsAreTakenOnlyWithinEightPixels) {
  set_switch("ZAN_ROOF_CACHE", "0");
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  const TileEditRoof R = roof(1, 1, 4, 4, 11, 4, 8, true);
  add(b, R);
  picture(b, 'a');
  // Row 80 crosses the awning's middle: a 5-pixel gap and a 20-pixel gap.
  const int row = 80;
  codes_art(b, 100, row, {"11110000011111000000000000000000001111"});
  draw(b);
  const zan::RoofRect q = zan::make_roof_rect(R);
  for (int c = 100; c < 100 + 38; ++c) {
    const SightHit o = oracle_sight(R, q, c - kOX, row - kOY, 0.05f);
    ASSERT_TRUE(o.hit && !skirted(R, q, c - kOX, row - kOY)) << c;
  }
  for (int c = 104; c < 109; ++c) EXPECT_EQ(g_layer_awning[at(b, c, row)], 2) << c;
  for (int c = 114; c < 134; ++c) EXPECT_EQ(g_layer_awning[at(b, c, row)], 0) << c;
  for (int c : {100, 110, 135}) EXPECT_EQ(g_layer_awning[at(b, c, row)], 1) << c;
}

// Colours seen on the awning's high part make its colour list; BG1 pixels
// of any other colour are turned away, and low hits add no colour.
TEST_F(RoofTest, AwningColoursComeFromItsHighPartOnly) {
  set_switch("ZAN_ROOF_CACHE", "0");
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  const TileEditRoof R = roof(2, 2, 3, 3, 0, 2, 10, true, false, 1);
  add(b, R);
  picture(b, 'a');
  const zan::RoofRect q = zan::make_roof_rect(R);
  const float low = 16.0f + 0.15f * 64.0f;
  // Paint 'b' on pixels whose hit is low: that colour never joins the list.
  std::vector<size_t> lows, highs;
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const SightHit o = oracle_sight(R, q, c - kOX, r - kOY, 0.02f);
      if (!o.hit || o.face != 0 || skirted(R, q, c - kOX, r - kOY)) continue;
      if (o.t < low - 1.0f) {
        paint(at(b, c, r), 'b');
        lows.push_back(at(b, c, r));
      } else if (o.t > low + 1.0f) {
        highs.push_back(at(b, c, r));
      }
    }
  }
  draw(b);
  ASSERT_GT(lows.size(), 20u);
  ASSERT_GT(highs.size(), 20u);
  for (size_t i : lows) {
    EXPECT_EQ(g_layer_awning[i], 0) << i;
    EXPECT_EQ(zan::g_awning_reject[i], 1) << i;
  }
  for (size_t i : highs) EXPECT_EQ(g_layer_awning[i], 1) << i;
}

// A closed roof over terrain: where the pixel's ground lies outside the
// roof's cells, what it hid moves behind only when the roof is more than 16
// above it; over its own cells nothing is kept behind.
TEST_F(RoofTest, ClosedRoofKeepsWhatItHidesOnlyWellAboveIt) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  for (int ridge : {2, 6}) {
    SCOPED_TRACE(ridge);
    flat(0);
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    terrain(b, true);
    const std::vector<int16_t> cells = g_layer_cell;
    const std::vector<int32_t> heights = g_layer_y;
    const std::vector<uint8_t> covered = g_layer_covered;
    const TileEditRoof R = roof(3, 3, 4, 4, 0, ridge, ridge);
    add(b, R);
    draw(b);
    int outside_kept = 0, outside_dropped = 0, inside = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!g_layer_roof[i]) continue;
      const int cx = cells[i] % 96 - 32, cz = cells[i] / 96 - 32;
      if (cells[i] >= 0 && cx >= 3 && cx <= 4 && cz >= 3 && cz <= 4) {
        ++inside;
        EXPECT_EQ(g_layer_back[i], 0) << i;
      } else if (!covered[i]) {
        EXPECT_EQ(g_layer_back[i], 0) << i;
      } else if (std::abs(g_layer_y[i] - heights[i] - 16) <= 1) {
        continue;  // rounded to the limit
      } else if (g_layer_y[i] - heights[i] > 16) {
        ++outside_kept;
        EXPECT_EQ(g_layer_back[i], 1) << i;
        EXPECT_EQ(g_layer_by[i], heights[i]) << i;
      } else {
        ++outside_dropped;
        EXPECT_EQ(g_layer_back[i], 0) << i;
      }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(ridge == 6 ? outside_kept : outside_dropped, 20);
  }
}

// Sun shade with shadow strength 0.6 and no shadow map: a facet turned
// from the sun and a wall whose side gets no sun are shaded (102), the rest
// lit (255).
TEST_F(RoofTest, FacetsAndWallsAwayFromTheSunAreShaded) {
  set_switch("ZAN_ROOF_CACHE", "0");
  for (int shape : {1, 2}) {
    SCOPED_TRACE(shape);
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    zan::g_layer_ao.assign(static_cast<size_t>(kW) * kH, 255);
    light(b, 0.0f, 0.6f);
    b.sun_dx = 1.0f;
    b.sun_dz = 0.0f;
    b.sun_slope = 0.4f;  // the slopes fall 0.5 a unit along X
    add(b, roof(2, 2, 3, 3, shape, 4, 8));
    draw(b);
    int counts[3] = {};
    for (size_t i = 0; i < g_layer_ao.size(); ++i) {
      if (!g_layer_covered[i]) continue;
      const int face = g_layer_face[i];
      ++counts[face];
      const bool lit = face == 0 ? shape == 1 : face == 1;
      EXPECT_EQ(g_layer_ao[i], lit ? 255 : 102) << i << " face " << face;
    }
    for (int face = 0; face < 3; ++face) EXPECT_GT(counts[face], 20) << face;
  }
}

// ---------------------------------------------------------------- boxes

TEST_F(RoofTest, BoxesTakeTheirOwnCellShowWallOrTopAndHideBehindNearerSurfaces) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  cell(6, 3, 0, 4, true);  // a tall cell the box at (6, 3) stays under
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  terrain(b, true);
  const std::vector<int32_t> terrain_y = g_layer_y;
  const std::vector<uint8_t> terrain_covered = g_layer_covered;
  // A flat slab reaching into the next cell, and a box under a tall cell.
  const TileEditBox slab = box(2, 2, 3, 3, 8, 6, false, 4, 0);
  add(b, slab);
  add(b, box(6, 3, 2, 2));
  draw(b);
  const zan::BoxRect s = zan::make_box_rect(slab);
  int walls = 0, tops = 0;
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const size_t i = at(b, c, r);
      const float X0 = (c - kOX) + 2.0f * (r - kOY), Z0 = 2.0f * (r - kOY) - (c - kOX);
      const float tmin = std::max(s.x0 - X0, s.z0 - Z0), tmax = std::min(s.x1 - X0, s.z1 - Z0);
      if (tmax < tmin || tmax < 0.0f) continue;  // below the ground the terrain hides it
      if (tmax <= 24.0f) {
        ++walls;
        EXPECT_NE(g_layer_face[i], 0) << c << "," << r;
      } else if (tmin <= 24.0f) {
        ++tops;
        EXPECT_EQ(g_layer_face[i], 0) << c << "," << r;
        EXPECT_EQ(g_layer_y[i], 24) << c << "," << r;
      } else {
        continue;
      }
      EXPECT_EQ(g_layer_cell[i], cells_test::grid(2, 2)) << c << "," << r;
    }
  }
  EXPECT_GT(walls, 50);
  EXPECT_GT(tops, 50);
  // The box at (6, 3) is 16 high under a cell 64 high: hidden there.
  const zan::BoxRect low = zan::make_box_rect(box(6, 3, 2, 2));
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const size_t i = at(b, c, r);
      const float X0 = (c - kOX) + 2.0f * (r - kOY), Z0 = 2.0f * (r - kOY) - (c - kOX);
      const float tmin = std::max(low.x0 - X0, low.z0 - Z0), tmax = std::min(low.x1 - X0, low.z1 - Z0);
      if (tmax < tmin || !terrain_covered[i] || terrain_y[i] <= 16) continue;
      EXPECT_EQ(g_layer_y[i], terrain_y[i]) << c << "," << r;
    }
  }
}

TEST_F(RoofTest, BoxOverARoofPixelKeepsThatPixelsBehindLayers) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  terrain(b, true);
  add(b, roof(2, 2, 4, 4, 11, 2, 6));
  b.roofs_pass();
  const std::vector<uint8_t> back = g_layer_back;
  const std::vector<int32_t> by = g_layer_by, y = g_layer_y;
  add(b, box(3, 3, 7, 9, 8, 8, true));
  b.roof_boxes_keep();
  int over = 0;
  for (size_t i = 0; i < back.size(); ++i) {
    if (!g_layer_roof[i] || g_layer_y[i] == y[i]) continue;
    ++over;
    EXPECT_EQ(g_layer_back[i], back[i]) << i;
    EXPECT_EQ(g_layer_by[i], by[i]) << i;
  }
  EXPECT_GT(over, 50);
}

// ---------------------------------------------------------------- the cache

TEST_F(RoofTest, CacheStoresOnTheSecondSightServesTheThirdAndIgnoresPans) {
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  // No roofs and no boxes: no key, no frame counted.
  {
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    draw(b);
    EXPECT_EQ(b.roof_key, 0u);
    EXPECT_EQ(g_roof_cache.frames, 0);
  }
  auto one = [&](int ox) -> SceneBuild& {
    SceneBuild& b = frame(kW, kH, ox, kOY);
    terrain(b, false);
    add(b, roof(2, 2, 3, 4, 0, 4, 8));
    add(b, box(6, 6, 2, 4));
    draw(b);
    return b;
  };
  // A pan that changes the key every frame never fills the cache.
  for (int k = 0; k < 10; ++k) one(100 + k);
  for (const zan::RoofCacheEntry& e : g_roof_cache.entries) EXPECT_FALSE(e.valid);
  EXPECT_EQ(g_roof_cache.frames, 10);
  one(kOX);
  EXPECT_FALSE(g_roof_cache.entries[0].valid);
  const uint64_t drawn = roof_digest();
  one(kOX);
  EXPECT_TRUE(g_roof_cache.entries[0].valid);
  EXPECT_EQ(g_roof_cache.hits, 0);
  // The third sight is served: the box pass draws nothing over it.
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  terrain(b, false);
  add(b, roof(2, 2, 3, 4, 0, 4, 8));
  add(b, box(6, 6, 2, 4));
  b.roofs_pass();
  EXPECT_TRUE(b.roof_hit);
  EXPECT_EQ(g_roof_cache.hits, 1);
  EXPECT_EQ(roof_digest(), drawn);
  std::fill(g_layer_covered.begin(), g_layer_covered.end(), 0);
  b.roof_boxes_keep();
  EXPECT_EQ(std::count(g_layer_covered.begin(), g_layer_covered.end(), 1), 0);
  EXPECT_EQ(g_roof_cache.frames, 13);
}

// The sights a roof keeps from frame to frame stand for what drawing it
// afresh gives: over pans by a pixel and by a cell, a sun turned away, a
// shadow band moved under the roofs and a roof list reordered.
TEST_F(RoofTest, KeptSightsDrawWhatAFreshDrawingDraws) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  struct Step {
    int ox, oy;
    float sun_dx;
    int16_t band_top;
    bool reversed;
  };
  const Step steps[] = {{100, 20, 0.6f, 40, false},  {101, 20, 0.6f, 40, false}, {117, 28, 0.6f, 40, false},
                        {117, 28, -0.5f, 40, false}, {117, 28, -0.5f, 4, false}, {116, 28, -0.5f, 4, true},
                        {116, 28, 0.6f, 40, true}};
  auto draw_step = [&](const Step& s) {
    SceneBuild& b = frame(kW, kH, s.ox, s.oy);
    light(b, 0.5f, 0.6f);
    b.sun_dx = s.sun_dx;
    b.sun_dz = 0.45f;
    b.sun_slope = 0.8f;
    shadow_map(b, [](int x, int z) { return ((x / 16) * 7 + (z / 16) * 3) % 5 == 0 ? 48 : -32768; }, 30, 77);
    zan::g_shadow_map_top.assign(zan::g_shadow_map_height.size(), s.band_top);
    zan::g_shadow_map_floor.assign(zan::g_shadow_map_height.size(), 0);
    terrain(b, true);
    std::vector<TileEditRoof> list = {roof(1, 1, 2, 3, 0, 2, 6),        roof(4, 1, 5, 2, 4, 1, 5),
                                      roof(1, 5, 3, 5, 11, 3, 7),       roof(5, 5, 6, 6, 2, 2, 6, false, true, 2),
                                      roof(3, 3, 4, 4, 0, 1, 3, true)};
    if (s.reversed) std::reverse(list.begin(), list.end());
    for (const TileEditRoof& r : list) add(b, r);
    draw(b);
    return roof_digest();
  };
  uint64_t kept[std::size(steps)], fresh[std::size(steps)];
  for (size_t k = 0; k < std::size(steps); ++k) kept[k] = draw_step(steps[k]);
  for (size_t k = 0; k < std::size(steps); ++k) {
    zan::roofs_detail::forget_sights();
    fresh[k] = draw_step(steps[k]);
    EXPECT_EQ(kept[k], fresh[k]) << k;
  }
  // Each step changes what is drawn.
  for (size_t k = 1; k < std::size(steps); ++k) EXPECT_NE(fresh[k], fresh[k - 1]) << k;
}

TEST_F(RoofTest, CacheOffComputesNothing) {
  set_switch("ZAN_ROOF_CACHE", "0");
  for (int k = 0; k < 3; ++k) {
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    add(b, roof(2, 2, 3, 4, 0, 4, 8));
    draw(b);
    EXPECT_EQ(b.roof_key, 0u);
  }
  EXPECT_EQ(g_roof_cache.frames, 0);
  for (const zan::RoofCacheEntry& e : g_roof_cache.entries) EXPECT_FALSE(e.valid);
}

TEST_F(RoofTest, CheckModeDrawsComparesAndReportsEverySixtiethCheck) {
  set_switch("ZAN_PASS_CACHE", "0");
  flat(0);
  auto one = [&](bool check) {
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    b.roof_cache_check = check;
    terrain(b, false);
    add(b, roof(2, 2, 3, 4, 11, 4, 8));
    draw(b);
    return b.roof_hit;
  };
  one(false);
  one(false);
  ASSERT_TRUE(g_roof_cache.entries[0].valid);
  const int32_t stamp = g_roof_cache.entries[0].last_used;
  testing::internal::CaptureStderr();
  for (int k = 0; k < 120; ++k) EXPECT_FALSE(one(true));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("zan-focus: roof cache check frames=62 hits=60 checked=60 mismatched=0\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("zan-focus: roof cache check frames=122 hits=120 checked=120 mismatched=0\n"), std::string::npos)
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_EQ(g_roof_cache.checked, 120);
  EXPECT_GT(g_roof_cache.entries[0].last_used, stamp);
  EXPECT_FALSE(g_roof_cache.entries[1].valid);
}

// A hit over a terrain result the terrain cache put back copies only the
// bytes the roofs and the box changed, and gives the drawn layers; after
// the terrain cache moved on to another result the entry goes back whole.
TEST_F(RoofTest, CacheOverARestoredTerrainGivesTheDrawnLayers) {
  struct Case {
    bool behind, light, world;
  };
  for (const Case c : {Case{false, false, false}, Case{true, true, false}, Case{true, true, true},
                       Case{false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "behind " << c.behind << " light " << c.light << " world " << c.world);
    terrain_test::reset_pass_state();
    zan::roofs_detail::reset_for_tests();
    auto one = [&](int level) -> SceneBuild& {
      flat(level);
      SceneBuild& b = frame(kW, kH, kOX, kOY);
      if (c.light) light(b, 0.5f, 0.0f);
      if (c.world) world_positions(b);
      terrain(b, c.behind);
      add(b, roof(2, 2, 3, 4, 0, 4, 8));
      add(b, roof(9, 3, 11, 4, 12, 2, 6));
      add(b, box(6, 6, 2, 4));
      draw(b);
      return b;
    };
    one(0);
    EXPECT_EQ(one(0).terrain_restored, 0u);
    const uint64_t drawn = roof_digest();
    const zan::RoofLayers& kept = g_roof_cache.entries[0].layers;
    ASSERT_TRUE(g_roof_cache.entries[0].valid);
    ASSERT_EQ(kept.base, zan::g_terrain_pass_cache.generation);
    size_t spanned = 0;
    for (const zan::RoofSpan& span : kept.spans) spanned += span.to - span.from;
    EXPECT_GT(spanned, 0u);
    const size_t layers = 4 * kept.xz.size() + 4 * kept.y.size() + kept.covered.size() + kept.surface.size() +
                          kept.face.size() + kept.top_mark.size() + kept.slope.size() + 2 * kept.cell.size();
    EXPECT_LT(spanned, layers / 2);
    EXPECT_EQ(kept.whole & 0x600u, c.world ? 0u : 0x600u);  // wx, wz
    SceneBuild& served = one(0);
    EXPECT_EQ(served.terrain_restored, kept.base);
    EXPECT_TRUE(served.roof_hit);
    EXPECT_EQ(roof_digest(), drawn);
    // Another terrain in between: the first one's result was set aside and
    // comes back as the entry's base.
    one(1);
    one(1);
    SceneBuild& back = one(0);
    EXPECT_TRUE(back.roof_hit);
    EXPECT_EQ(back.terrain_restored, kept.base);
    EXPECT_EQ(roof_digest(), drawn);
    // With the terrain results forgotten the base is gone: each later sight
    // of the first one is served whole and equal.
    terrain_test::reset_pass_state();
    for (int k = 0; k < 3; ++k) {
      SceneBuild& b = one(0);
      EXPECT_TRUE(b.roof_hit);
      EXPECT_NE(b.terrain_restored, kept.base);
      EXPECT_EQ(roof_digest(), drawn) << k;
    }
  }
}

// Which picture changes move the key: a roof's fields and order, an
// awning's colours within 19 pixels of its box, a closed roof's layer
// codes and dark-pixel bit within 2 pixels.
TEST_F(RoofTest, KeyFollowsItsInputs) {
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  picture(b, 'g');
  const TileEditRoof A = roof(2, 2, 3, 3, 0, 4, 6), B = roof(4, 1, 5, 2, 11, 2, 6);
  add(b, A);
  add(b, B);
  const uint64_t ab = zan::roof_key(b);
  std::swap(b.roofs[0], b.roofs[1]);
  std::swap(b.roof_rects[0], b.roof_rects[1]);
  EXPECT_NE(zan::roof_key(b), ab);

  for (bool open : {false, true}) {
    SCOPED_TRACE(open);
    SceneBuild& s = frame(kW, kH, kOX, kOY);
    picture(s, 'g');
    const TileEditRoof R = roof(2, 2, 3, 3, 0, 4, 6, open);
    add(s, R);
    const zan::RoofRect q = s.roof_rects[0];
    const int left = kOX + static_cast<int>(std::floor((q.xmin - q.zmax) / 2)) - 1;
    const int top = kOY + static_cast<int>(std::floor((q.xmin + q.zmin) / 4 - 4.0f * R.ridge)) - 1;
    const int mid_row = kOY + static_cast<int>((q.xmin + q.xmax + q.zmin + q.zmax) / 8);
    const int m = open ? 18 : 1;
    const uint64_t base = zan::roof_key(s);
    struct Change {
      const char* what;
      int c, r;
      char colour;  // 0: change the layer code instead
      bool moves;
    };
    const Change changes[] = {
        {"colour just inside", left - m, mid_row, 'a', open},
        {"colour just outside", left - m - 1, mid_row, 'a', false},
        {"dark just inside", left - m, mid_row, 'd', true},
        {"reddish dark", left - m, mid_row, 'r', open},
        {"dark just outside", left - m - 1, mid_row, 'd', false},
        {"dark in the top row", left + 20, top - m, 'd', true},
        {"dark above it", left + 20, top - m - 1, 'd', false},
        {"code just inside", left - m, mid_row, 0, true},
    };
    for (const Change& k : changes) {
      SCOPED_TRACE(k.what);
      const size_t i = at(s, k.c, k.r);
      const std::vector<uint8_t> keep_rgb = rgb_;
      const uint8_t keep_code = codes_[i];
      if (k.colour) {
        paint(i, k.colour);
      } else {
        codes_[i] = 0xF0;
      }
      EXPECT_EQ(zan::roof_key(s) != base, k.moves);
      rgb_ = keep_rgb;
      zan::g_fill_frame_rgb = rgb_.data();
      codes_[i] = keep_code;
    }
    EXPECT_EQ(zan::roof_key(s), base);
  }
}

// ---------------------------------------------------------------- the pass

// The outline step on hand-made layers: a dark pixel next to roof pixels
// takes the first of left, right, above, below, then the corners; a roof
// more than 4 below what the pixel already shows is passed over, and a
// reddish dark pixel is no outline.
TEST_F(RoofTest, OutlinePixelsTakeTheFirstNeighbourInTheFixedOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> roofs;  // heights / 10 of roof pixels, '.' none, 'd' the dark pixel
    int shows;                       // height the dark pixel shows already (-1 nothing)
    int expected;                    // its height afterwards, -1 no roof taken
  };
  const Case cases[] = {
      {"left before right", {"...", "5d9", "..."}, -1, 50},
      {"right before above", {".2.", ".d3", "..."}, -1, 30},
      {"above before below", {".2.", ".d.", ".1."}, -1, 20},
      {"below before the corners", {"4.6", ".d.", "71."}, -1, 10},
      {"corner above-left first", {"4.6", ".d.", "7.8"}, -1, 40},
      {"low roof passed over", {"...", "6d.", ".8."}, 70, 80},
      {"only low roofs", {"...", "6d.", "..."}, 70, -1},
      {"reddish", {"...", "5r9", "..."}, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SceneBuild& b = frame(3, 3, 0, 0);
    picture(b, 'g');
    g_layer_roof.assign(9, 0);
    int dark_c = 1, dark_r = 1;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const char ch = k.roofs[r][c];
        const size_t i = at(b, c, r);
        if (ch == 'd' || ch == 'r') {
          paint(i, ch);
          dark_c = c;
          dark_r = r;
        } else if (ch != '.') {
          g_layer_roof[i] = 1;
          g_layer_y[i] = 10 * (ch - '0');
          g_layer_covered[i] = 1;
          g_layer_surface[i] = 1;
        }
      }
    }
    const size_t p = at(b, dark_c, dark_r);
    if (k.shows >= 0) {
      g_layer_y[p] = k.shows;
      g_layer_surface[p] = 1;
      g_layer_covered[p] = 1;
    }
    zan::roofs_detail::close_outline(b, rgb_.data());
    EXPECT_EQ(g_layer_roof[p], k.expected >= 0 ? 1 : 0);
    if (k.expected >= 0) {
      EXPECT_EQ(g_layer_y[p], k.expected);
    }
  }
}

// Awning pixels over BG0 take the nearest uncovered BG0 ground below, then
// left, then right, at growing distances.
TEST_F(RoofTest, UnderPatchesTakeTheNearestGround) {
  SceneBuild& b = frame(6, 4, 0, 0);
  b.any_open = true;
  picture(b, 'g');
  picture_art(b, 0, 0, {"gggggg", "gbaadg", "gggggg", "gggggg"});
  codes_art(b, 0, 0, {"111111", "011101", "111111", "111111"});
  g_layer_awning.assign(24, 0);
  const std::vector<std::string> awning = {"......", ".222..", ".1....", "......"};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c)
      if (awning[r][c] != '.') g_layer_awning[at(b, c, r)] = static_cast<uint8_t>(awning[r][c] - '0');
  zan::g_roof_under_patches.clear();
  zan::roofs_detail::under_patches(b, rgb_.data());
  // (1,1): below is (1,2) BG1 awning, left (0,1) is BG0 ground 'g'.
  // (2,1): below BG1, left awning, right awning; at 2: left (0,1) ground.
  // (3,1): below BG1, left awning, right (4,1) BG0 dark 'd'.
  ASSERT_EQ(zan::g_roof_under_patches.size(), 3u);
  const auto& p = zan::g_roof_under_patches;
  EXPECT_EQ(p[0].index, at(b, 1, 1));
  EXPECT_EQ(p[0].r, 90);
  EXPECT_EQ(p[1].index, at(b, 2, 1));
  EXPECT_EQ(p[1].g, 140);
  EXPECT_EQ(p[2].index, at(b, 3, 1));
  EXPECT_EQ(p[2].r, 20);
}

// A map with a box and no roof: the awning layer and the patches are
// emptied, the roof layer is left as it was, and the box is drawn.
TEST_F(RoofTest, AMapWithoutRoofsLeavesTheRoofLayerAlone) {
  set_switch("ZAN_ROOF_CACHE", "0");
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  picture(b, 'd');
  add(b, box(3, 3, 2, 4));
  g_layer_roof.assign(7, 9);
  g_layer_awning.assign(static_cast<size_t>(kW) * kH, 1);
  zan::g_roof_under_patches.push_back(zan::UnderPatch{1, 2, 3, 4, 0});
  draw(b);
  EXPECT_EQ(g_layer_roof, std::vector<uint8_t>(7, 9));
  EXPECT_TRUE(g_layer_awning.empty());
  EXPECT_TRUE(zan::g_roof_under_patches.empty());
  EXPECT_GT(std::count(g_layer_covered.begin(), g_layer_covered.end(), 1), 100);
}

// Random scenes of closed roofs, awnings and boxes over terrain: the bands
// on the pool give what the serial drawing gives.
class RoofScenes {
 public:
  RoofScenes(RoofTest* test, uint32_t seed) : test_(test), random_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  void frame() {
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) test_->cell_at(x, z, pick(0, 9) < 8 ? 0 : pick(1, 3));
    SceneBuild& b = test_->frame(kW, kH, pick(60, 180), pick(0, 60));
    test_->light(b, 0.5f, pick(0, 1) ? 0.6f : 0.0f);
    b.sun_dx = 0.6f;
    b.sun_dz = 0.45f;
    b.sun_slope = 0.8f;
    if (b.shadow_strength > 0.0f) {
      test_->shadow_map(
          b, [](int x, int z) { return ((x / 16) * 7 + (z / 16) * 3) % 5 == 0 ? 48 : -32768; }, 30,
          static_cast<uint32_t>(pick(1, 1 << 30)));
      b.any_open = true;
      zan::g_shadow_map_top.assign(zan::g_shadow_map_height.size(), 40);
      zan::g_shadow_map_floor.assign(zan::g_shadow_map_height.size(), 8);
    }
    test_->terrain(b, pick(0, 1) == 1);
    if (pick(0, 1)) test_->picture(b, 'a');
    for (int n = pick(1, 5); n > 0; --n) {
      const int x0 = pick(0, 6), z0 = pick(0, 6), eave = pick(0, 6);
      test_->add(b, roof(x0, z0, x0 + pick(0, 2), z0 + pick(0, 2), pick(0, 11), eave, eave + pick(0, 6),
                         pick(0, 4) == 0, pick(0, 1) == 1, pick(1, 3)));
    }
    for (int n = pick(0, 2); n > 0; --n) test_->add(b, box(pick(0, 8), pick(0, 8), pick(1, 4), pick(1, 8)));
    RoofTest::draw(b);
  }

 private:
  RoofTest* test_;
  std::mt19937 random_;
};

TEST_F(RoofTest, ParallelAndSerialDrawingGiveTheSameLayers) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  uint64_t digests[2][6];
  for (int serial = 0; serial < 2; ++serial) {
    if (serial) set_switch("ZAN_ROOF_SERIAL", "1");
    RoofScenes scenes(this, 5);
    for (int k = 0; k < 6; ++k) {
      scenes.frame();
      digests[serial][k] = roof_digest();
    }
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(digests[0][k], digests[1][k]) << k;
}

TEST_F(RoofTest, ParallelCheckOverRandomScenesFindsNoDifference) {
  set_switch("ZAN_ROOF_PAR_CHECK", "1");
  set_switch("ZAN_ROOF_CACHE", "0");
  testing::internal::CaptureStderr();
  RoofScenes scenes(this, 11);
  for (int k = 0; k < 301; ++k) scenes.frame();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("DIFFERENT"), std::string::npos) << out.substr(0, 2000);
  EXPECT_NE(out.find(" roofs (1 checks, 0 with a difference)\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" roofs (301 checks, 0 with a difference)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("roof-par-check: the same, "), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(RoofTest, AwningMaskFileIsAGreymapOfTheAwningFaces) {
  const std::string path = std::string("/dev/shm/roof_test_mask_") + std::to_string(getpid()) + ".pgm";
  std::remove(path.c_str());
  set_switch("ZAN_AWNING_MASK", path.c_str());
  set_switch("ZAN_ROOF_CACHE", "0");
  {
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    add(b, roof(2, 2, 3, 3, 0, 4, 6));
    draw(b);
    std::ifstream none(path);
    EXPECT_FALSE(none.good());
  }
  SceneBuild& b = frame(kW, kH, kOX, kOY);
  add(b, roof(2, 2, 3, 3, 0, 4, 6, true));
  draw(b);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string head = "P5 240 160 255\n";
  ASSERT_EQ(data.size(), head.size() + 240u * 160u);
  EXPECT_EQ(data.substr(0, head.size()), head);
  std::set<int> values;
  for (size_t i = 0; i < 240u * 160u; ++i) {
    const int v = static_cast<uint8_t>(data[head.size() + i]);
    values.insert(v);
    EXPECT_EQ(v != 0, g_layer_awning[i] != 0) << i;
    if (v) {
      EXPECT_EQ(v, g_layer_face[i] == 0 ? 1 : g_layer_face[i] + 1) << i;
    }
  }
  EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3}));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- golden scenes

// Regression guard on top of the checks above: a digest of the eighteen
// layers of three 240 x 160 scenes over terrain with light, shadows, world
// positions and the behind layers. A change here after the independent
// checks pass means the picture moved; look at the layers before renewing.
TEST_F(RoofTest, GoldenScenesKeepTheirLayers) {
  set_switch("ZAN_ROOF_CACHE", "0");
  set_switch("ZAN_PASS_CACHE", "0");
  set_switch("ZAN_PASS_SHIFT", "0");
  struct Case {
    const char* name;
    TileEditRoof roof;
    uint64_t digest;
  };
  const Case cases[] = {{"gable", roof(3, 3, 5, 6, 0, 4, 9, false, true, 2), 0x138002b6489b9e3aull},
                        {"pyramid", roof(4, 2, 6, 4, 11, 3, 10), 0xcbec5aac3620b00full},
                        {"awning", roof(2, 4, 4, 5, 1, 5, 7, true, false, 1, 2, 0), 0x56819fd53a1963edull}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    flat(0);
    for (int z = 5; z <= 8; ++z)
      for (int x = 6; x <= 8; ++x) cell(x, z, 0, 1, true);
    SceneBuild& b = frame(kW, kH, kOX, kOY);
    light(b, 0.5f, 0.6f);
    b.sun_dx = 0.6f;
    b.sun_dz = 0.45f;
    b.sun_slope = 0.7f;
    shadow_map(
        b, [](int x, int z) { return ((x / 16) * 7 + (z / 16) * 3) % 5 == 0 ? 48 : -32768; }, 30, 5);
    world_positions(b);
    terrain(b, true);
    picture(b, 'g');
    // The awning's cloth over the middle rows; a dark rim along row 60.
    for (int r = 40; r < 100; ++r)
      for (int c = 60; c < 180; ++c) paint(at(b, c, r), (r + c) % 9 == 0 ? 'b' : 'a');
    for (int c = 40; c < 200; ++c) paint(at(b, c, 60), 'd');
    codes_by(b, [](int c, int r) { return (c / 5 + r / 7) % 4 == 0 ? 0 : 1; });
    add(b, k.roof);
    add(b, box(9, 2, 3, 6, 6, 6, true));
    draw(b);
    const auto roof_pixels = std::count(g_layer_roof.begin(), g_layer_roof.end(), 1);
    const auto awning_pixels =
        std::count_if(g_layer_awning.begin(), g_layer_awning.end(), [](uint8_t a) { return a != 0; });
    EXPECT_GT(k.roof.open ? awning_pixels : roof_pixels, 300);
    if (k.roof.open) {
      EXPECT_FALSE(zan::g_roof_under_patches.empty());
    }
    EXPECT_EQ(roof_digest(), k.digest) << std::hex << roof_digest();
  }
}

}  // namespace roof_test
