// The HUD glow: BG3 HUD pixels drawn blended over a lower picture by a
// small renderer, unblended again, recovered where they clipped, added
// under sprites, and the apex of a radial glow found and held.
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/env.h"
#include "scene_fixture.h"
#include "zan/capture/hud_glow.h"

namespace {

using scene_test::in_child;
using scene_test::run_child;

constexpr uint16_t kDispcnt = 0x0100 | 0x0800 | 0x1000;  // BG0, BG3, OBJ
constexpr uint16_t kBldcnt = 0x08 | 0x40 | 0x0100 | 0x1000 | 0x2000;

class HudScene : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    zan::FrameCapture& c = zan::g_frame_capture;
    c.warp_hook_on = 1;
    c.frame_size[0] = 240;
    c.frame_size[1] = 160;
    c.panel_layer = 0;
    set_blend(kDispcnt, kBldcnt, 0x0808);
    source_.composed = true;
    for (size_t i = 0; i < 240 * 160; ++i) {
      fake_.tags[i] = 0x50;  // BG0 over the backdrop
      for (int ch = 0; ch < 3; ++ch) fake_.under[i * 3 + ch] = fake_.picture[i * 3 + ch] = 100;
    }
  }
  void set_blend(uint16_t dispcnt, uint16_t bldcnt, uint16_t bldalpha) {
    zan::g_frame_capture.display_regs =
        dispcnt | static_cast<uint64_t>(bldcnt) << 16 | static_cast<uint64_t>(bldalpha) << 32;
    eva_ = (bldalpha & 0x10) ? 16 : (bldalpha & 15);
    evb_ = (bldalpha & 0x1000) ? 16 : ((bldalpha >> 8) & 15);
  }
  // A BG3 HUD pixel of its own colour `own`, blended over the lower one.
  void hud(int x, int y, const int own[3], int lower = 100) {
    const size_t i = static_cast<size_t>(y) * 240 + x;
    fake_.tags[i] = 0x03;  // BG3 over BG0
    for (int ch = 0; ch < 3; ++ch) {
      fake_.under[i * 3 + ch] = static_cast<uint8_t>(lower);
      fake_.picture[i * 3 + ch] = static_cast<uint8_t>(std::min(255, (own[ch] * eva_ + lower * evb_) / 16));
    }
  }
  void obj(int x, int y) { fake_.tags[static_cast<size_t>(y) * 240 + x] = 0x34; }
  // Rays three pixels wide from (ax, ay), as a radial glow spreads.
  void draw_rays(int ax, int ay) {
    static const int own[3] = {180, 200, 90};
    for (int k = 0; k < 12; ++k) {
      const double a = k * 3.14159265 / 6;
      for (int r = 0; r < 50; ++r)
        for (int side = -1; side <= 1; ++side) {
          const int x = static_cast<int>(std::lround(ax + r * std::cos(a) - side * std::sin(a)));
          const int y = static_cast<int>(std::lround(ay + r * std::sin(a) + side * std::cos(a)));
          if (x >= 0 && y >= 0 && x < 240 && y < 160) hud(x, y, own);
        }
    }
  }
  void clear_hud() {
    for (size_t i = 0; i < 240 * 160; ++i) fake_.tags[i] = 0x50;
  }
  void run() { zan::capture_hud_glow(zan::g_frame_capture, source_); }
  const zan::FrameCapture& c() const { return zan::g_frame_capture; }
  int eva_ = 8, evb_ = 8;
};

TEST_F(HudScene, ZeroStrengthHudKeepsItsLayersWithoutPixels) {
  set_blend(kDispcnt, kBldcnt, 0x0800);  // EVA 0
  const int own[3] = {200, 50, 50};
  hud(10, 10, own);
  run();
  EXPECT_EQ(c().glow_layers, 8);
  EXPECT_TRUE(c().glow_pixels.empty());
  EXPECT_EQ(c().glow_found, 0);
  set_blend(kDispcnt, kBldcnt & ~0x1000, 0x0800);  // OBJ not a second target
  run();
  EXPECT_EQ(c().glow_layers, 0);
}

TEST_F(HudScene, UnblendsEachHudPixel) {
  const int own[3] = {200, 60, 20};
  hud(10, 10, own, 40);
  hud(11, 10, own, 100);
  const int dark[3] = {4, 2, 0};  // nothing above 7: no glow pixel
  hud(12, 10, dark, 0);
  run();
  ASSERT_EQ(c().glow_pixels.size(), 2u);
  EXPECT_EQ(c().glow_layers, 8);
  EXPECT_EQ(c().glow_eva, 8);
  for (const uint64_t g : c().glow_pixels) {
    EXPECT_EQ(zan::glow_y(g), 10);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(zan::glow_channel(g, ch), own[ch], 2) << ch;
  }
}

TEST_F(HudScene, TwoHundredGlowPixelsAreSearchedNotFewer) {
  const int own[3] = {180, 200, 90};
  for (int count : {199, 200}) {
    clear_hud();
    for (int i = 0; i < count; ++i) hud(60 + i % 20, 40 + i / 20, own);
    run();
    EXPECT_EQ(c().glow_pixels.size(), static_cast<size_t>(count));
    EXPECT_EQ(c().glow_found, count >= 200 ? 1 : 0) << count;
  }
}

TEST_F(HudScene, RadialGlowFindsItsApexAndHoldsIt) {
  draw_rays(120, 70);
  run();
  ASSERT_EQ(c().glow_found, 1);
  EXPECT_NEAR(c().glow_apex[0], 120, 2);
  EXPECT_NEAR(c().glow_apex[1], 70, 2);
  const float held[2] = {c().glow_apex[0], c().glow_apex[1]};

  clear_hud();
  draw_rays(122, 70);  // two pixels on: the held apex stays
  run();
  ASSERT_EQ(c().glow_found, 1);
  EXPECT_EQ(c().glow_apex[0], held[0]);
  EXPECT_EQ(c().glow_apex[1], held[1]);

  clear_hud();
  draw_rays(100, 60);  // far away: the new apex
  run();
  ASSERT_EQ(c().glow_found, 1);
  EXPECT_NEAR(c().glow_apex[0], 100, 2);
  EXPECT_NEAR(c().glow_apex[1], 60, 2);
}

TEST_F(HudScene, WindowLightRaisesASaturatedChannelNeverLowersIt) {
  set_blend(kDispcnt, kBldcnt, 0x1010);  // EVA 16, EVB 16: own = picture - lower
  zan::g_frame_capture.window_light.on = 1;
  zan::g_frame_capture.panel_layer = 2;
  const int set_colour[3] = {140, 30, 20};
  for (int x = 100; x < 110; ++x) hud(x, 100, set_colour, 60);  // pictures 200, 90, 80
  // Red clips at 255: own red reads 255 - 200 = 55 and 255 - 5 = 250.
  const int low[3] = {255, 20, 10};
  hud(10, 10, low, 200);
  hud(30, 10, low, 5);
  run();
  const uint64_t* a = nullptr;
  const uint64_t* b = nullptr;
  for (const uint64_t& g : c().glow_pixels) {
    if (zan::glow_x(g) == 10 && zan::glow_y(g) == 10) a = &g;
    if (zan::glow_x(g) == 30 && zan::glow_y(g) == 10) b = &g;
  }
  ASSERT_TRUE(a && b);
  EXPECT_EQ(zan::glow_channel(*a, 0), 140);  // raised to the set colour
  EXPECT_EQ(zan::glow_channel(*a, 1), 20);   // unsaturated: its own value stays
  EXPECT_EQ(zan::glow_channel(*b, 0), 250);  // never lowered
  EXPECT_EQ(zan::glow_channel(*b, 1), 20);
  EXPECT_EQ(c().glow_layers, 8 | 4);  // the panel layer joins
}

TEST_F(HudScene, GlowAddColoursSpritesOverTheGlowInAction) {
  zan::g_frame_capture.spell_camera = 1;
  const int own[3] = {180, 200, 90};
  hud(50, 20, own);
  hud(60, 47, own);
  obj(50, 30);  // 10 rows under a glow pixel
  obj(60, 30);  // 17 rows above one: too far
  run();
  EXPECT_EQ(c().glow_added, 1);
  ASSERT_EQ(c().glow_pixels.size(), 3u);
  // Sorted by row, then column.
  EXPECT_EQ(zan::glow_y(c().glow_pixels[1]), 30);
  EXPECT_EQ(zan::glow_x(c().glow_pixels[1]), 50);
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_EQ(zan::glow_channel(c().glow_pixels[1], ch), zan::glow_channel(c().glow_pixels[0], ch));
}

TEST_F(HudScene, SpellPixelsAreBrightColouredBg2PixelsOnTheEvenGrid) {
  zan::FrameCapture& cap = zan::g_frame_capture;
  cap.spell_camera = 1;
  set_blend(0x0401, 0, 0);  // mode 1, BG2
  struct Pixel {
    int x, y;
    uint8_t tag, r, g, b;
    bool kept;
  } pixels[] = {
      {10, 20, 0x52, 200, 60, 50, true},    // bright and coloured
      {12, 20, 0x52, 200, 150, 150, false}, // (200 - 150) x 10 < 600: too pale
      {14, 20, 0x52, 119, 0, 0, false},     // not bright enough
      {16, 20, 0x53, 200, 60, 50, false},   // BG3 in front
      {11, 20, 0x52, 200, 60, 50, false},   // odd column
      {10, 21, 0x52, 200, 60, 50, false},   // odd row
      {20, 40, 0x52, 120, 84, 84, true},    // (120 - 84) x 10 = 360 = 120 x 3
  };
  for (const Pixel& p : pixels) {
    const size_t i = static_cast<size_t>(p.y) * 240 + p.x;
    fake_.tags[i] = p.tag;
    fake_.picture[i * 3] = p.r;
    fake_.picture[i * 3 + 1] = p.g;
    fake_.picture[i * 3 + 2] = p.b;
  }
  zan::capture_spell_pixels(cap, source_);
  std::vector<uint64_t> expected;
  for (const Pixel& p : pixels) {
    const uint8_t rgb[3] = {p.r, p.g, p.b};
    if (p.kept) expected.push_back(zan::spell_pixel(p.x, p.y, rgb));
  }
  EXPECT_EQ(cap.spell_pixels, expected);
  set_blend(0x0400, 0, 0);  // mode 0: none
  zan::capture_spell_pixels(cap, source_);
  EXPECT_TRUE(cap.spell_pixels.empty());
}

// Rays plus scattered single pixels that lower the apex score to about
// three quarters: above the held threshold (60 %), below the plain (85 %).
TEST_F(HudScene, ChildHoldThreshold) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  draw_rays(120, 70);
  run();
  ASSERT_EQ(c().glow_found, 1);
  clear_hud();
  draw_rays(122, 70);
  static const int own[3] = {180, 200, 90};
  const size_t rays = zan::g_frame_capture.glow_pixels.size();
  for (size_t k = 0; k < rays / 3; ++k) hud(static_cast<int>(3 + (k % 60) * 4), static_cast<int>(130 + (k / 60) * 3 % 30), own);
  run();
  EXPECT_EQ(c().glow_found, std::atoi(env_text("SCENE_TEST_FOUND")));
}

TEST(HudGlowHold, ThresholdWithAndWithoutHold) {
  const auto held = run_child("HudScene.ChildHoldThreshold", {{"ZAN_HUD_GLOW_LOG", ""}, {"SCENE_TEST_FOUND", "1"}});
  EXPECT_EQ(held.status, 0) << held.output;
  const auto plain = run_child("HudScene.ChildHoldThreshold",
                               {{"ZAN_HUD_GLOW_LOG", ""}, {"ZAN_HUD_GLOW_NO_HOLD", ""}, {"SCENE_TEST_FOUND", "0"}});
  EXPECT_EQ(plain.status, 0) << plain.output;
}

TEST_F(HudScene, InActionHudOverBg1IsBakedAsDrawn) {
  const int own[3] = {180, 200, 90};
  hud(40, 30, own);
  fake_.tags[30 * 240 + 40] = 0x13;  // BG3 over BG1
  hud(41, 30, own);                  // over BG0: unblended as usual
  run();
  EXPECT_TRUE(c().glow_bake.empty());  // not in action: both unblended
  EXPECT_EQ(c().glow_pixels.size(), 2u);

  zan::g_frame_capture.strike_on = 1;
  run();
  ASSERT_EQ(c().glow_bake.size(), 1u);
  const uint8_t* drawn = &fake_.picture[(30 * 240 + 40) * 3];
  EXPECT_EQ(c().glow_bake[0], zan::baked_pixel(30 * 240 + 40, drawn));
  ASSERT_EQ(c().glow_pixels.size(), 1u);
  EXPECT_EQ(zan::glow_x(c().glow_pixels[0]), 41);
}

TEST_F(HudScene, ChildLogsTheApexLine) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  draw_rays(120, 70);
  run();
  EXPECT_EQ(c().glow_found, 1);
}

TEST(HudGlowLog, Line) {
  const auto run = run_child("HudScene.ChildLogsTheApexLine", {{"ZAN_HUD_GLOW_LOG", ""}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("hud_glow: n "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("(last -100,-100)\n"), std::string::npos) << run.output;
}

}  // namespace
