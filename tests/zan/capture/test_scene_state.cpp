// Capture-time scene state: window light from per-line window registers,
// indoor and its switches, the glow flame scan and the BG1 tiles.
#include <cstdlib>

#include "console/io_registers.h"
#include "runtime/env.h"
#include "weather_sunset_cases.h"
#include "zan/settings/map_painter.h"

namespace {

using scene_test::in_child;
using scene_test::run_child;

// Each test builds its state in a fixed order: panel_scene sets the capture's layer, colour and
// blend registers, then the per-line window spans and the window control are written, then run()
// captures and light() reads the result. A change meant to break something has to come last, just
// before run(), or the set-up may overwrite it.
class WindowLightTest : public scene_test::SceneFixture {
 public:
  // The spoilers of the precondition table change these.
  using SceneFixture::fake_;
  using SceneFixture::source_;

 protected:
  // Side panel on BG3 in mode 0, alpha blending with BG3 a first target.
  void panel_scene(uint16_t dispcnt, uint16_t bldalpha) {
    zan::FrameCapture& c = zan::g_frame_capture;
    c.warp_hook_on = 1;
    c.panel_layer = 3;
    c.panel_rgb[0] = 200;
    c.panel_rgb[1] = 100;
    c.panel_rgb[2] = 50;
    const uint16_t bldcnt = 0x08 | 0x40;
    // The registers are packed as DISPCNT in bits 0-15, BLDCNT in 16-31 and BLDALPHA in 32-47. The
    // casts are needed because a 16-bit value promotes to int, where a shift by 32 is undefined.
    c.display_regs = dispcnt | static_cast<uint64_t>(bldcnt) << 16 | static_cast<uint64_t>(bldalpha) << 32;
  }
  const zan::WindowLight& light() const { return zan::g_frame_capture.window_light; }
  void run() { zan::capture_window_light(zan::g_frame_capture, source_); }
  // The unlit state is not all zeros: eva rests at 16. A capture that gave up halfway under
  // BLDALPHA 0x0808 could leave eva at 8, which this check would catch.
  void expect_template() const {
    EXPECT_EQ(light().on, 0);
    EXPECT_EQ(light().eva, 16);
    EXPECT_EQ(light().has_centre, 0);
    EXPECT_EQ(light().windows[0].enabled, 0);
  }
};

constexpr uint16_t kDispcnt = 0x0800 | 0x2000;  // BG3, WIN0
constexpr uint16_t kWinin = 0x28;                // WIN0: BG3 with effects
constexpr uint16_t kWinout = 0x08;               // outside: BG3 without

// The roles are indexed WIN0, WIN1, outside. Inside WIN0 the panel has effects and outside it has
// none, so the two roles must come out different for the light to be on.
TEST_F(WindowLightTest, RoundWin0IsFittedToTheDrawnCircle) {
  panel_scene(kDispcnt, 0x0808);
  draw_round_window(0, 117.0, 83.0, 41.0);
  set_window_control(kWinin, kWinout, kDispcnt);
  run();
  const zan::WindowLight& w = light();
  ASSERT_EQ(w.on, 1);
  EXPECT_EQ(w.roles[0], 1);
  EXPECT_EQ(w.roles[1], 2);  // WIN1 off: the outside role
  EXPECT_EQ(w.roles[2], 2);
  EXPECT_EQ(w.windows[0].enabled, 1);
  EXPECT_EQ(w.windows[1].enabled, 0);
  ASSERT_EQ(w.windows[0].fitted, 1);
  EXPECT_NEAR(w.windows[0].centre_x, 117.0, 1.0);
  EXPECT_NEAR(w.windows[0].centre_y, 83.0, 1.0);
  EXPECT_NEAR(w.windows[0].radius, 41.0, 1.0);
  EXPECT_EQ(w.has_centre, 1);
  // These compare exactly, unlike the fitted values above: the light's centre must be the very
  // centre fitted for window 0.
  EXPECT_EQ(w.centre[0], w.windows[0].centre_x);
  EXPECT_EQ(w.centre[1], w.windows[0].centre_y);
  // The stored span of the middle line is the drawn one.
  EXPECT_EQ(w.windows[0].left[83], 76);
  EXPECT_EQ(w.windows[0].right[83], 158);
  EXPECT_EQ(w.windows[0].right[10], 0);
}

// The low byte of BLDALPHA is EVA and the high byte EVB. The expected colour is panel x EVA/16,
// divided by the share that EVB leaves, 1 - EVB/16. For 0x080C green is 100 x 12/16 / 0.5 = 150.
// At EVB 16 that share is zero, so there is no division and red is 200 x 8/16 = 100.
TEST_F(WindowLightTest, PanelColourScaledByTheBlendFactors) {
  struct Case {
    uint16_t bldalpha;
    uint8_t keep, evb_full;
    int32_t eva;
    uint8_t rgb[3];
  } cases[] = {
      {0x0808, 128, 0, 8, {200, 100, 50}},   // 200 x 8/16 / 0.5
      {0x1008, 255, 1, 8, {100, 50, 25}},    // EVB 16: nothing kept back
      {0x080C, 128, 0, 12, {255, 150, 75}},  // 300 clamps to 255
      {0x0810, 128, 0, 16, {255, 200, 100}}, // bit 4: EVA 16
  };
  for (const Case& k : cases) {
    panel_scene(kDispcnt, k.bldalpha);
    draw_round_window(0, 120.0, 80.0, 40.0);
    set_window_control(kWinin, kWinout, kDispcnt);
    run();
    ASSERT_EQ(light().on, 1);
    EXPECT_EQ(light().keep, k.keep) << std::hex << k.bldalpha;
    EXPECT_EQ(light().evb_full, k.evb_full);
    EXPECT_EQ(light().eva, k.eva);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(light().rgb[i], k.rgb[i]) << i;
  }
}

TEST_F(WindowLightTest, AWrappedSpanOrAMissingPreconditionGivesTheTemplate) {
  struct Case {
    const char* what;
    void (*spoil)(WindowLightTest&);
  } cases[] = {
      {"wrapped span on a line outside the window",
       [](WindowLightTest& t) { t.fake_.lines[2].win_hv = (t.fake_.lines[2].win_hv & ~0xFFFFull) | (100 << 8 | 50); }},
      {"no warp or flat view", [](WindowLightTest&) { zan::g_frame_capture.warp_hook_on = 0; }},
      {"panel on BG1", [](WindowLightTest&) { zan::g_frame_capture.panel_layer = 1; }},
      {"line records incomplete", [](WindowLightTest& t) { t.source_.line_records_complete = false; }},
      {"mode 1", [](WindowLightTest&) { zan::g_frame_capture.display_regs |= 1; }},
      {"OBJ window on", [](WindowLightTest&) { zan::g_frame_capture.display_regs |= 0x8000; }},
      {"not a first target", [](WindowLightTest&) { zan::g_frame_capture.display_regs &= ~(0x08ull << 16); }},
      {"one line's WININ differs", [](WindowLightTest& t) { t.fake_.lines[40].win_ctrl ^= 1; }},
      {"all roles alike and shown",
       [](WindowLightTest& t) {
         // The low half holds the control inside the windows and the upper half the control
         // outside. With both at 0x08 the panel is shown without effects everywhere, so no edge of
         // light is left.
         for (auto& line : t.fake_.lines) line.win_ctrl = 0x08 | 0x08u << 16;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    panel_scene(kDispcnt, 0x0808);
    draw_round_window(0, 120.0, 80.0, 40.0);
    set_window_control(kWinin, kWinout, kDispcnt);
    // The spoiler runs after the set-up because panel_scene rewrites warp_hook_on, panel_layer and
    // display_regs.
    k.spoil(*this);
    run();
    expect_template();
  }
}

TEST_F(WindowLightTest, ASquareWindowHasSpansButNoCircle) {
  panel_scene(kDispcnt, 0x0808);
  for (auto& line : fake_.lines) line.win_hv = (40u << 8 | 140u) | static_cast<uint64_t>(30u << 8 | 90u) << 32;
  set_window_control(kWinin, kWinout, kDispcnt);
  run();
  ASSERT_EQ(light().on, 1);
  EXPECT_EQ(light().windows[0].fitted, 0);
  EXPECT_EQ(light().has_centre, 0);
  EXPECT_EQ(light().windows[0].left[30], 40);
  EXPECT_EQ(light().windows[0].right[89], 140);
  EXPECT_EQ(light().windows[0].right[90], 0);
}

// Indoor under the switches, each in a fresh run (they are read once).
using IndoorTest = scene_test::SceneFixture;

// The parent test passes the map and the expected answer through the environment. The live flag
// must agree with the captured value.
TEST_F(IndoorTest, ChildReadsIndoor) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  set_map(static_cast<int16_t>(std::atoi(env_text("SCENE_TEST_MAP"))));
  capture();
  EXPECT_EQ(zan::g_frame_capture.indoor, std::atoi(env_text("SCENE_TEST_INDOOR")));
  EXPECT_EQ(zan::g_live_indoor.load(), zan::g_frame_capture.indoor != 0);
}

// ZAN_INDOOR overrides the map both ways: it turns map 10 indoor and map 51 outdoor.
// ZAN_NIGHT_SHIP at 0 takes map 58 out of the indoor maps, and map -1 counts as outdoor.
TEST(IndoorSwitches, ForcedAndNightShip) {
  struct Case {
    const char* map;
    const char* indoor;
    const char* night_ship;
    const char* expect;
  } cases[] = {
      {"10", nullptr, nullptr, "0"}, {"51", nullptr, nullptr, "1"}, {"10", "1", nullptr, "1"},
      {"51", "0", nullptr, "0"},     {"58", nullptr, nullptr, "1"}, {"58", nullptr, "0", "0"},
      {"58", nullptr, "1", "1"},     {"-1", nullptr, nullptr, "0"},
  };
  for (const Case& k : cases) {
    const auto run = run_child("IndoorTest.ChildReadsIndoor", {{"SCENE_TEST_MAP", k.map},
                                                              {"SCENE_TEST_INDOOR", k.expect},
                                                              {"ZAN_INDOOR", k.indoor},
                                                              {"ZAN_NIGHT_SHIP", k.night_ship}});
    EXPECT_EQ(run.status, 0) << "map " << k.map << "\n" << run.output;
  }
}

using WeatherSkyTest = scene_test::WeatherSunset;

TEST_F(WeatherSkyTest, ChildAnySkyLetsASaturatedSkyCount) {
  if (!in_child()) GTEST_SKIP() << "runs in a child";
  set_map(10);
  // In the console's 15-bit colour this is full red with no green or blue.
  set_sky(0x001F);
  set_weather(true);
  capture();
  EXPECT_EQ(c().weather_on, 1);
}

TEST(WeatherSwitches, AnySky) {
  const auto run = run_child("WeatherSkyTest.ChildAnySkyLetsASaturatedSkyCount", {{"ZAN_WEATHER_ANY_SKY", ""}});
  EXPECT_EQ(run.status, 0) << run.output;
}

class GlowFlameTest : public scene_test::SceneFixture {
 protected:
  // `count` BG1 pixels of a pale blue flame in the end-of-frame picture.
  void draw_flame(int count, uint8_t tag) {
    // The pixels lie in one row from column 30, so a count above 210 would run into the next row.
    // Nothing is cleared first: a second call overwrites the same pixels, so 39 and then 40 leaves
    // 40, not 79.
    for (int i = 0; i < count; ++i) {
      const int at = 240 * 50 + 30 + i;
      fake_.tags[at] = tag;
      fake_.picture[at * 3] = 40;
      fake_.picture[at * 3 + 1] = 90;
      fake_.picture[at * 3 + 2] = 120;
    }
    fake_.regs[0] = 0x00;
    fake_.regs[1] = 0x02;  // BG1 shown
    source_.composed = true;
  }
};

TEST_F(GlowFlameTest, FortyFlamePixelsOnAGlowFlameMap) {
  set_map(57);
  draw_flame(39, 1);
  capture();
  EXPECT_EQ(zan::g_frame_capture.glow_flame_seen, 0);
  draw_flame(40, 1);
  capture();
  EXPECT_EQ(zan::g_frame_capture.glow_flame_seen, 1);
  set_map(10);  // no glow_flame setting
  capture();
  EXPECT_EQ(zan::g_frame_capture.glow_flame_seen, 0);
  // Back on the flame map, the same 40 pixels are retagged, so the front layer alone decides the
  // result.
  set_map(57);
  draw_flame(40, 2);  // BG2 in front
  capture();
  EXPECT_EQ(zan::g_frame_capture.glow_flame_seen, 0);
}

TEST_F(GlowFlameTest, TooRedIsNoFlame) {
  set_map(57);
  draw_flame(60, 1);
  // 10 x 90 = 900 is below 16 x 60 = 960, while the drawn red of 40 gives 640 and passes. Sixty
  // pixels are well over the threshold of 40, so only the colour can reject them.
  for (int i = 0; i < 60; ++i) fake_.picture[(240 * 50 + 30 + i) * 3] = 60;  // 10 G < 16 R
  capture();
  EXPECT_EQ(zan::g_frame_capture.glow_flame_seen, 0);
}

class Bg1TilesTest : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    painter_.frame();  // the map-cell source serves: cells can be copied
    ASSERT_TRUE(zan::map_source_active());
    // The i >> 8 term tells the character bases apart. i * 7 alone repeats every 256 bytes, so a
    // copy from the wrong base would still match.
    for (size_t i = 0; i < 0x18000; ++i) bus_->vram[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    source_.composed = true;
  }
  void set_bg1cnt(uint16_t v) { scene_test::set16(fake_.regs, gba::kBg1cnt, v); }
  map_painter::MapScene painter_;
};

// Bits 2-3 of BG1CNT choose the base in steps of 0x4000. A full block is 1024 tiles of 32 bytes,
// 0x8000, but from 0xC000 only 0x4000 bytes remain before the background area ends at 0x10000. Bit
// 7 selects 256 colours, for which no tiles are kept.
TEST_F(Bg1TilesTest, TileBlockFromTheCharacterBase) {
  set_map(102);  // bg1_props
  struct Case {
    uint16_t bg1cnt;
    size_t base, size;
  } cases[] = {{0x0000, 0x0000, 0x8000}, {0x0004, 0x4000, 0x8000}, {0x000C, 0xC000, 0x4000}, {0x0084, 0, 0}};
  for (const Case& k : cases) {
    set_bg1cnt(k.bg1cnt);
    capture();
    // This holds for the 256-colour case too, so its empty block does not come from missing map
    // cells.
    ASSERT_EQ(zan::g_frame_capture.map_cells_ok, 1);
    const auto& tiles = zan::g_frame_capture.bg1_tiles;
    ASSERT_EQ(tiles.size(), k.size) << std::hex << k.bg1cnt;
    if (k.size) {
      EXPECT_EQ(std::memcmp(tiles.data(), bus_->vram + k.base, k.size), 0);
    }
  }
  // BG1CNT 0 gave a full block on map 102, so here the map alone accounts for the empty result.
  set_map(10);  // no bg1_props
  set_bg1cnt(0);
  capture();
  EXPECT_TRUE(zan::g_frame_capture.bg1_tiles.empty());
}

}  // namespace
