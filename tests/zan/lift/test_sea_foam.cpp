// Sea foam: the field built from a synthetic hull crossing the waterline,
// and the per-frame list against values worked out by hand.
#include <cmath>
#include <cstdlib>
#include <string>

#include "model_fixture.h"
#include "runtime/env.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/focus_cam.h"

namespace {

using model_test::P;
using model_test::SyntheticModel;

constexpr float kWater = 32.0f;  // the waterline lies at 34

// A pyramid hull: apex at height 50 over (202, 300), corners at 18 at
// (202, 260), (242, 300), (202, 340) and (162, 300). It meets height 34 half
// way down every edge: four segments round (202, 280), (222, 300),
// (202, 320), (182, 300). A face of part 2 that crosses the level ahead of
// the bow is no hull face.
void add_hull(SyntheticModel& m) {
  const P apex{202, 50, 300}, front{202, 18, 260}, right{242, 18, 300}, back{202, 18, 340}, left{162, 18, 300};
  m.triangle(apex, front, right);
  m.triangle(apex, right, back);
  m.triangle(apex, back, left);
  m.triangle(apex, left, front);
  m.triangle({202, 50, 100}, {202, 18, 60}, {242, 18, 100}, 2);
}

class SeaFoam : public ::testing::Test {
 protected:
  void SetUp() override {
    add_hull(hull_);
    zan::g_sea_foam_field = zan::SeaFoamField{};
    zan::g_sea_foam_pixels.clear();
  }
  void TearDown() override {
    zan::g_sea_foam_field = zan::SeaFoamField{};
    zan::g_sea_foam_pixels.clear();
    zan::g_frame_capture.bg2_mask.clear();
    zan::g_frame_capture.layer_mask = 0;
    zan::g_layer_surface.clear();
    zan::g_layer_y.clear();
    zan::g_pixel_layers = nullptr;
    zan::g_fill_frame_rgb = nullptr;
    unsetenv("ZAN_SEA_FOAM_LOG");
    env_reset_for_tests();
  }
  // A frame whose pixels are all class `sea` on the sea plane.
  void frame(int width, int height, uint8_t sea) {
    width_ = width;
    const size_t n = static_cast<size_t>(width) * height;
    zan::g_frame_capture.bg2_mask.assign(n, sea);
    zan::g_layer_surface.assign(n, 1);
    zan::g_layer_y.assign(n, 32);
  }
  void run(int origin_column, int origin_row, const uint8_t* codes = nullptr) {
    const int n = static_cast<int>(zan::g_frame_capture.bg2_mask.size());
    zan::sea_foam(hull_.record(), kWater, width_, n / width_, origin_column, origin_row, n, codes);
  }
  // Every distance byte of the built field set to `distance`, foam to 0.
  void flatten(uint8_t distance) {
    zan::SeaFoamField& f = zan::g_sea_foam_field;
    std::fill(f.distance.begin(), f.distance.end(), distance);
    std::fill(f.foam.begin(), f.foam.end(), 0);
  }
  size_t cell(float x, float z) const {
    const zan::SeaFoamField& f = zan::g_sea_foam_field;
    return static_cast<size_t>((z - f.origin_z) / 2) * f.columns + static_cast<size_t>((x - f.origin_x) / 2);
  }
  SyntheticModel hull_{117};
  int width_ = 0;
};

TEST_F(SeaFoam, FieldOfTheHull) {
  const zan::SeaFoamField& f = zan::sea_foam_field(hull_.record(), kWater);
  ASSERT_EQ(f.ready, 1);
  EXPECT_EQ(f.model, hull_.record());
  EXPECT_EQ(f.water, kWater);
  EXPECT_FLOAT_EQ(f.bow_x, 202);
  EXPECT_FLOAT_EQ(f.bow_z, 280);
  EXPECT_FLOAT_EQ(f.stern_x, 202);
  EXPECT_FLOAT_EQ(f.stern_z, 320);
  // 134.8 beside x 182..222, 62 ahead of z 280, 322 behind z 320.
  EXPECT_NEAR(f.origin_x, 47.2f, 1e-4f);
  EXPECT_FLOAT_EQ(f.origin_z, 218);
  EXPECT_EQ(f.columns, 155);
  EXPECT_EQ(f.rows, 213);
  ASSERT_EQ(f.distance.size(), 155u * 213u);
  ASSERT_EQ(f.foam.size(), 155u * 213u);
  // Cell (77, 31), centre (202.2, 281), lies 0.57 from the bow's segments;
  // cell (0, 0) is out of reach.
  EXPECT_EQ(f.distance[31 * 155 + 77], 0);
  EXPECT_EQ(f.distance[0], 255);
  // Cell (77, 101), centre z 421: the column was last within 6 of the
  // waterline at row 53 (centre z 325), 96 units up the field: wake
  // (1 - 96 / 150)^1.4 = 0.2392, no neighbour stronger.
  EXPECT_EQ(f.foam[101 * 155 + 77], 61);
  EXPECT_EQ(f.foam[0], 0);
}

TEST_F(SeaFoam, WaterlineCrossings) {
  // A vertex at the level counts as above it.
  struct Case {
    float a, b, c;
    bool ready;
  } cases[] = {{34, 40, 50, false}, {34, 30, 20, true}, {34, 34, 34, false}, {40, 50, 60, false}, {10, 20, 30, false}};
  for (const Case& k : cases) {
    SyntheticModel m(117);
    m.triangle({200, k.a, 300}, {240, k.b, 300}, {200, k.c, 340}, 4);
    zan::g_sea_foam_field = zan::SeaFoamField{};
    EXPECT_EQ(zan::sea_foam_field(m.record(), kWater).ready, k.ready) << k.a << " " << k.b << " " << k.c;
  }
  // Another map: never ready.
  SyntheticModel ship(58);
  add_hull(ship);
  zan::g_sea_foam_field = zan::SeaFoamField{};
  EXPECT_EQ(zan::sea_foam_field(ship.record(), kWater).ready, 0);
  EXPECT_EQ(zan::sea_foam_field(nullptr, kWater).ready, 0);
}

TEST_F(SeaFoam, KeptForTheSameModelAndLevel) {
  zan::sea_foam_field(hull_.record(), kWater);
  zan::g_sea_foam_field.distance[0] = 7;
  EXPECT_EQ(zan::sea_foam_field(hull_.record(), kWater).distance[0], 7);
  EXPECT_EQ(zan::sea_foam_field(hull_.record(), 30.0f).distance[0], 255) << "another level rebuilds";
  zan::g_sea_foam_field.distance[0] = 7;
  SyntheticModel other(117);
  add_hull(other);
  EXPECT_EQ(zan::sea_foam_field(other.record(), 30.0f).distance[0], 255) << "another model rebuilds";
}

TEST_F(SeaFoam, BowWave) {
  // The pixel 10 units ahead of the bow, world (202, 270): 102 rows below
  // and 34 columns left of the origin.
  struct Case {
    uint8_t distance;
    bool listed;
  } cases[] = {{30, true}, {35, true}, {36, false}};
  for (const Case& k : cases) {
    frame(240, 160, 0);
    const int j = 102 * 240 + 66;
    zan::g_frame_capture.bg2_mask[j] = 1;
    zan::sea_foam_field(hull_.record(), kWater);
    zan::g_sea_foam_field.distance[cell(202, 270)] = k.distance;
    zan::g_sea_foam_pixels.clear();
    run(100, 0);
    if (!k.listed) {
      EXPECT_TRUE(zan::g_sea_foam_pixels.empty()) << int(k.distance);
      continue;
    }
    ASSERT_EQ(zan::g_sea_foam_pixels.size(), 1u) << int(k.distance);
    const zan::SeaFoamPixel& p = zan::g_sea_foam_pixels[0];
    EXPECT_EQ(p.index, j);
    EXPECT_EQ(p.x, 202);
    EXPECT_EQ(p.z, 270);
    EXPECT_EQ(p.ring, 177);  // 0.9 x (1 - 10 / 44)
    EXPECT_EQ(p.wake, 0);
  }
}

TEST_F(SeaFoam, OutlineBoost) {
  // A 16 x 7 frame on world (92..113, 393..420), far from bow and stern;
  // every distance 20 (no ring of its own). Row 2 is no water: the rows
  // under it get 1, 0.82, 0.64, the next none; rows 0 and 1 get none.
  zan::sea_foam_field(hull_.record(), kWater);
  flatten(20);
  frame(16, 7, 1);
  for (int c = 0; c < 16; ++c) zan::g_frame_capture.bg2_mask[2 * 16 + c] = 0;
  run(158, -109);
  ASSERT_EQ(zan::g_sea_foam_pixels.size(), 48u);
  const uint8_t rings[] = {255, 209, 163};
  for (size_t i = 0; i < 48; ++i) {
    const zan::SeaFoamPixel& p = zan::g_sea_foam_pixels[i];
    EXPECT_EQ(p.index, static_cast<int32_t>((3 + i / 16) * 16 + i % 16));
    EXPECT_EQ(p.ring, rings[i / 16]) << i;
    EXPECT_EQ(p.wake, 0);
  }
  // A sea plane pixel of class 2 above counts as water, one off the plane
  // does not.
  zan::g_sea_foam_pixels.clear();
  for (int c = 0; c < 16; ++c) zan::g_frame_capture.bg2_mask[2 * 16 + c] = 2;
  zan::g_layer_y[2 * 16 + 5] = 31;
  run(158, -109);
  for (const zan::SeaFoamPixel& p : zan::g_sea_foam_pixels) {
    const int row = p.index / 16, column = p.index % 16;
    EXPECT_EQ(column, 5) << p.index;
    EXPECT_EQ(p.ring, row == 3 ? 255 : row == 4 ? 209 : 163) << p.index;
  }
  EXPECT_EQ(zan::g_sea_foam_pixels.size(), 3u);
}

TEST_F(SeaFoam, WhichPixelsAreSea) {
  // One pixel on world (100, 400) with distance 10: ring
  // (1 - 10 / 18)^0.9 = 0.482, listed as 123.
  const uint8_t sprite_layers[1] = {0x14};
  const uint8_t bg_layers[1] = {0x41};
  struct Case {
    const char* what;
    uint8_t sea;
    uint8_t code;
    int32_t layer_mask;
    const uint8_t* pixel_layers;
    int rgb_red, rgb_blue;  // -1: no frame picture
    uint8_t surface;
    int32_t y;
    bool listed;
  } cases[] = {
      {"sea on top", 1, 0x01, 0, nullptr, -1, -1, 1, 32, true},
      {"under a sprite", 2, 0x14, 0, nullptr, -1, -1, 1, 32, true},
      {"under a background", 2, 0x41, 0, nullptr, -1, -1, 1, 32, false},
      {"sprite below a taken-over BG2", 2, 0x42, 12, nullptr, -1, -1, 1, 32, true},
      {"BG2 not taken over", 2, 0x42, 8, nullptr, -1, -1, 1, 32, false},
      {"backdrop code", 2, 0x45, 0, nullptr, -1, -1, 1, 32, false},
      {"pixel layers say sprite", 2, 0x41, 0, sprite_layers, -1, -1, 1, 32, true},
      {"pixel layers say background", 2, 0x14, 0, bg_layers, -1, -1, 1, 32, false},
      {"bluish picture", 2, 0x41, 0, nullptr, 100, 141, 1, 32, true},
      {"picture not blue enough", 2, 0x14, 0, nullptr, 100, 140, 1, 32, false},
      {"not water", 0, 0x04, 0, nullptr, -1, -1, 1, 32, false},
      {"class 3", 3, 0x04, 0, nullptr, -1, -1, 1, 32, false},
      {"off the plane", 1, 0x01, 0, nullptr, -1, -1, 1, 31, false},
      {"a side face", 1, 0x01, 0, nullptr, -1, -1, 2, 32, false},
  };
  zan::sea_foam_field(hull_.record(), kWater);
  flatten(10);
  for (const Case& k : cases) {
    frame(1, 1, k.sea);
    zan::g_layer_surface[0] = k.surface;
    zan::g_layer_y[0] = k.y;
    zan::g_frame_capture.layer_mask = k.layer_mask;
    zan::g_pixel_layers = k.pixel_layers;
    uint8_t rgb[3] = {static_cast<uint8_t>(k.rgb_red), 0, static_cast<uint8_t>(k.rgb_blue)};
    zan::g_fill_frame_rgb = k.rgb_red >= 0 ? rgb : nullptr;
    zan::g_sea_foam_pixels.clear();
    run(150, -109, &k.code);
    ASSERT_EQ(zan::g_sea_foam_pixels.size(), k.listed ? 1u : 0u) << k.what;
    if (k.listed) {
      EXPECT_EQ(zan::g_sea_foam_pixels[0].ring, 123) << k.what;
      EXPECT_EQ(zan::g_sea_foam_pixels[0].x, 100) << k.what;
      EXPECT_EQ(zan::g_sea_foam_pixels[0].z, 400) << k.what;
    }
  }
}

TEST_F(SeaFoam, NothingListed) {
  zan::sea_foam_field(hull_.record(), kWater);
  flatten(0);
  // A mask of another size.
  frame(16, 8, 1);
  zan::g_frame_capture.bg2_mask.pop_back();
  zan::sea_foam(hull_.record(), kWater, 16, 8, 158, -109, 16 * 8, nullptr);
  EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
  // Another map's model: the field is not ready.
  frame(16, 8, 1);
  SyntheticModel ship(58);
  add_hull(ship);
  zan::sea_foam(ship.record(), kWater, 16, 8, 158, -109, 16 * 8, nullptr);
  EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
  EXPECT_EQ(zan::g_sea_foam_field.model, ship.record()) << "the field was reset for the other map";
  zan::sea_foam_field(hull_.record(), kWater);
  flatten(0);
  // Pixels outside the field.
  zan::sea_foam(hull_.record(), kWater, 16, 8, 158, -1000, 16 * 8, nullptr);
  EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
  // The same frame on the field lists every pixel.
  zan::sea_foam(hull_.record(), kWater, 16, 8, 158, -109, 16 * 8, nullptr);
  EXPECT_EQ(zan::g_sea_foam_pixels.size(), 128u);
}

TEST_F(SeaFoam, LogLines) {
  setenv("ZAN_SEA_FOAM_LOG", "1", 1);
  env_reset_for_tests();
  frame(240, 160, 0);
  zan::g_frame_capture.bg2_mask[102 * 240 + 66] = 1;
  testing::internal::CaptureStderr();
  zan::sea_foam_field(hull_.record(), kWater);
  zan::g_sea_foam_field.distance[cell(202, 270)] = 30;
  run(100, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  // The bow on the frame: column (202 - 280) / 2 + 100, row
  // (202 + 280) / 4 - 16 = 104.5, printed to the even neighbour; the stern
  // likewise at 41, 114.5.
  EXPECT_EQ(log,
            "sea_foam: map 117, 4 waterline segments\n"
            "sea_foam: 1 px listed, 1 ring>0.5; bow 202,280 stern 202,320 fk 100,0\n"
            "sea_foam: bow px 61,104 stern px 41,114\n");
  SyntheticModel empty(117);
  testing::internal::CaptureStderr();
  zan::sea_foam_field(empty.record(), kWater);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sea_foam: map 117, 0 waterline segments\n");
}

}  // namespace
