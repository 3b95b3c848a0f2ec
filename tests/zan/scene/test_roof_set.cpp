// Roof surface heights at world points: the shapes worked out by hand, the
// rectangle's edges, the open flag and the cell index.
#include "zan/scene/roof_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace zan {
namespace {

TileEditRoof roof(int shape, int eave, int ridge, int gables = 1, bool axis_x = false, bool open = false) {
  TileEditRoof r{};
  r.shape = shape;
  r.eave = eave;
  r.ridge = ridge;
  r.gables = gables;
  r.axis_x = axis_x;
  r.open = open;
  return r;
}

RoofRect rect(float x0, float x1, float z0, float z1) {
  return RoofRect{x0, x1, z0, z1, 0, 0, 0, 0};
}

struct Roofs {
  std::vector<TileEditRoof> roofs;
  std::vector<RoofRect> rects;
  RoofSet set() const {
    RoofSet s;
    s.roofs = roofs.data();
    s.roof_count = roofs.size();
    s.roof_rects = rects.data();
    return s;
  }
};

float height_at(const RoofSet& set, float x, float z, uint8_t open = 0) {
  float h = -1.0f;
  return set.box_height_at(x, z, &h, open) ? h : -1.0f;
}

struct PointCase {
  float x, z, height;
};

TEST(RoofSet, TwoGablesAlongX) {
  // Eave 4 and ridge 8: 32 at the eaves, 64 at the ridges.
  Roofs r{{roof(0, 4, 8, 2)}, {rect(0, 64, 0, 32)}};
  const RoofSet set = r.set();
  for (const PointCase& c : {PointCase{16, 5, 64}, {48, 5, 64}, {0, 5, 32}, {32, 5, 32}, {8, 5, 48}, {56, 31, 48}}) {
    EXPECT_FLOAT_EQ(height_at(set, c.x, c.z), c.height) << c.x;
  }
  // The far edges are outside.
  EXPECT_EQ(height_at(set, 64, 5), -1.0f);
  EXPECT_EQ(height_at(set, 5, 32), -1.0f);
  EXPECT_NEAR(height_at(set, 63.9f, 5), 32.2f, 1e-3f);
}

TEST(RoofSet, ShapesWorkedOutByHand) {
  // A 64 x 32 rectangle from (0, 0), eave 2 (16) and ridge 6 (48).
  struct Case {
    int shape;
    bool axis_x;
    float x, z, height;
  };
  const Case cases[] = {
      {0, true, 10, 16, 48},  // profile along z: ridge at z 16
      {0, true, 10, 0, 16},
      {1, false, 0, 9, 48},   // slope down toward +x
      {1, false, 32, 9, 32},
      {2, false, 0, 9, 16},   // slope down toward -x
      {2, false, 48, 9, 40},
      {3, false, 0, 0, 16},   // peak at +X+Z
      {3, false, 48, 24, 48 - 32 * 0.25f},
      {5, false, 0, 0, 48},   // peak at -X-Z
      {7, false, 0, 0, 48},   // low at +X+Z
      {7, false, 48, 24, 16 + 32 * 0.25f},
      {4, false, 16, 8, 48 - 32 * 0.75f},   // peak at +X-Z: fx = 0.75, fz = 0.25
      {6, false, 16, 8, 48 - 32 * 0.75f},   // peak at -X+Z: fx = 0.25, fz = 0.75
      {11, false, 32, 16, 48},               // pyramid: the ridge at the centre
      {11, false, 0, 16, 16},
      {11, false, 48, 24, 48 - 32 * 0.5f},
  };
  for (const Case& c : cases) {
    Roofs r{{roof(c.shape, 2, 6, 1, c.axis_x)}, {rect(0, 64, 0, 32)}};
    EXPECT_FLOAT_EQ(height_at(r.set(), c.x, c.z), c.height) << "shape " << c.shape << " at " << c.x << "," << c.z;
  }
}

TEST(RoofSet, StepRoofWithoutGablesCountsAsOne) {
  Roofs none{{roof(0, 4, 8, 0)}, {rect(0, 64, 0, 32)}};
  Roofs one{{roof(0, 4, 8, 1)}, {rect(0, 64, 0, 32)}};
  for (float x : {0.0f, 10.0f, 32.0f, 50.0f}) {
    EXPECT_FLOAT_EQ(height_at(none.set(), x, 3), height_at(one.set(), x, 3)) << x;
  }
  EXPECT_FLOAT_EQ(height_at(none.set(), 32, 3), 64.0f);
}

TEST(RoofSet, FirstRoofWithTheFlagWins) {
  Roofs r{{roof(1, 1, 1, 1, false, true), roof(1, 2, 2), roof(1, 3, 3)},
          {rect(0, 64, 0, 64), rect(0, 64, 0, 64), rect(0, 32, 0, 32)}};
  const RoofSet set = r.set();
  EXPECT_FLOAT_EQ(height_at(set, 10, 10), 16.0f);
  EXPECT_FLOAT_EQ(height_at(set, 10, 10, 1), 8.0f);
  EXPECT_EQ(height_at(set, 70, 10), -1.0f);
  float kept = 7.0f;
  EXPECT_FALSE(set.box_height_at(70, 10, &kept, 0));
  EXPECT_EQ(kept, 7.0f);
}

TEST(RoofSet, CellIndexNarrowsTheCandidates) {
  // Roof 0 covers world x 0..64 but is listed only in cell (0, 0); roof 1
  // covers a far corner outside the grid.
  Roofs r{{roof(1, 2, 2), roof(1, 5, 5)}, {rect(0, 64, 0, 32), rect(-2000, 3000, -2000, 3000)}};
  std::vector<uint32_t> starts(9217, 0);
  const int cell00 = 32 * 96 + 32;
  std::vector<uint16_t> ids = {0};
  for (int k = cell00 + 1; k <= 9216; ++k) starts[k] = 1;
  RoofSet set = r.set();
  set.roof_starts = starts.data();
  set.roof_ids = ids.data();
  EXPECT_FLOAT_EQ(height_at(set, 10, 10), 16.0f);
  EXPECT_EQ(height_at(set, 40, 10), -1.0f);  // cell (1, 0) lists nothing
  // Outside the grid every roof is tried.
  EXPECT_FLOAT_EQ(height_at(set, -1100, 10), 40.0f);
  EXPECT_FLOAT_EQ(height_at(set, 10, 2100), 40.0f);
  set.roof_starts = nullptr;
  EXPECT_FLOAT_EQ(height_at(set, 40, 10), 16.0f);
}

}  // namespace
}  // namespace zan
