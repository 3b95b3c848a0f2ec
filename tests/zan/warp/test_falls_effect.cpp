// The falls pass: the lip of a falling sheet 3 units below its top and
// none from 6, pool foam in front of a falls' edge and none past 40, the
// grids painted only when asked, the mist tint it publishes, and frames
// without falls left alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "zan/lift/waterfall_cards.h"
#include "zan/warp/falls_noise.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;
using ray_test::RayScene;

constexpr int32_t kFar = 100000;  // depth codes the spray never reaches

struct FallsFrame {
  RayScene r{64, 16};
  std::vector<uint8_t> model = std::vector<uint8_t>(64 * 16, 0);
  std::array<FallGrid, 12> grids{};
  FallsFrame() {
    r.y.assign(r.n, 0);
    r.water.assign(r.n, 0);
    for (size_t p = 0; p < r.n; ++p) r.xz[p] = kFar;
    // A bright top-face pixel of segment 1 sets the falls colour Cb.
    put(60, 0, 28, 1, 0, kFar, 200, 220, 240);
  }
  void put(int32_t x, int32_t row, uint8_t mark, uint8_t surface, int32_t height, int32_t depth, uint8_t red,
           uint8_t green, uint8_t blue) {
    const size_t p = r.at(x, row);
    model[p] = mark;
    r.surface[p] = surface;
    r.y[p] = height;
    r.xz[p] = depth;
    r.paint(x, row, red, green, blue);
  }
  ScenePixels& record() {
    ScenePixels& s = r.record();
    s.falls_model = model.data();
    s.falls_record = grids.data();
    return s;
  }
  void run(bool with_grids) { falls_effect(record(), r.rgb.data(), r.w, r.h, with_grids); }
};

inline float frac(float v) { return v - std::floor(v); }
inline uint8_t blend(float c, float target, float k) {
  return static_cast<uint8_t>(std::clamp(std::round(c + (target - c) * k), 0.0f, 255.0f));
}

// A sheet pixel of segment 1 (top 194, bottom 33.2) at column dx and height
// h, worked out step by step, at t = 0, without occlusion, with the lit
// sheet colour cf and the falls colour cb.
std::array<uint8_t, 3> sheet_pixel(float dx, float h, const float cf[3], const float cb[3], const uint8_t in[3],
                                   bool with_lip = true) {
  auto lane = [&](int32_t b) {
    const float T = h / (value_lattice(b, 2) * 50.0f + 40.0f) + value_lattice(b, 3);
    return 1.0f - frac(T);
  };
  const float n = value_noise2(0.3f * dx, h * 0.016f) * 0.5f + 0.72f;
  const int32_t b1 = static_cast<int32_t>(std::floor((0.8f * std::sin(0.04f * h) + dx) / 3.5f));
  const int32_t b2 = static_cast<int32_t>(std::floor((0.8f * std::sin(0.04f * h + 1.0f) + dx) * 0.5f)) + 31;
  const float s = std::min(1.0f, 0.6f * std::pow(lane(b2), 12.0f) + std::pow(lane(b1), 7.0f));
  const float below_top = 194.0f - h;
  const float lip =
      with_lip && below_top < 6.0f ? std::clamp((value_noise2(0.5f * dx, 0.0f) * 0.5f + 0.45f) * (1.0f - below_top / 6.0f), 0.0f, 1.0f)
                       : 0.0f;
  std::array<uint8_t, 3> out{};
  for (int k = 0; k < 3; ++k) {
    const float B1 = std::trunc(std::min(255.0f, cf[k] * n)), B2 = std::trunc(cb[k]);
    uint8_t c = blend(in[k], B1, 0.82f);
    c = blend(c, B2, 0.9f * s);
    if (lip > 0.0f) c = blend(c, B2, lip);
    out[k] = c;
  }
  return out;
}

TEST(FallsEffect, TheLipFoamsOnlyNearTheSheetsTop) {
  struct Case {
    const char* name;
    float height;
    bool lip;
  } cases[] = {{"3 below the top: half the lip", 191, true}, {"6 below: no lip", 188, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FallsFrame f;
    f.put(20, 8, 28, 2, static_cast<int32_t>(c.height), kFar, 90, 100, 110);
    f.run(false);
    const float cf[3] = {90, 100, 110}, cb[3] = {200, 220, 240};
    const uint8_t in[3] = {90, 100, 110};
    const std::array<uint8_t, 3> want = sheet_pixel(20.0f, c.height, cf, cb, in);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.r.px(20, 8)[k], want[k]) << k;
    // The lip shows: without it the sheet would look otherwise.
    if (c.lip) {
      EXPECT_NE(sheet_pixel(20.0f, c.height, cf, cb, in, false), want);
    }
  }
}

TEST(FallsEffect, PoolFoamLiesInFrontOfTheFallsEdge) {
  // Segment 1 runs along x over 128..192 at z = 96 and ends in the pool. A
  // water top at U 160, V 96 sits on its edge; one at U 161, V 137 is 41
  // in front of it. (U, V) = ((xz + 2x) / 2, (xz - 2x) / 2) with no view offset.
  FallsFrame f;
  f.put(5, 15, 28, 2, 150, kFar, 80, 80, 80);  // a sheet pixel elsewhere
  const int32_t edge = 32, far = 12;
  for (int32_t x : {edge, far}) {
    const size_t p = f.r.at(x, 4);
    f.r.water[p] = 1;
    f.r.surface[p] = 1;
    f.r.paint(x, 4, 30, 60, 90);
  }
  f.r.xz[f.r.at(edge, 4)] = 256;
  f.r.xz[f.r.at(far, 4)] = 298;
  f.run(false);
  EXPECT_EQ(f.r.px(far, 4)[0], 30);
  EXPECT_EQ(f.r.px(far, 4)[2], 90);
  // On the edge the foam is at least 0.48 strong toward Cb.
  EXPECT_GE(f.r.px(edge, 4)[0], 30 + static_cast<int>(0.48f * (200 - 30)));
  EXPECT_LE(f.r.px(edge, 4)[0], 200);
}

TEST(FallsEffect, GridsArePaintedOnlyWhenAsked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    FallsFrame f;
    f.put(5, 15, 28, 2, 150, kFar, 80, 80, 80);
    // Segment 1's grid: one cell at picture (2, 6), full alpha, brightness 0.5.
    FallGrid& g = f.grids[1];
    g.x0 = 2, g.y0 = 6, g.columns = 2, g.rows = 2;
    g.cells.assign(4, {1.0f, 0.5f});
    for (int32_t row = 6; row < 8; ++row)
      for (int32_t x = 2; x < 4; ++x) {
        f.r.xz[f.r.at(x, row)] = 0;  // well in front of the sheet's depth: full weight
        f.r.surface[f.r.at(x, row)] = 2;
        f.r.paint(x, row, 10, 10, 10);
      }
    f.run(asked);
    // The grid colour: Cb times the brightness, truncated.
    const uint8_t want[3] = {100, 110, 120};
    for (int32_t row = 6; row < 8; ++row)
      for (int32_t x = 2; x < 4; ++x)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f.r.px(x, row)[k], asked ? want[k] : 10) << x << "," << row;
    EXPECT_EQ(f.r.px(4, 6)[0], 60);  // outside the cell
    // The mist tint is Cb over its largest channel.
    EXPECT_FLOAT_EQ(g_mist_tint[0], 200.0f / 240.0f);
    EXPECT_FLOAT_EQ(g_mist_tint[2], 1.0f);
  }
}

TEST(FallsEffect, FramesWithoutFallsAreLeftAlone) {
  g_mist_tint[0] = 0.25f;
  FallsFrame f;
  f.model.assign(f.model.size(), 3);  // a model without falls parts
  const std::vector<uint8_t> before = f.r.rgb;
  f.run(true);
  EXPECT_EQ(f.r.rgb, before);
  EXPECT_EQ(g_mist_tint[0], 0.25f);
  ScenePixels& s = f.record();
  s.falls_model = nullptr;
  falls_effect(s, f.r.rgb.data(), f.r.w, f.r.h, true);
  EXPECT_EQ(f.r.rgb, before);
}

}  // namespace
