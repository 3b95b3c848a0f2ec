// Floor bump terms on hand-made floors: no glow, flat grey, the tilt depth,
// mortar caps and their cap switch, the slime glint, plain floors, the memo,
// the relief picture dump, and the slide checked against full computation
// over scripted pans with a flickering torch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/warp/floor_terms.h"
#include "zan/warp/light_fixture.h"

namespace {

using light_test::DarkMap;
using namespace zan;

constexpr float kSunLight[3] = {0.6f, 0.0f, 0.8f};

class FloorTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    floor_terms_detail::reset();
  }
  void TearDown() override {
    env_reset_for_tests();
    floor_terms_detail::reset();
  }
  void terms(DarkMap& d, bool lamp, const float* light = kSunLight) {
    wet_floor_terms(d.record(), d.rgb(), d.n, lamp, !lamp, light, g_bump_shade, g_bump_glint);
  }
};

// A lamp-lit floor of grey stones between dark mortar columns every 8 pixels.
DarkMap stone_floor() {
  DarkMap d(40, 20, 0.5f, 160, 160, 160);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; x += 8) d.b.paint(d.at(x, y), 40, 40, 40);
  d.lamp(0, 200.0f, 10.0f, 0, 0, 40, 20, 255);
  return d;
}

TEST_F(FloorTerms, WithoutGlowInLampModeEverythingIsZero) {
  DarkMap d = stone_floor();
  std::fill(d.glow.begin(), d.glow.end(), 0);
  g_bump_shade.assign(d.n, 5.0f);
  g_bump_glint.assign(d.n, 5.0f);
  terms(d, true);
  for (size_t i = 0; i < d.n; ++i) {
    ASSERT_EQ(g_bump_shade[i], 0.0f) << i;
    ASSERT_EQ(g_bump_glint[i], 0.0f) << i;
  }
}

TEST_F(FloorTerms, AFlatGreyFloorHasNoShadeInEitherMode) {
  for (bool lamp : {false, true}) {
    floor_terms_detail::reset();
    DarkMap d(24, 12, 0.5f, 120, 120, 120);
    d.lamp(0, 2.0f, 3.0f, 0, 0, 24, 12, 200);
    terms(d, lamp);
    for (int y = 1; y < 11; ++y)
      for (int x = 1; x < 23; ++x) ASSERT_NEAR(g_bump_shade[d.at(x, y)], 0.0f, 1e-6f) << lamp << " " << x << "," << y;
  }
}

TEST_F(FloorTerms, TheTiltDepthIsEightWithTheDefaultBlurAndFourOnAPanelFloor) {
  // A grey ramp, 2 a column: luma 64 v, so U(x + 1) - U(x - 1) = 256.
  struct Case {
    bool panel;
    float depth;
  } cases[] = {{false, 8.0f}, {true, 4.0f}};
  for (const Case& c : cases) {
    floor_terms_detail::reset();
    DarkMap d(24, 12, 0.5f);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint8_t v = static_cast<uint8_t>(100 + 2 * x);
        d.b.paint(d.at(x, y), v, v, v);
      }
    ScenePixels& s = d.record();
    s.wet_floor_own = c.panel ? 1 : 0;
    wet_floor_terms(s, d.rgb(), d.n, false, true, kSunLight, g_bump_shade, g_bump_glint);
    const float gx = -256.0f * c.depth / 16320.0f;
    const float expected = (gx * kSunLight[0] + kSunLight[2]) / std::sqrt(gx * gx + 1.0f) - kSunLight[2];
    EXPECT_NEAR(g_bump_shade[d.at(12, 6)], expected, 1e-6f) << c.depth;
  }
}

TEST_F(FloorTerms, StonesBetweenMortarLinesGetRoundedCaps) {
  struct Case {
    const char* cap;
    int x;
    float height;
  } cases[] = {
      // Cap 2.5: 4 pixels from both lines and all neighbours 3 or more.
      {nullptr, 12, 2.5f},
      // Neighbours 1, 2 and 3 pixels out: (1.6 + 2.4 + 2.5) / 3.
      {nullptr, 10, (1.6f + 2.4f + 2.5f) / 3.0f},
      // A mortar pixel between its two neighbours at 1.6.
      {nullptr, 8, 3.2f / 3.0f},
      // Cap 1 is flat from one pixel out.
      {"1", 10, 1.0f},
      {"1", 9, 2.0f / 3.0f},
  };
  for (const Case& c : cases) {
    env_test::ScopedEnv env("ZAN_BUMP_CAP", c.cap);
    env_reset_for_tests();
    floor_terms_detail::reset();
    DarkMap d = stone_floor();
    terms(d, true);
    EXPECT_NEAR(g_floor_relief[d.at(c.x, 10)], c.height, 1e-5f) << (c.cap ? c.cap : "2.5") << " x " << c.x;
  }
}

TEST_F(FloorTerms, GreenishPixelsGlintAndOthersDoNot) {
  struct Case {
    uint8_t r, g, b;
    float glint;
  } cases[] = {
      // Lamp straight above: spec 1; (0.3 R + 0.55 G + 0.15 B) / 255 x 0.6 + 0.4.
      {40, 90, 60, (70.5f / 255.0f) * 0.6f + 0.4f},
      {60, 89, 60, 0.0f},  // G must exceed R + 29
      {40, 90, 91, 0.0f},  // and be at least B
  };
  for (const Case& c : cases) {
    floor_terms_detail::reset();
    DarkMap d(16, 10, 0.5f, c.r, c.g, c.b);
    d.lamp(0, 8.0f, 5.0f, 0, 0, 16, 10, 200);
    terms(d, true);
    EXPECT_NEAR(g_bump_glint[d.at(8, 5)], c.glint, 1e-5f) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST_F(FloorTerms, PlainFloorsKeepBrightGreyStoneFlat) {
  struct Case {
    uint8_t r, g, b;
    bool shaded;
  } cases[] = {{200, 200, 190, false}, {200, 150, 100, true}};
  for (const Case& c : cases) {
    floor_terms_detail::reset();
    DarkMap d(24, 10, 0.5f);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 24; ++x) {
        const int k = x - 10;
        d.b.paint(d.at(x, y), static_cast<uint8_t>(c.r + k), static_cast<uint8_t>(c.g + k),
                  static_cast<uint8_t>(c.b + k));
      }
    d.lamp(0, 30.0f, 5.0f, 0, 0, 24, 10, 200);
    ScenePixels& s = d.record();
    s.wet_floor_map = 1;
    wet_floor_terms(s, d.rgb(), d.n, true, false, kSunLight, g_bump_shade, g_bump_glint);
    EXPECT_EQ(g_bump_shade[d.at(10, 5)] != 0.0f, c.shaded) << int(c.g);
  }
}

TEST_F(FloorTerms, AStillPictureComputesOnceAndASampledChangeRecomputes) {
  DarkMap d = stone_floor();
  const uint64_t start = floor_terms_detail::computations();
  terms(d, true);
  terms(d, true);
  EXPECT_EQ(floor_terms_detail::computations() - start, 1u);
  d.b.rgb[1 * 3] ^= 1;  // pixel 1 is not sampled
  terms(d, true);
  EXPECT_EQ(floor_terms_detail::computations() - start, 1u);
  d.b.rgb[13 * 3] ^= 1;  // pixel 13 is
  terms(d, true);
  EXPECT_EQ(floor_terms_detail::computations() - start, 2u);
  d.s.lamp_key = 7;  // a new lamp set
  terms(d, true);
  EXPECT_EQ(floor_terms_detail::computations() - start, 3u);
}

TEST_F(FloorTerms, TheDebugSwitchWritesTheReliefAsAGreyPicture) {
  const std::string path = "/tmp/zan_bump_debug_" + std::to_string(getpid()) + ".pgm";
  {
    env_test::ScopedEnv env("ZAN_BUMP_DEBUG", path.c_str());
    DarkMap d = stone_floor();
    terms(d, true);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
  std::fclose(f);
  std::remove(path.c_str());
  const std::string header = "P5 40 20 255\n";
  ASSERT_EQ(bytes.size(), header.size() + 40 * 20);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const auto at = [&](int x, int y) { return static_cast<uint8_t>(bytes[header.size() + y * 40 + x]); };
  EXPECT_EQ(at(12, 10), 255);
  EXPECT_EQ(at(8, 10), static_cast<int>(3.2f / 3.0f / 2.5f * 255.0f));
  // A path that cannot be opened is skipped.
  env_test::ScopedEnv env("ZAN_BUMP_DEBUG", "/nonexistent-folder/relief.pgm");
  floor_terms_detail::reset();
  DarkMap d = stone_floor();
  terms(d, true);
  EXPECT_NEAR(g_floor_relief[d.at(12, 10)], 2.5f, 1e-5f);
}

// A world of stones seen through a panning view; one lamp fixed in the
// world and one torch whose glow flickers between two radii.
struct PanWorld {
  static constexpr int kW = 96, kH = 64;
  static uint8_t stone(int wx, int wy) {
    const int mx = ((wx % 9) + 9) % 9, my = ((wy % 7) + 7) % 7;
    if (mx == 0 || my == 0) return 45;
    const uint32_t h = static_cast<uint32_t>((wx / 9) * 73856093) ^ static_cast<uint32_t>((wy / 7) * 19349663);
    return static_cast<uint8_t>(140 + h % 50);
  }
  // The frame seen with view offset (vx, vy): pixel (x, y) shows world
  // (x - vx, y - vy); the torch's radius is `torch`.
  static void frame(DarkMap& d, int vx, int vy, float torch, uint32_t key) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t v = stone(x - vx, y - vy);
        d.b.paint(d.at(x, y), v, static_cast<uint8_t>(v + 5), static_cast<uint8_t>(v - 10));
      }
    d.glow.assign(d.n, 0);
    d.lamp_id.assign(d.n, 0);
    const float lamps[2][3] = {{40.0f, 30.0f, 20.0f}, {70.0f, 22.0f, torch}};
    for (int k = 0; k < 2; ++k) {
      const float lx = lamps[k][0] + vx, ly = lamps[k][1] + vy, r = lamps[k][2];
      d.lamp_x[k] = lx;
      d.lamp_y[k] = ly;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const float dist = std::hypot(x - lx, y - ly);
          if (dist < r && d.glow[d.at(x, y)] == 0) {
            d.glow[d.at(x, y)] = static_cast<uint8_t>(255 - dist * 5);
            d.lamp_id[d.at(x, y)] = static_cast<uint8_t>(k);
          }
        }
    }
    ScenePixels& s = d.record();
    s.ox = vx;
    s.kx = 0;
    s.oy = 0;
    s.ky = vy;
    s.lamp_key = key;
  }
};

TEST_F(FloorTerms, SlidTermsEqualTheFullComputationOverPansAndAFlickeringTorch) {
  env_test::ScopedEnv check("ZAN_BUMP_SLIDE_CHECK", "1");
  env_reset_for_tests();
  DarkMap d(PanWorld::kW, PanWorld::kH, 0.5f);
  struct Step {
    int vx, vy;
    float torch;
  } steps[] = {{0, 0, 8}, {1, 0, 8}, {3, 1, 9}, {3, 1, 8}, {-2, 2, 8}, {-2, -1, 9}, {5, -3, 9}, {5, -3, 8}};
  const uint64_t slides = floor_terms_detail::slides();
  testing::internal::CaptureStderr();
  uint32_t key = 1;
  for (const Step& st : steps) {
    PanWorld::frame(d, st.vx, st.vy, st.torch, key++);
    wet_floor_terms(d.s, d.rgb(), d.n, true, false, kSunLight, g_bump_shade, g_bump_glint);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const uint64_t slid = floor_terms_detail::slides() - slides;
  EXPECT_EQ(slid, 7u);
  std::istringstream lines(err);
  const std::regex clean("slide-check: shift -?[0-9]+,-?[0-9]+ heights differ 0, terms differ 0");
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, clean)) << line;
    ++count;
  }
  EXPECT_EQ(count, 7);
  // The slid frames' terms are real: the caps cast shade somewhere.
  float most = 0.0f;
  for (float v : g_bump_shade) most = std::max(most, std::fabs(v));
  EXPECT_GT(most, 0.01f);
}

TEST_F(FloorTerms, APanOfHalfTheWidthComputesInFull) {
  DarkMap d(PanWorld::kW, PanWorld::kH, 0.5f);
  PanWorld::frame(d, 0, 0, 8, 1);
  wet_floor_terms(d.s, d.rgb(), d.n, true, false, kSunLight, g_bump_shade, g_bump_glint);
  const uint64_t slides = floor_terms_detail::slides();
  const uint64_t computations = floor_terms_detail::computations();
  PanWorld::frame(d, PanWorld::kW / 2, 0, 8, 2);
  wet_floor_terms(d.s, d.rgb(), d.n, true, false, kSunLight, g_bump_shade, g_bump_glint);
  EXPECT_EQ(floor_terms_detail::slides(), slides);
  EXPECT_EQ(floor_terms_detail::computations(), computations + 1);
  // A pan one pixel short of half the width slides.
  PanWorld::frame(d, 1, 0, 8, 3);
  wet_floor_terms(d.s, d.rgb(), d.n, true, false, kSunLight, g_bump_shade, g_bump_glint);
  EXPECT_EQ(floor_terms_detail::slides(), slides + 1);
}

}  // namespace
