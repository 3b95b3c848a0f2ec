// The tiles and placement stages of the model pass: tile marks, rope sums,
// and which frame pixels take which model sample. Frames are laid out so
// that every expected pixel is worked out from the projection: a world point
// (x, y, z) lies at column ocol + (x - z) / 2 and row orow + (x + z) / 4 - y / 2.
// Switches read once per process run in child runs.
#include <algorithm>
#include <string>

#include "../capture/scene_fixture.h"
#include "model_pass_fixture.h"

using model_pass_test::Frame;
using model_pass_test::kBg0;
using model_pass_test::kBg1;
using model_pass_test::P;
using model_pass_test::SyntheticModel;
using model_test::TableScope;

namespace {

class ModelPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    model_pass_test::reset_model_state();
    model_test::capture_map(70);
  }
  void TearDown() override { model_pass_test::reset_model_state(); }
};

// Frames put the map origin at column 50, row 10: a top at height 16 over
// x, z 100..132 covers columns 34..66 and rows 52..68 (its centre, world
// (116, 16, 116), is pixel (50, 60)).
constexpr int kCol = 50, kRow = 10;

// ------------------------------------------------------------- tile marks

bool tile_a(int col, int row) {
  const zan::ModelTileMarks& t = zan::g_model_tile_marks;
  const int tx = col / 8 - t.tx0, ty = row / 8 - t.ty0;
  return t.a.at(static_cast<size_t>(ty * t.columns + tx)) != 0;
}

TEST_F(ModelPlace, TileFacesMarkTheirBg1TilesButNotUnderASprite) {
  SyntheticModel m(70);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 0, zan::kModelFaceTile);
  TableScope table({m.record()});
  Frame f(70, 100, 100, kCol, kRow);
  // Tile (6, 7), pixels 48..55 x 56..63, lies inside the top: sprites over BG1.
  for (int row = 56; row < 64; ++row)
    for (int col = 48; col < 56; ++col) f.codes[f.at(col, row)] = 0x14;
  f.run();
  EXPECT_TRUE(zan::g_model_tile_marks.b.empty());  // no cover faces
  EXPECT_FALSE(tile_a(50, 60));
  EXPECT_TRUE(tile_a(58, 60));  // tile (7, 7): BG1 on the top
  EXPECT_TRUE(tile_a(42, 60));
  EXPECT_FALSE(tile_a(36, 52));  // tile (4, 6) lies in the grid rectangle, off the top
}

// D(x, y) of the solid table: 1 where the 5 x 5 window is all BG1.
int solid_at(int x, int y) {
  const zan::RopeSums& rs = zan::g_rope_sums;
  const int stride = rs.width + 1;
  const auto& C = rs.solid_sums;
  return C[(y + 1) * stride + x + 1] - C[y * stride + x + 1] - C[(y + 1) * stride + x] + C[y * stride + x];
}

TEST_F(ModelPlace, SolidTableMarksOnlyCentresTwoInsideABlock) {
  SyntheticModel m(70);  // an under face alone: no buffer-0 cell hides BG1
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 0, zan::kModelFaceUnder);
  TableScope table({m.record()});
  Frame f(70, 100, 100, kCol, kRow, kBg0);
  for (int row = 55; row < 61; ++row)  // a 7 x 6 block of BG1
    for (int col = 40; col < 47; ++col) f.codes[f.at(col, row)] = kBg1;
  for (int row = 50; row < 70; ++row)  // a stripe 4 wide
    for (int col = 55; col < 59; ++col) f.codes[f.at(col, row)] = kBg1;
  f.run();
  const zan::RopeSums& rs = zan::g_rope_sums;
  ASSERT_GT(rs.width, 0);
  ASSERT_LE(rs.x0, 38);
  ASSERT_GE(rs.x0 + rs.width, 61);
  for (int y = 0; y < rs.height; ++y) {
    for (int x = 0; x < rs.width; ++x) {
      const int col = rs.x0 + x, row = rs.y0 + y;
      const bool centre = col >= 42 && col <= 44 && row >= 57 && row <= 58;
      EXPECT_EQ(solid_at(x, y), centre ? 1 : 0) << col << "," << row;
    }
  }
}

// The rope model: a tile top (part 1) whose right corner, world (132, 16,
// 100), is pixel (66, 60), beside an under face (part 2) over x 132..164,
// z 60..132. On row 60 a BG1 line runs from the top out over the under face
// to column 71; everything else off the top is BG0.
SyntheticModel rope_model() {
  SyntheticModel m(70);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 1, zan::kModelFaceTile);
  model_pass_test::flat_top(m, 132, 164, 60, 132, 16, 2, zan::kModelFaceUnder);
  return m;
}

void rope_frame(Frame& f) {
  for (int row = 0; row < f.h(); ++row) {
    for (int col = 0; col < f.w(); ++col) {
      const float c = static_cast<float>(col - kCol), r = static_cast<float>(row - kRow);
      const float x = 2 * r + c + 16, z = 2 * r - c + 16;
      const bool top = x >= 100 && x <= 132 && z >= 100 && z <= 132;
      f.codes[f.at(col, row)] = top || (row == 60 && col > 66 && col <= 71) ? kBg1 : kBg0;
    }
  }
}

TEST_F(ModelPlace, ThinBg1LineByATilePartGoesToTheRopes) {
  SyntheticModel m = rope_model();
  TableScope table({m.record()});
  Frame f(70, 120, 100, kCol, kRow, kBg0);
  rope_frame(f);
  f.run();
  // Columns 67 and 68 lie within two cells of the top's corner, 69..71 not:
  // those take the under face directly.
  const size_t p67 = f.at(67, 60), p68 = f.at(68, 60), p69 = f.at(69, 60);
  EXPECT_EQ(zan::g_layer_model[p69], 3);  // part 2
  // The joins took the listed rope pixels onto the tile part.
  EXPECT_EQ(zan::g_layer_model[p67], 2);
  EXPECT_EQ(zan::g_layer_model[p68], 2);
  EXPECT_EQ(zan::g_layer_model[f.at(66, 60)], 2);
  std::vector<int64_t> listed = zan::g_model_rope_pixels;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<int64_t>{static_cast<int64_t>(p67), static_cast<int64_t>(p68)}));
}

// ---------------------------------------------------------------- placement

struct PlaceCase {
  const char* name;
  int map;
  uint16_t flags;
  uint8_t code;
  int terrain_y;  // covered terrain height, -1 uncovered
  bool placed;
};

void expect_place(const PlaceCase& k) {
  SyntheticModel m(k.map);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 0, k.flags);
  TableScope table({m.record()});
  model_test::capture_map(k.map);
  Frame f(k.map, 100, 100, kCol, kRow, k.code);
  if (k.terrain_y >= 0) {
    zan::g_layer_covered.assign(f.n(), 1);
    zan::g_layer_y.assign(f.n(), k.terrain_y);
  }
  f.run();
  const size_t centre = f.at(50, 60);
  EXPECT_EQ(zan::g_layer_model[centre], k.placed ? 1 : 0) << k.name;
  EXPECT_EQ(zan::g_layer_y[centre], k.placed ? 16 : std::max(k.terrain_y, 0)) << k.name;
  if (k.placed) {
    EXPECT_EQ(zan::g_layer_surface[centre], 1) << k.name;
    EXPECT_EQ(zan::g_layer_xz[centre], 4 * 50 + 2 * 16) << k.name;  // 4 r + 2 h, r = 60 - 10
  }
}

TEST_F(ModelPlace, WhichPixelsTakeTheModel) {
  const PlaceCase cases[] = {
      {"BG1 takes a plain face", 70, 0, kBg1, -1, true},
      {"BG1 keeps its terrain on a no-BG1 face", 70, zan::kModelFaceNoBg1, kBg1, -1, false},
      {"BG0 takes a plain face", 70, 0, kBg0, -1, true},
      {"BG0 over an art face without a cover", 70, zan::kModelFaceArt, kBg0, -1, false},
      {"BG0 30 above the model, map 2's slack 24", 2, 0, kBg0, 46, false},
      {"BG0 24 above the model, within map 2's slack", 2, 0, kBg0, 40, true},
      {"BG0 30 above the model, map 75 has no limit", 75, 0, kBg0, 46, true},
      {"BG1 30 above the model: no height test", 2, 0, kBg1, 46, true},
      {"a sprite is skipped", 70, 0, 0x14, -1, false},
  };
  for (const PlaceCase& k : cases) {
    model_pass_test::reset_model_state();
    expect_place(k);
  }
}

TEST_F(ModelPlace, ChildArtFacesTakeAnyLayer) {
  if (!scene_test::in_child()) GTEST_SKIP();
  expect_place({"BG0 over an art face, any layer", 70, zan::kModelFaceArt, kBg0, -1, true});
}

TEST_F(ModelPlace, WaterBlueOverTheSeaKeepsTheSea) {
  SyntheticModel m(117);  // a deck at height 40 over the sea
  model_pass_test::flat_top(m, 100, 132, 100, 132, 40, 0);
  TableScope table({m.record()});
  model_test::capture_map(117);
  Frame f(117, 100, 100, kCol, kRow + 12, kBg0);  // the deck's centre at (50, 60) again
  zan::g_frame_capture.bg2_mask.assign(f.n(), 2);
  f.colour(50, 60, 100, 150, 200);  // water blue
  f.colour(51, 60, 150, 150, 150);
  f.run();
  EXPECT_EQ(zan::g_layer_model[f.at(50, 60)], 0);
  EXPECT_EQ(zan::g_layer_y[f.at(50, 60)], 32);  // the sea plane
  EXPECT_EQ(zan::g_layer_model[f.at(51, 60)], 1);
  EXPECT_EQ(zan::g_layer_y[f.at(51, 60)], 40);
  EXPECT_EQ(zan::g_layer_model_code.size(), 0u);  // no cover: no code written
}

TEST_F(ModelPlace, ReddishOverASecondMarkCoverShowsTheOpenBuffer) {
  // An open top (part 1) at 16 under a cover with the second mark (part 0)
  // at 24; their overlap holds pixel (50, 58) (the open top's world (112,
  // 16, 112) and the cover's (120, 24, 120)).
  SyntheticModel m(70);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 1);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 24, 0, zan::kModelFaceCover | zan::kModelFaceNoThird);
  TableScope table({m.record()});
  Frame f(70, 100, 100, kCol, kRow, kBg0);
  f.colour(50, 58, 200, 60, 100);  // reddish: blue x 5 < red x 4
  f.colour(50, 59, 100, 120, 200);
  f.run();
  const size_t red = f.at(50, 58), blue = f.at(50, 59);
  EXPECT_EQ(zan::g_layer_model[red], 2);  // the open top, part 1
  EXPECT_EQ(zan::g_layer_y[red], 16);
  EXPECT_EQ(zan::g_layer_model[blue], 1);  // the cover
  EXPECT_EQ(zan::g_layer_y[blue], 24);
  ASSERT_EQ(zan::g_layer_model_code.size(), f.n());
  EXPECT_EQ(zan::g_layer_model_code[red], 0);
  EXPECT_EQ(zan::g_layer_back[red], 0);
  // Behind the cover: buffer 3's open top, code 2 on a BG0 pixel.
  EXPECT_EQ(zan::g_layer_model_code[blue], 2);
  EXPECT_EQ(zan::g_layer_by[blue], 16);
  EXPECT_EQ(zan::g_layer_bxz[blue], 4 * 49 + 2 * 16);
  EXPECT_EQ(zan::g_layer_back[blue], 1);
}

// ------------------------------------------------------------------ ropes

TEST_F(ModelPlace, ChildRopesAnyBuildsNoRopeState) {
  if (!scene_test::in_child()) GTEST_SKIP();
  SyntheticModel m = rope_model();
  TableScope table({m.record()});
  Frame f(70, 120, 100, kCol, kRow, kBg0);
  rope_frame(f);
  f.run();
  EXPECT_EQ(zan::g_rope_sums.width, 0);
  EXPECT_TRUE(zan::g_rope_sums.kept_map.empty());
  EXPECT_TRUE(zan::g_rope_sums.solid_sums.empty());
  EXPECT_TRUE(zan::g_model_rope_pixels.empty());
  // The line over the under face takes it directly.
  EXPECT_EQ(zan::g_layer_model[f.at(67, 60)], 3);
}

TEST_F(ModelPlace, ChildRopeSumsChecked) {
  if (!scene_test::in_child()) GTEST_SKIP();
  SyntheticModel m = rope_model();
  TableScope table({m.record()});
  Frame f(70, 120, 100, kCol, kRow, kBg0);
  rope_frame(f);
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 601; ++frame) f.run();  // the first frame computes, 600 keep
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[model-rope-sums] 300 kept sums checked, 0 bad\n"
            "[model-rope-sums] 600 kept sums checked, 0 bad\n");
}

TEST_F(ModelPlace, PlaceSwitchesFromTheEnvironment) {
  if (scene_test::in_child()) GTEST_SKIP();
  struct Case {
    const char* test;
    std::vector<std::pair<const char*, const char*>> env;
  } cases[] = {
      {"ChildArtFacesTakeAnyLayer", {{"ZAN_MODEL_BG1_ART_ANY", "0"}}},
      {"ChildRopesAnyBuildsNoRopeState", {{"ZAN_MODEL_ROPES_ANY", "0"}}},
      {"ChildRopeSumsChecked", {{"ZAN_MODEL_ROPE_SUMS_CHECK", "1"}}},
  };
  for (const Case& k : cases) {
    const scene_test::ChildRun run = scene_test::run_child(std::string("ModelPlace.") + k.test, k.env);
    EXPECT_EQ(run.status, 0) << k.test << "\n" << run.output;
  }
}

}  // namespace
