// The spell circle: a BG2 shape drawn by a small renderer (16-colour tiles
// on a 256 x 256 map, alpha-blended over an under picture) and found again
// from the picture it drew.
#include <cmath>
#include <string>

#include "console/io_registers.h"
#include "scene_fixture.h"
#include "zan/capture/magic_circle.h"

namespace {

using scene_test::in_child;
using scene_test::run_child;
using scene_test::set16;

constexpr uint16_t kBg2cnt = 0x1000;  // character base 0, screen base 16 (0x8000)

class CircleScene : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    // Entry (row, col) uses tile row x 32 + col: every map pixel its own.
    for (int i = 0; i < 1024; ++i) set16(bus_->vram, 0x8000 + i * 2, static_cast<uint16_t>(i));
    zan::FrameCapture& c = zan::g_frame_capture;
    c.warp_hook_on = 1;
    c.video_valid = 1;
    c.map_id = 57;
    set_blend(0x0400, 0x44 | 0x08, 0x060A);
    set16(fake_.regs, gba::kBg2cnt, kBg2cnt);
    set_scroll(32, 48);
    source_.composed = true;
    source_.sprite_layers_on = true;
    c.under_valid = 1;
    c.frame_size[0] = 240;
    c.frame_size[1] = 160;
  }
  void set_blend(uint16_t dispcnt, uint16_t bldcnt, uint16_t bldalpha) {
    zan::g_frame_capture.display_regs =
        dispcnt | static_cast<uint64_t>(bldcnt) << 16 | static_cast<uint64_t>(bldalpha) << 32;
  }
  void set_scroll(int h, int v) {
    set16(fake_.regs, gba::kBg2hofs, static_cast<uint16_t>(h));
    set16(fake_.regs, gba::kBg2vofs, static_cast<uint16_t>(v));
  }
  // One map pixel of colour index 1.
  void put_map_pixel(int x, int y) {
    const int tile = (y / 8) * 32 + x / 8;
    uint8_t& byte = bus_->vram[tile * 32 + (y % 8) * 4 + (x % 8) / 2];
    byte |= (x & 1) ? 0x10 : 0x01;
  }
  bool map_pixel(int x, int y) const {
    x &= 255;
    y &= 255;
    const int tile = (y / 8) * 32 + x / 8;
    const uint8_t byte = bus_->vram[tile * 32 + (y % 8) * 4 + (x % 8) / 2];
    return ((x & 1) ? byte >> 4 : byte & 0x0F) != 0;
  }
  // A flat ellipse in map space.
  void draw_ellipse(double cx, double cy, double rx, double ry) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        if (u * u + v * v <= 1.0) put_map_pixel(x, y);
      }
  }
  void draw_rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put_map_pixel(x, y);
  }
  // Composes the picture: the map scrolled by (h, v), the circle's own
  // colour blended over the under picture with EVA, EVB; BG3 elsewhere.
  void compose(int h, int v, const int own[3], int eva, int evb) {
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const size_t i = static_cast<size_t>(y) * 240 + x;
        uint8_t* under = &fake_.under[i * 3];
        under[0] = static_cast<uint8_t>(40 + x % 50);
        under[1] = 80;
        under[2] = static_cast<uint8_t>(20 + y % 30);
        uint8_t* pic = &fake_.picture[i * 3];
        const bool circle = map_pixel(x + h, y + v);
        fake_.tags[i] = circle ? 0x32 : 0x53;
        for (int ch = 0; ch < 3; ++ch)
          pic[ch] = circle ? static_cast<uint8_t>(std::min(255, (own[ch] * eva + under[ch] * evb) / 16)) : under[ch];
      }
    zan::g_frame_capture.under.assign(fake_.under.begin(), fake_.under.begin() + 240 * 160 * 3);
  }
  void run() { zan::find_magic_circle(zan::g_frame_capture, source_); }
  const zan::FrameCapture& c() const { return zan::g_frame_capture; }
};

constexpr int kOwn[3] = {200, 120, 60};

TEST_F(CircleScene, AtTheGamesScrollFoundDirectly) {
  draw_ellipse(128, 128, 80, 45);
  compose(32, 48, kOwn, 10, 6);
  run();
  ASSERT_EQ(c().circle_on, 1);
  EXPECT_EQ(c().circle_shift[0], 32);
  EXPECT_EQ(c().circle_shift[1], 48);
  EXPECT_EQ(c().circle_eva, 10);
  EXPECT_EQ(c().circle_evb, 6);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c().circle_rgb[ch], kOwn[ch] * 10 / 16.0, 1.0) << ch;
  ASSERT_EQ(c().circle_mask.size(), 65536u);
  EXPECT_EQ(c().circle_mask[128 * 256 + 128], 1);
  EXPECT_EQ(c().circle_mask[10 * 256 + 10], 0);
  EXPECT_EQ(c().circle_box[0], 48);
  EXPECT_EQ(c().circle_box[2], 207);
  EXPECT_EQ(c().circle_box[1], 83);
  EXPECT_EQ(c().circle_box[3], 172);
}

TEST_F(CircleScene, ScrolledAwayFoundByTheSearch) {
  draw_ellipse(128, 128, 80, 45);
  compose(32 + 40, 48 - 17, kOwn, 10, 6);  // BG2HOFS still says 32, 48
  run();
  ASSERT_EQ(c().circle_on, 1);
  EXPECT_EQ(c().circle_shift[0], 72);
  EXPECT_EQ(c().circle_shift[1], 31);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(c().circle_rgb[ch], kOwn[ch] * 10 / 16.0, 1.0) << ch;
}

TEST_F(CircleScene, GatesAndBlendFactors) {
  draw_ellipse(128, 128, 80, 45);
  struct Case {
    const char* what;
    uint16_t dispcnt, bldcnt, bldalpha;
    int map;
    int on, eva, evb;
  } cases[] = {
      {"found", 0x0400, 0x4C, 0x060A, 57, 1, 10, 6},
      {"EVA bit 4", 0x0400, 0x4C, 0x0613, 57, 1, 16, 6},
      {"EVB bit 12", 0x0400, 0x4C, 0x1A0A, 57, 1, 10, 16},
      {"no magic_circle setting", 0x0400, 0x4C, 0x060A, 10, 0, 0, 0},
      {"BG2 off", 0x0800, 0x4C, 0x060A, 57, 0, 0, 0},
      {"mode 1", 0x0401, 0x4C, 0x060A, 57, 0, 0, 0},
      {"not first target", 0x0400, 0x48, 0x060A, 57, 0, 0, 0},
      {"brighten, not blend", 0x0400, 0x84, 0x060A, 57, 0, 0, 0},
      {"EVA 0", 0x0400, 0x4C, 0x0600, 57, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int eva = (k.bldalpha & 0x10) ? 16 : (k.bldalpha & 15);
    const int evb = (k.bldalpha & 0x1000) ? 16 : ((k.bldalpha >> 8) & 15);
    compose(32, 48, kOwn, eva, evb);
    set_blend(k.dispcnt, k.bldcnt, k.bldalpha);
    zan::g_frame_capture.map_id = k.map;
    run();
    ASSERT_EQ(c().circle_on, k.on);
    if (!k.on) continue;
    EXPECT_EQ(c().circle_eva, k.eva);
    EXPECT_EQ(c().circle_evb, k.evb);
  }
  // Other gates: 256-colour BG2, no video blocks, no warp view.
  compose(32, 48, kOwn, 10, 6);
  set_blend(0x0400, 0x4C, 0x060A);
  set16(fake_.regs, gba::kBg2cnt, kBg2cnt | 0x80);
  run();
  EXPECT_EQ(c().circle_on, 0);
  set16(fake_.regs, gba::kBg2cnt, kBg2cnt);
  zan::g_frame_capture.video_valid = 0;
  run();
  EXPECT_EQ(c().circle_on, 0);
  zan::g_frame_capture.video_valid = 1;
  zan::g_frame_capture.warp_hook_on = 0;
  run();
  EXPECT_EQ(c().circle_on, 0);
}

TEST_F(CircleScene, FifteenSampledPixelsAreTooFew) {
  draw_ellipse(128, 128, 80, 45);
  for (int count : {15, 16}) {
    compose(32, 48, kOwn, 10, 6);
    // Only `count` sampled (even) pixels keep BG2 in front.
    int kept = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        uint8_t& tag = fake_.tags[static_cast<size_t>(y) * 240 + x];
        if ((tag & 15) != 2) continue;
        if (x % 2 == 0 && y % 2 == 0 && kept < count)
          ++kept;
        else
          tag = 0x53;
      }
    run();
    EXPECT_EQ(c().circle_on, count >= 16 ? 1 : 0) << count;
  }
}

TEST_F(CircleScene, SaturatedChannelTakesTheLargestOwnValue) {
  draw_ellipse(128, 128, 80, 45);
  const int own[3] = {255, 120, 60};
  compose(32, 48, own, 16, 16);  // red always saturates at 255
  set_blend(0x0400, 0x4C, 0x1010);
  run();
  ASSERT_EQ(c().circle_on, 1);
  // Own red = (16 x 255 - 16 x U) / 16 = 255 - U: the largest over the
  // circle's sampled pixels has the smallest under red, 40.
  EXPECT_EQ(c().circle_rgb[0], 215);
  EXPECT_NEAR(c().circle_rgb[1], 120, 1.0);
}

// The log lines, in a fresh run (the switch is read once).
TEST_F(CircleScene, ChildLogsShapesItRejects) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  auto clear_map = [&] { std::memset(bus_->vram, 0, 0x8000); };
  draw_rect(0, 0, 149, 9);
  bus_->vram[(1 * 32 + 18) * 32 + 1 * 4 + 2] &= 0x0F;  // pixel (149, 9) off: 1499 left
  run();
  clear_map();
  draw_rect(0, 0, 119, 19);  // 119 wide
  run();
  clear_map();
  draw_rect(0, 0, 129, 89);  // taller than two thirds of its width
  run();
  clear_map();
  draw_ellipse(128, 128, 80, 45);
  compose(32, 48, kOwn, 10, 6);
  for (auto& tag : fake_.tags) tag = 0x53;  // BG2 nowhere in front
  run();
  EXPECT_EQ(c().circle_on, 0);
}

TEST(CircleLog, Lines) {
  const auto run = run_child("CircleScene.ChildLogsShapesItRejects", {{"ZAN_CIRCLE_LOG", "1"}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("circle: none (n 1499 box 0,0-149,9)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("circle: none (n 2400 box 0,0-119,19)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("circle: none (n 11700 box 0,0-129,89)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("seen 0 hits 0 at 32,48 "), std::string::npos) << run.output;
}

}  // namespace
