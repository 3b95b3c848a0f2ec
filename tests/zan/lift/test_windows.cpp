// Window table, torch, shutters, masks and the point queries of window
// light and haze, on hand-made rows, pictures and grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "windows_doubles.h"
#include "zan/capture/capture.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/sun_offsets.h"

using namespace zan;
using windows_test::g_doubles;

namespace {

const ScopedCalls<WindowCalls> g_window_doubles{window_calls(), windows_test::scripted_window_calls()};

// The switches of the window code are read once per process: a case that
// sets one runs in a fresh run of this program with the variable set, so it
// neither meets an earlier case's switch nor leaves its own to the next.
#define IN_CHILD_WITH(variable, text)                                                                   \
  if (!scene_test::in_child()) {                                                                       \
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();            \
    const scene_test::ChildRun run =                                                                   \
        scene_test::run_child(std::string(info->test_suite_name()) + "." + info->name(), {{variable, text}}); \
    EXPECT_EQ(run.status, 0) << run.output;                                                            \
    return;                                                                                            \
  }

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    g_doubles = {};
    g_own_light_pass = 0;
    g_no_torch_flicker = false;
    g_godray_shafts.clear();
    g_window_light = WindowLightState{};
    g_window_haze = 0.0f;
    g_card_window_mask = WindowMask{};
    g_model_light_grid = nullptr;
    g_pixel_layers = nullptr;
    g_frame_capture.layer_mask = 0;
    g_shutter_open = g_shutter_shown = g_shutter_spread = 1.0f;
    g_shutter_lightning = 0.0f;
  }
};

// ---- Map window table and getters ---------------------------------------

TEST_F(Windows, LitWindowsAndRowsOfThePass) {
  struct Case {
    int map;
    bool has, lit;
  } cases[] = {{71, true, true}, {75, true, false}, {65, true, true}, {62, true, true}, {5, false, false}};
  for (const Case& c : cases) {
    g_doubles.map = c.map;
    for (const float spread : {1.0f, 0.55f}) {
      g_shutter_spread = spread;  // map 71 is lit whatever its shutters show
      EXPECT_EQ(map_has_windows(), c.has) << c.map;
      EXPECT_EQ(map_has_lit_windows(), c.lit) << c.map;
    }
  }
  for (const int map : {59, 61}) {
    g_own_light_pass = 0;
    std::vector<WindowRow> rows = window_rows_for_map(map);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FLOAT_EQ(rows[0].strength, 1.5f);
    EXPECT_EQ(rows[0].own_elevation, 0.0f);
    g_own_light_pass = 1;
    rows = window_rows_for_map(map);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FLOAT_EQ(rows[0].own_elevation, 30.0f);
    EXPECT_FLOAT_EQ(rows[0].own_strength, 0.4f);
  }
  EXPECT_EQ(map_windows().size(), 31u);
}

TEST_F(Windows, EnvironmentRowsAppendWhenTheyHaveNineFields) {
  IN_CHILD_WITH("ZAN_MAP_WINDOWS", "90,32,100,120,40,80,1,0,1;91,1,2;92,5,6,7,8,9,0,0.5,2,3;");
  const std::vector<WindowRow>& list = map_windows();
  ASSERT_EQ(list.size(), 33u);
  const WindowRow& r = list[31];
  EXPECT_EQ(r.map, 90);
  EXPECT_EQ(r.plane, 32.0f);
  EXPECT_EQ(r.u0, 100.0f);
  EXPECT_EQ(r.u1, 120.0f);
  EXPECT_EQ(r.y0, 40.0f);
  EXPECT_EQ(r.y1, 80.0f);
  EXPECT_EQ(r.x_wall, 1);
  EXPECT_EQ(r.beam, 0.0f);
  EXPECT_EQ(r.strength, 1.0f);
  EXPECT_EQ(r.panes_across, 0);
  EXPECT_EQ(r.panes_down, 0);
  EXPECT_EQ(r.own_strength, 1.0f);
  EXPECT_EQ(r.pool_soft, 0.0f);
  EXPECT_EQ(r.pool_peak, 0.0f);
  // The three-number entry for 91 is dropped; the ten-number entry for 92 kept.
  EXPECT_EQ(list[32].map, 92);
  EXPECT_EQ(list[32].x_wall, 0);
  EXPECT_EQ(list[32].panes_across, 3);
  EXPECT_EQ(list[32].own_strength, 1.0f);
  g_doubles.map = 91;
  EXPECT_FALSE(map_has_windows());
}

TEST_F(Windows, GodraysStrengthFollowsMapAndSun) {
  g_doubles.map = 82;
  EXPECT_FLOAT_EQ(godrays_strength(), 1.6f);
  g_doubles.map = 71;
  EXPECT_FLOAT_EQ(godrays_strength(), 1.0f);
  g_doubles.sun_degrees = 0.0f;
  EXPECT_EQ(godrays_strength(), 0.0f);
}

TEST_F(Windows, NegativeGodraysSwitchGivesNothing) {
  IN_CHILD_WITH("ZAN_GODRAYS", "-1");
  for (const int map : {82, 71, 5}) {
    g_doubles.map = map;
    EXPECT_EQ(godrays_strength(), 0.0f);
  }
}

TEST_F(Windows, Colours) {
  const float* c = window_light_colour(1);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.78f);
  EXPECT_FLOAT_EQ(c[2], 0.48f);
  c = window_light_colour(71);
  EXPECT_FLOAT_EQ(c[0], 0.8f);
  EXPECT_FLOAT_EQ(c[1], 0.88f);
  EXPECT_FLOAT_EQ(c[2], 1.0f);
  EXPECT_FLOAT_EQ(window_haze_of_map(82), 0.12f);
  EXPECT_FLOAT_EQ(window_haze_of_map(1), 0.05f);
}

TEST_F(Windows, ShadowsOnInOrder) {
  struct Case {
    int map;
    bool indoor, unit_shadows;
    float sun;
    bool setting, expected;
  } cases[] = {
      {71, false, true, 60, false, false},  // outdoors
      {71, true, false, 60, false, false},  // no unit shadows
      {71, true, true, 0, false, false},    // no godrays
      {71, true, true, 60, false, true},    // lit windows
      {67, true, true, 60, false, true},    // the torch by an unlit window
      {75, true, true, 60, false, false},   // windows that give no light
      {75, true, true, 60, true, true},     // ... unless the map setting asks
      {5, true, true, 60, true, false},     // no windows at all
  };
  for (const Case& c : cases) {
    g_doubles.map = c.map;
    g_doubles.indoor = c.indoor;
    g_doubles.unit_shadows = c.unit_shadows;
    g_doubles.sun_degrees = c.sun;
    g_doubles.window_unit_shadows = c.setting;
    EXPECT_EQ(window_shadows_on(), c.expected) << c.map << " indoor " << c.indoor << " sun " << c.sun;
  }
}

TEST_F(Windows, NoWindowShadowsSwitch) {
  IN_CHILD_WITH("ZAN_NO_WINDOW_SHADOWS", "");
  g_doubles = {71, true, 60, true, true, false};
  EXPECT_FALSE(window_shadows_on());
}

TEST_F(Windows, RoomsLitAndDarkMaps) {
  g_doubles.map = 75;
  g_doubles.sun_degrees = 0.0f;
  EXPECT_TRUE(window_rooms_lit());
  g_doubles.sun_degrees = 60.0f;
  EXPECT_FALSE(window_rooms_lit());
  g_doubles.indoor = true;
  EXPECT_FALSE(dark_map_windows());
  g_doubles.dark_map = true;
  EXPECT_TRUE(dark_map_windows());
  g_doubles.map = 5;
  EXPECT_FALSE(dark_map_windows());
}

// ---- Torch --------------------------------------------------------------

void flicker_at(uint32_t serial, const WindowTorch* torch, float* o) {
  g_frame_serial_counter = serial;
  window_torch_flicker(torch, &o[0], &o[1], &o[2]);
}

TEST_F(Windows, TorchOverrideHoldsForItsPeriod) {
  IN_CHILD_WITH("ZAN_WINDOW_TORCH", "3,2,0.5,4");
  g_doubles.map = 5;  // a map without windows still gets the torch
  const WindowTorch* torch = window_torch();
  ASSERT_NE(torch, nullptr);
  EXPECT_EQ(torch->map, 5);
  EXPECT_EQ(torch->turn_amp, 3.0f);
  EXPECT_EQ(torch->elevation_amp, 2.0f);
  EXPECT_EQ(torch->light_amp, 0.5f);
  EXPECT_EQ(torch->period, 4);
  float o[3], p[3];
  for (const uint32_t serial : {8u, 9u, 10u, 11u, 100u}) {
    flicker_at(serial, torch, o);
    const float b = static_cast<float>(serial - serial % 4);
    EXPECT_NEAR(o[0], 0.6f * std::sin(0.047f * b) + 0.4f * std::sin(0.131f * b + 1.3f), 1e-5) << serial;
    EXPECT_NEAR(o[1], 0.6f * std::sin(0.061f * b + 2.1f) + 0.4f * std::sin(0.173f * b + 0.4f), 1e-5) << serial;
    EXPECT_NEAR(o[2], 0.625f * std::sin(0.9f * b) + 0.375f * std::sin(2.3f * b + 0.6f), 1e-5) << serial;
  }
  flicker_at(11, torch, o);
  flicker_at(12, torch, p);
  EXPECT_NE(o[2], p[2]);
  g_no_torch_flicker = true;
  flicker_at(12, torch, o);
  EXPECT_EQ(o[0], 0.0f);
  EXPECT_EQ(o[1], 0.0f);
  EXPECT_EQ(o[2], 0.0f);
}

TEST_F(Windows, ShortTorchOverrideFallsBackToTheBuiltInTorch) {
  IN_CHILD_WITH("ZAN_WINDOW_TORCH", "3,2,0.5");
  g_doubles.map = 5;
  EXPECT_EQ(window_torch(), nullptr);
  g_doubles.map = 67;
  const WindowTorch* torch = window_torch();
  ASSERT_NE(torch, nullptr);
  EXPECT_FLOAT_EQ(torch->light_amp, 0.08f);
  EXPECT_EQ(torch->period, 1);
}

// ---- Shutters -----------------------------------------------------------

// The picture: 120 x 64; with screen offsets (0, 20) the shutter box spans
// columns 54..84 and rows 10..48.
constexpr int kW = 120, kH = 64, kC0 = 54, kC1 = 84, kR0 = 10, kR1 = 48;
constexpr uint32_t kPrime = 16777619u;

uint32_t fnv(uint32_t h, uint8_t b) { return (h ^ b) * kPrime; }

uint32_t box_hash(const std::vector<uint8_t>& rgb) {
  uint32_t h = 0x811C9DC5u;
  for (int r = kR0; r <= kR1; ++r)
    for (int c = kC0; c <= kC1; ++c)
      for (int k = 0; k < 3; ++k) h = fnv(h, rgb[3 * (r * kW + c) + k]);
  return h;
}

// Solves the box's last five bytes so that the box hashes to `target`: two
// steps back from the target (each step is invertible) meet three forward.
void make_hash(std::vector<uint8_t>& rgb, uint32_t target) {
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) inverse *= 2 - kPrime * inverse;  // Newton steps mod 2^32
  const size_t last = 3 * (kR1 * kW + kC1);
  uint32_t h = 0x811C9DC5u;
  for (int r = kR0; r <= kR1; ++r)
    for (int c = kC0; c <= kC1; ++c)
      for (int k = 0; k < 3; ++k) {
        const size_t i = 3 * (r * kW + c) + k;
        if (i + 5 >= last + 3) continue;
        h = fnv(h, rgb[i]);
      }
  std::vector<std::pair<uint32_t, uint16_t>> back;
  for (int b5 = 0; b5 < 256; ++b5)
    for (int b4 = 0; b4 < 256; ++b4)
      back.emplace_back(((target * inverse) ^ b5) * inverse ^ static_cast<uint32_t>(b4), b4 << 8 | b5);
  std::sort(back.begin(), back.end());
  for (uint32_t f = 0; f < (1u << 24); ++f) {
    const uint32_t s = fnv(fnv(fnv(h, f >> 16 & 255), f >> 8 & 255), f & 255);
    auto it = std::lower_bound(back.begin(), back.end(), std::make_pair(s, uint16_t{0}));
    if (it != back.end() && it->first == s) {
      rgb[last - 2] = f >> 16 & 255;
      rgb[last - 1] = f >> 8 & 255;
      rgb[last] = f & 255;
      rgb[last + 1] = it->second >> 8;
      rgb[last + 2] = it->second & 255;
      return;
    }
  }
  FAIL() << "no solution";
}

std::vector<uint8_t> picture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(3 * kW * kH);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return rgb;
}

void frame(const std::vector<uint8_t>& rgb, const uint8_t* codes = nullptr) {
  shutter_state(rgb.data(), codes, kW, kH, 0, 20, 0, 0);
}

TEST_F(Windows, ShuttersRecogniseEaseAndSpread) {
  g_doubles.map = 71;
  struct Want {
    uint32_t hash;
    float open, spread;
  } pictures[] = {{0xFA696628u, 0.25f, 0.55f}, {0xE74E04DCu, 0.35f, 0.6f}, {0x9833CEA3u, 0.6f, 0.75f},
                  {0xE16EC4C6u, 1.0f, 1.0f}};
  std::vector<std::vector<uint8_t>> made;
  for (const Want& w : pictures) {
    made.push_back(picture(40, 50, 60));
    make_hash(made.back(), w.hash);
    ASSERT_EQ(box_hash(made.back()), w.hash);
  }
  // 1 toward 0.25: eased by 0.6 a frame, snapped once within 0.005.
  const float shown[] = {0.55f, 0.37f, 0.298f, 0.2692f, 0.25768f, 0.25f};
  for (const float s : shown) {
    frame(made[0]);
    EXPECT_EQ(g_shutter_open, 0.25f);
    EXPECT_NEAR(g_shutter_shown, s, 1e-5);
    EXPECT_FLOAT_EQ(g_shutter_spread, 0.55f);
  }
  EXPECT_EQ(g_shutter_shown, 0.25f);
  // An unknown picture keeps the openness.
  frame(picture(1, 2, 3));
  EXPECT_EQ(g_shutter_open, 0.25f);
  EXPECT_EQ(g_shutter_shown, 0.25f);
  // A box off the picture leaves all four values alone.
  g_shutter_lightning = 0.5f;
  shutter_state(made[3].data(), nullptr, kW, kH, -200, 20, 0, 0);
  EXPECT_EQ(g_shutter_open, 0.25f);
  EXPECT_EQ(g_shutter_shown, 0.25f);
  EXPECT_FLOAT_EQ(g_shutter_spread, 0.55f);
  EXPECT_EQ(g_shutter_lightning, 0.5f);
  for (size_t i = 1; i < 4; ++i) {
    frame(made[i]);
    EXPECT_EQ(g_shutter_open, pictures[i].open);
    EXPECT_FLOAT_EQ(g_shutter_spread, pictures[i].spread);
  }
  // Off map 71 everything is reset.
  frame(made[0]);
  g_doubles.map = 70;
  frame(made[0]);
  EXPECT_EQ(g_shutter_open, 1.0f);
  EXPECT_EQ(g_shutter_shown, 1.0f);
  EXPECT_EQ(g_shutter_spread, 1.0f);
  EXPECT_EQ(g_shutter_lightning, 0.0f);
  EXPECT_FLOAT_EQ(shutter_light_curve(g_shutter_shown), 0.5f);
}

TEST_F(Windows, LightningFromBrightBackgroundOnePixels) {
  g_doubles.map = 71;
  std::vector<uint8_t> rgb = picture(10, 10, 10);
  std::vector<uint8_t> codes(kW * kH, 0x01);
  // 101 bright pixels inside the box.
  for (int i = 0; i < 101; ++i) {
    const size_t p = 3 * ((kR0 + i / 20) * kW + kC0 + i % 20);
    rgb[p] = rgb[p + 1] = rgb[p + 2] = 160;
  }
  frame(rgb, codes.data());
  EXPECT_EQ(g_shutter_lightning, 1.0f);
  // 100 are not enough: halved each frame, 0 from the seventh on.
  const size_t p = 3 * (kR0 * kW + kC0);
  rgb[p] = rgb[p + 1] = rgb[p + 2] = 10;
  const float want[] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0f};
  for (const float w : want) {
    frame(rgb, codes.data());
    EXPECT_EQ(g_shutter_lightning, w);
  }
  // BG1 hidden under a background the renderer takes over is looked through.
  std::vector<uint8_t> bright = picture(200, 200, 200);
  std::vector<uint8_t> over(kW * kH, 0x13);  // BG3 on top of BG1
  frame(bright, over.data());
  EXPECT_EQ(g_shutter_lightning, 0.0f);
  g_frame_capture.layer_mask = 8;
  frame(bright, over.data());
  EXPECT_EQ(g_shutter_lightning, 1.0f);
  // Without codes there is never a flash.
  frame(bright);
  EXPECT_EQ(g_shutter_lightning, 0.5f);
}

TEST_F(Windows, ShutterLogLine) {
  IN_CHILD_WITH("ZAN_SHUTTER_LOG", "1");
  g_doubles.map = 71;
  g_frame_capture.serial = 7;
  const std::vector<uint8_t> rgb = picture(10, 20, 30);
  const std::vector<uint8_t> codes(kW * kH, 0x01);
  char want[200];
  std::snprintf(want, sizeof want,
                "shutter: serial 7 hash %08x unknown open 1.00 shown 1.00 spread 1.00 mean 20.0 bg1 1209 bright 0 "
                "lightning 0.00\n",
                box_hash(rgb));
  ::testing::internal::CaptureStderr();
  frame(rgb, codes.data());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), want);
}

TEST_F(Windows, LightCurveBreakpoints) {
  struct Case {
    float x, y;
  } cases[] = {{0, 0},       {0.25f, 0.2f},      {0.26f, 0.208f}, {0.35f, 0.28f}, {0.36f, 0.284f},
               {0.6f, 0.38f}, {0.61f, 0.383f},   {1.0f, 0.5f},    {1.5f, 0.5f},   {0.1f, 0.08f}};
  for (const Case& c : cases) EXPECT_NEAR(shutter_light_curve(c.x), c.y, 1e-6) << c.x;
}

// ---- Masks --------------------------------------------------------------

TEST_F(Windows, Map77Mask) {
  const WindowMask& m = window_mask_for_map(77);
  EXPECT_EQ(m.map, 77);
  EXPECT_FLOAT_EQ(m.plane, 1.75f);
  ASSERT_EQ(m.width, 36);
  ASSERT_EQ(m.height, 28);
  EXPECT_EQ(m.origin_u, 74);
  EXPECT_EQ(m.origin_y, 64);
  for (int y = 64; y < 92; ++y)
    for (int z = 74; z < 110; ++z) {
      const bool band = (y >= 67 && y <= 72) || (y >= 83 && y <= 88);
      const bool want = band && z >= 76 && z <= 105;
      EXPECT_EQ(m.cells[(y - 64) * 36 + (z - 74)], want ? 1 : 0) << z << "," << y;
    }
  uint32_t h = 0x811C9DC5u;
  for (const uint8_t b : m.cells) h = (h ^ b) * kPrime;
  EXPECT_EQ(m.hash, (h ^ (77u * 131u)) * kPrime);
}

TEST_F(Windows, Map78MaskKeptAndEmptyMask) {
  const WindowMask& m = window_mask_for_map(78);
  ASSERT_EQ(m.width, 30);
  ASSERT_EQ(m.height, 53);
  EXPECT_EQ(m.origin_u, 112);
  EXPECT_EQ(m.origin_y, 35);
  auto at = [&](int z, int y) { return m.cells[(y - 35) * 30 + (z - 112)]; };
  EXPECT_EQ(at(114, 37), 1);   // lower band
  EXPECT_EQ(at(138, 46), 1);
  EXPECT_EQ(at(118, 50), 0);   // left gap 47.5..54
  EXPECT_EQ(at(118, 54), 1);
  EXPECT_EQ(at(130, 58), 0);   // right gap 47.5..62
  EXPECT_EQ(at(130, 62), 1);
  EXPECT_EQ(at(130, 84), 1);
  EXPECT_EQ(at(130, 85), 0);   // above the top
  EXPECT_EQ(at(113, 60), 0);   // beside the window
  EXPECT_EQ(&window_mask_for_map(78), &m);
  const WindowMask& none = window_mask_for_map(5);
  EXPECT_TRUE(none.cells.empty());
  EXPECT_EQ(&window_mask_for_map(5), &none);
  EXPECT_EQ(&window_mask_for_map(78), &m);
}

TEST_F(Windows, CardMaskWins) {
  g_card_window_mask.map = 77;
  EXPECT_EQ(window_mask_for_map(77).width, 36);  // no cells: the table mask
  g_card_window_mask.width = 2;
  g_card_window_mask.height = 1;
  g_card_window_mask.cells = {1, 0};
  EXPECT_EQ(&window_mask_for_map(77), &g_card_window_mask);
  EXPECT_EQ(window_mask_for_map(78).width, 30);
}

// ---- Queries ------------------------------------------------------------

int32_t flat_ground(const void*, int, int) { return 0; }

// Cell (2, 3) stands 3 steps (48 units) high, everything else at 0.
int32_t one_block(const void*, int cx, int cz) { return cx == 2 && cz == 3 ? 3 : 0; }

WindowRow row_of(int map, float plane, float u0, float u1, float y0, float y1, bool x_wall, float beam = 0,
                 float strength = 1, int across = 0, int down = 0) {
  WindowRow r{};
  r.map = map;
  r.plane = plane;
  r.u0 = u0;
  r.u1 = u1;
  r.y0 = y0;
  r.y1 = y1;
  r.x_wall = x_wall;
  r.beam = beam;
  r.strength = strength;
  r.panes_across = across;
  r.panes_down = down;
  r.own_strength = 1;
  return r;
}

float smooth(float s) {
  s = std::clamp(s, 0.0f, 1.0f);
  return s * s * (3 - 2 * s);
}

TEST_F(Windows, NoLightWithinOneUnitOfTheWall) {
  CellHeights cells;
  cells.compute = flat_ground;
  const std::vector<WindowRow> rows = {row_of(5, 32, 0, 40, 0, 60, true, 0, 1, 2, 2)};
  EXPECT_EQ(window_light_at(rows, 31.0f, 20.0f, 12.0f, 1.0f, 0.0f, 0.0f, cells), 0.0f);
  EXPECT_GT(window_light_at(rows, 20.0f, 20.0f, 12.0f, 1.0f, 0.0f, 0.0f, cells), 0.0f);
}

TEST_F(Windows, ArchedTopCornerIsOutside) {
  const WindowRow arch = row_of(5, 32, 0, 20, 0, 40, true);
  EXPECT_LT(window_bar_distance(arch, 1.0f, 39.0f), 0.0f);
  EXPECT_NEAR(window_bar_distance(arch, 1.0f, 39.0f), 10.0f - std::hypot(9.0f, 9.0f), 1e-4);
  EXPECT_FLOAT_EQ(window_bar_distance(arch, 10.0f, 20.0f), 10.0f);
  EXPECT_EQ(window_opening_light(arch, 0.5f, 39.5f, 2.0f), 0.0f);
  // Glazing bars: a point on the middle bar of two panes across is outside.
  const WindowRow panes = row_of(5, 32, 0, 20, 0, 40, true, 0, 1, 2, 1);
  EXPECT_FLOAT_EQ(window_bar_distance(panes, 10.0f, 20.0f), -1.5f);
  EXPECT_FLOAT_EQ(window_bar_distance(panes, 5.0f, 20.0f), 3.5f);
}

TEST_F(Windows, Map75PoolSoftEdgeAndPeak) {
  CellHeights cells;
  cells.compute = flat_ground;
  g_own_light_pass = 0;
  const std::vector<WindowRow> rows = {window_rows_for_map(75)[0]};
  // Straight along +x onto the first window (plane 99, z 206..236, y 240..360).
  const float centre = window_light_at(rows, 0.0f, 300.0f, 221.0f, 1.0f, 0.0f, 0.0f, cells);
  EXPECT_NEAR(centre, 0.5f * smooth(0.5f + 15.0f / 70.0f), 1e-5);
  // The pool fades over 70 units: 35 beyond the edge is dark, 34 is not.
  EXPECT_EQ(window_light_at(rows, 0.0f, 300.0f, 271.0f, 1.0f, 0.0f, 0.0f, cells), 0.0f);
  EXPECT_NEAR(window_light_at(rows, 0.0f, 300.0f, 270.0f, 1.0f, 0.0f, 0.0f, cells), 0.5f * smooth(1.0f / 70.0f),
              1e-5);
}

TEST_F(Windows, PoolPeakSwitch) {
  IN_CHILD_WITH("ZAN_WIN_POOL_PEAK", "1");
  CellHeights cells;
  cells.compute = flat_ground;
  const std::vector<WindowRow> rows = window_rows_for_map(75);
  EXPECT_NEAR(window_light_at(rows, 0.0f, 300.0f, 221.0f, 1.0f, 0.0f, 0.0f, cells), smooth(0.5f + 15.0f / 70.0f),
              1e-5);
}

TEST_F(Windows, BeamTargetsSeen) {
  // A beam through a z wall, looked at from z = 200 straight toward it.
  const std::vector<WindowRow> rows = {row_of(62, 32, 51, 90, 33, 70, false, 0.6f, 1)};
  CellHeights cells;
  cells.compute = one_block;
  // The five targets of (70, 47): the three at heights 47 and 42 pass the
  // 48-unit cell (z 96..127) below 47.5, the two at 52 above it.
  EXPECT_NEAR(window_light_at(rows, 70.0f, 47.0f, 200.0f, 0.0f, -1.0f, 0.0f, cells), 0.4f, 1e-6);
  EXPECT_EQ(window_light_at(rows, 70.0f, 40.0f, 200.0f, 0.0f, -1.0f, 0.0f, cells), 0.0f);
  CellHeights open;
  open.compute = flat_ground;
  EXPECT_NEAR(window_light_at(rows, 70.0f, 47.0f, 200.0f, 0.0f, -1.0f, 0.0f, open), 1.0f, 1e-6);
  // The heights the queries computed are stored in the table.
  EXPECT_EQ(cells.table[(3 + 32) * 96 + (2 + 32)], 3);
}

// Uneven ground for the ground-limit cases: terraces, pits and cells the
// sampler leaves at -1, in 16-unit steps.
int32_t rough_ground(const void*, int cx, int cz) {
  if (cx < 0 || cz < 0 || cx > 31 || cz > 31) return -1;
  return (cx * 7 + cz * 13) % 5 + (cz < 4 ? 2 : 0) - (cx == 5 ? 3 : 0);
}

TEST_F(Windows, GroundLimitsAnswerAsTheHeightsDo) {
  // A beam through a z wall and one through an x wall over uneven ground:
  // with the table of limits made (the ray marches then read it and pass
  // over stretches that clear it) every answer is the one the heights give,
  // bit for bit, for points in front of, beside, above and below the
  // openings and for several lights.
  const std::vector<WindowRow> rows = {row_of(5, 288, 400, 440, 72, 104, false, 0.6f, 1, 2, 2),
                                       row_of(5, 352, 136, 168, 72, 104, true, 0.6f, 1, 2, 2)};
  CellHeights plain;
  plain.compute = rough_ground;
  CellHeights fast;
  fast.compute = rough_ground;
  window_ground_limits(fast);
  ASSERT_TRUE(fast.limits_ready);
  const float lights[3][3] = {{-0.62f, -0.78f, 1.0f}, {-0.9f, -0.3f, 0.5f}, {-0.2f, -1.0f, 1.6f}};
  int partly = 0, lit = 0, dark = 0;
  for (const auto& light : lights)
    for (float z = 250.0f; z <= 700.0f; z += 23.0f)
      for (float x = 100.0f; x <= 700.0f; x += 17.0f)
        for (float y : {0.0f, 33.0f, 70.0f, 120.0f}) {
          const float a = window_light_at(rows, x, y, z, light[0], light[1], light[2], plain);
          const float b = window_light_at(rows, x, y, z, light[0], light[1], light[2], fast);
          ASSERT_EQ(a, b) << "at " << x << ", " << y << ", " << z;
          lit += a > 0.0f;
          dark += a == 0.0f;
          partly += a > 0.0f && a < 0.99f;
        }
  // The points meet lit, unlit and partly seen answers alike.
  EXPECT_GT(lit, 100);
  EXPECT_GT(dark, 100);
  EXPECT_GT(partly, 50);
  // A model grid that came after the table: the queries go back to the heights.
  ModelLightGrid grid;
  grid.heights.assign(96 * 96, -1);
  grid.heights[(12 + 32) * 96 + (13 + 32)] = 7;
  g_model_light_grid = &grid;
  plain.model_first = fast.model_first = 1;
  for (float x = 300.0f; x <= 600.0f; x += 7.0f) {
    const float a = window_light_at(rows, x, 33.0f, 420.0f, -0.62f, -0.78f, 1.0f, plain);
    EXPECT_EQ(a, window_light_at(rows, x, 33.0f, 420.0f, -0.62f, -0.78f, 1.0f, fast)) << x;
  }
  g_model_light_grid = nullptr;
}

// The ray march's cell lookup that keeps the last cell answers as the
// direct lookup does at every point: over walks along rays of many
// directions and step sizes (points crossing cell edges and the table's
// edges, both ways), jumps between far points, and the points on and next
// to the edges, including tiny negative coordinates, -0, infinities and NaN.
TEST_F(Windows, RayCellLimitAnswersAsTheDirectLookup) {
  std::vector<float> limits(96 * 96);
  for (size_t i = 0; i < limits.size(); ++i) limits[i] = 16.0f * static_cast<float>(static_cast<int>(i % 37) - 16);
  auto direct = [&](float x, float z) {
    const float fx = x / 32.0f, fz = z / 32.0f;
    if (!(fx >= -32.0f && fx < 64.0f && fz >= -32.0f && fz < 64.0f)) return -std::numeric_limits<float>::infinity();
    return limits[static_cast<size_t>(floor_small(fz) + 32) * 96 + static_cast<size_t>(floor_small(fx) + 32)];
  };
  long checked = 0, moves = 0;
  uint32_t seed = 12345;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<float>(seed & 0xFFFFFF) / 16777216.0f;
  };
  for (int ray = 0; ray < 3000; ++ray) {
    RayCellLimit cell(limits.data());
    const float x0 = -1300.0f + 3600.0f * next(), z0 = -1300.0f + 3600.0f * next();
    const float dx = 2.0f * next() - 1.0f, dz = 2.0f * next() - 1.0f, h = 0.05f + 6.0f * next();
    float t = h / 2.0f + 1.0f, last_x = x0, last_z = z0;
    for (int step = 0; step < 400; ++step, t += h) {
      const float x = x0 - t * dx, z = z0 - t * dz;
      ASSERT_EQ(cell.at(x, z), direct(x, z)) << x << ", " << z;
      moves += std::floor(x / 32.0f) != std::floor(last_x / 32.0f) || std::floor(z / 32.0f) != std::floor(last_z / 32.0f);
      last_x = x;
      last_z = z;
      ++checked;
    }
  }
  const float edges[] = {-1024.0f, std::nextafter(-1024.0f, -2000.0f), 2048.0f, std::nextafter(2048.0f, 0.0f), -32.0f,
                         std::nextafter(-32.0f, 0.0f), 0.0f, -0.0f, -1e-40f, -1e-30f, 1e-40f, -0x1p-100f, 31.999998f,
                         32.0f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                         std::nanf(""), 640.0f, -640.5f};
  RayCellLimit cell(limits.data());
  // From inside cell -1 to the least negative float, which divides to -0.
  const float tiny = -std::numeric_limits<float>::denorm_min();
  for (const float x : {-16.0f, tiny, -16.0f, -1e-44f, -16.0f, 5.0f, tiny}) {
    ASSERT_EQ(cell.at(x, 100.0f), direct(x, 100.0f)) << x;
    ASSERT_EQ(cell.at(100.0f, x), direct(100.0f, x)) << x;
  }
  EXPECT_NE(direct(tiny, 100.0f), direct(-16.0f, 100.0f));
  // The window queries' walks answer -256 (height -16) outside the table.
  RayCellLimit low(limits.data(), -256.0f);
  for (int round = 0; round < 3; ++round)
    for (const float x : edges)
      for (const float z : edges) {
        const float want = direct(x, z), got = cell.at(x, z);
        ASSERT_TRUE(got == want || (std::isinf(got) && std::isinf(want))) << x << ", " << z;
        ASSERT_EQ(low.at(x, z), std::isinf(want) ? -256.0f : want) << x << ", " << z;
        ++checked;
      }
  EXPECT_GT(moves, 20000);
  EXPECT_GT(checked, 1000000);
}

TEST_F(Windows, BeamFadesWithDistanceAndGroundBlocks) {
  const std::vector<WindowRow> rows = {row_of(5, 1000, 0, 40, 0, 40, true, 0.3f, 0.1f, 1, 1)};
  CellHeights cells;
  cells.compute = flat_ground;
  EXPECT_NEAR(window_light_at(rows, 0.0f, 20.0f, 20.0f, 1.0f, 0.0f, 0.0f, cells), 0.1f * 2.5f * std::exp(-4.0f),
              1e-6);
  // Raised ground on the way drops the row.
  CellHeights raised;
  raised.compute = [](const void*, int cx, int) -> int32_t { return cx == 10 ? 2 : 0; };
  EXPECT_EQ(window_light_at(rows, 0.0f, 20.0f, 20.0f, 1.0f, 0.0f, 0.0f, raised), 0.0f);
}

TEST_F(Windows, HazeSwitchZeroEvenInShafts) {
  IN_CHILD_WITH("ZAN_GODRAYS_HAZE", "0");
  g_window_haze = 0.05f;
  g_godray_shafts.push_back({0, 0, 0, 1, 0, 0, 100, 10, 0.1f, 1, 200});
  EXPECT_EQ(window_haze_at(20.0f, 0.0f, 0.0f), 0.0f);
}

TEST_F(Windows, HazeIsTrilinearOverTheGrid) {
  WindowLightState& st = g_window_light;
  st.origin_x = 2;
  st.origin_z = 3;
  st.size_x = st.size_y = st.size_z = 4;
  st.haze.resize(64);
  // A linear field, so trilinear interpolation reproduces it exactly.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) st.haze[(k * 4 + j) * 4 + i] = 0.01f * (1 + i + 2 * j + 3 * k);
  g_window_haze = 0.05f;
  // Grid coordinates (1.3, 1.6, 0.7).
  const float s = 0.01f * (1 + 1.3f + 2 * 1.6f + 3 * 0.7f);
  EXPECT_NEAR(window_haze_at(14.2f, 7.4f, 15.8f), 1.0f - std::exp(-4.0f * s * 0.05f), 1e-6);
  // Half way past the last column (x 3.5): the corners beyond count 0.
  const float edge = 0.5f * 0.01f * (1 + 3 + 2 * 1.6f + 3 * 0.7f);
  EXPECT_NEAR(window_haze_at(23.0f, 7.4f, 15.8f), 1.0f - std::exp(-4.0f * edge * 0.05f), 1e-6);
  // Far outside the grid with no shafts: nothing.
  EXPECT_EQ(window_haze_at(1000.0f, 7.4f, 1000.0f), 0.0f);
  g_window_haze = 0.0f;
  EXPECT_EQ(window_haze_at(14.2f, 7.4f, 15.8f), 0.0f);
}

TEST_F(Windows, ShaftLightAndHaze) {
  // A shaft along +x from the origin; a point on its axis 20 units out.
  g_godray_shafts.push_back({0, 0, 0, 1, 0, 0, 100, 10, 0.1f, 1, 200});
  CellHeights cells;
  const std::vector<WindowRow> none;
  const float ramp = std::max(1.0f - 0.5f * 20.0f / 200.0f, 0.0f);
  EXPECT_NEAR(window_light_at(none, 20.0f, 0.0f, 0.0f, 1, 0, 0, cells), 0.3f * ramp, 1e-6);
  EXPECT_EQ(window_light_at(none, -5.0f, 0.0f, 0.0f, 1, 0, 0, cells), 0.0f);  // behind the origin
  // Seen along the view line the axis point lies on the shaft: 1 - 20 / 200.
  EXPECT_NEAR(shaft_haze_at(20.0f, 0.0f, 0.0f), 0.9f, 1e-5);
}

// The shafts' boxes only pass over points the shafts give nothing: the
// light (and the haze, which does not use them) with the boxes set equal,
// bit for bit, those worked out at every point, over shafts of several directions, widths and spreads, at points
// inside, beside and far beyond the boxes.
TEST_F(Windows, ShaftBoxesSkipOnlyPointsTheShaftsMiss) {
  const GodrayShaft shafts[] = {{10, 30, 5, 0.8f, -0.6f, 0, 120, 3, 0.05f, 0.3f, 90},
                                {-40, 60, 20, 0, -0.8f, 0.6f, 200, 6, 0.12f, 0.2f, 250},
                                {5, 10, -30, 0.577f, 0.577f, 0.577f, 80, 2, 0, 0.25f, 40},
                                {0, 50, 0, -0.6f, -0.48f, -0.64f, 300, 1.5f, 0.02f, 0.15f, 160},
                                {30, 5, 30, 1, 0, 0, 0, 4, 0.1f, 0.3f, 100}};
  std::vector<GodrayShaft> plain(std::begin(shafts), std::end(shafts)), boxed = plain;
  for (GodrayShaft& s : boxed) {
    zan::godray_shaft_box(s);
    EXPECT_EQ(s.boxed, 1.0f);
  }
  CellHeights cells;
  const std::vector<WindowRow> none;
  g_window_haze = 0.0f;
  int outside = 0, lit = 0, hazed = 0;
  for (float x = -420.0f; x <= 420.0f; x += 7.3f)
    for (float y = -150.0f; y <= 250.0f; y += 11.1f)
      for (float z = -420.0f; z <= 420.0f; z += 9.7f) {
        g_godray_shafts = plain;
        const float light = window_light_at(none, x, y, z, 1, 0, 0, cells), haze = shaft_haze_at(x, y, z);
        g_godray_shafts = boxed;
        ASSERT_EQ(window_light_at(none, x, y, z, 1, 0, 0, cells), light) << x << "," << y << "," << z;
        ASSERT_EQ(shaft_haze_at(x, y, z), haze) << x << "," << y << "," << z;
        bool in_any = false;
        for (const GodrayShaft& s : boxed)
          in_any = in_any || (x >= s.box[0] && x <= s.box[1] && y >= s.box[2] && y <= s.box[3] && z >= s.box[4] &&
                              z <= s.box[5]);
        outside += in_any ? 0 : 1;
        lit += light > 0.0f ? 1 : 0;
        hazed += haze > 0.0f ? 1 : 0;
      }
  EXPECT_GT(outside, 10000);
  EXPECT_GT(lit, 1000);
  EXPECT_GT(hazed, 1000);
  // A shaft whose fade is 0 keeps no box: its far points are worked out.
  GodrayShaft flat = shafts[0];
  flat.fade = 0.0f;
  zan::godray_shaft_box(flat);
  EXPECT_EQ(flat.boxed, 0.0f);
}

TEST_F(Windows, BoxScreenRect) {
  int c0, c1, r0, r1;
  box_screen_rect(-1000, -900, 0, 10, 0, 10, 480, 160, 0, 0, 0, 0, &c0, &c1, &r0, &r1);
  EXPECT_LT(c1, c0);
  // A box at the origin, offsets (100, 50): columns -5..5, rows -5..5 grown by 3.
  box_screen_rect(0, 10, 0, 10, 0, 10, 480, 160, 60, 30, 40, 20, &c0, &c1, &r0, &r1);
  EXPECT_EQ(c0, 92);
  EXPECT_EQ(c1, 108);
  EXPECT_EQ(r0, 42);
  EXPECT_EQ(r1, 58);
}

TEST_F(Windows, PoolPixelWritesCoveredPixels) {
  g_layer_covered = {1, 0, 1};
  g_layer_wx = {20, 20, 31};
  g_layer_wz = {12, 12, 12};
  g_layer_y = {20, 20, 20};
  g_layer_face = {0, 0, 1};
  const std::vector<WindowRow> rows = {row_of(5, 32, 0, 40, 0, 60, true, 0, 1, 2, 2)};
  CellHeights cells;
  cells.compute = flat_ground;
  const float dx = 1, dz = 0, slope = 0;
  std::vector<uint8_t> layer(3, 9);
  std::atomic<bool> any{false};
  const WindowPoolJob job{&rows, &dx, &dz, &slope, &cells, layer.data(), &any};
  for (size_t i = 0; i < 3; ++i) window_light_pixel(job, i);
  const float v = window_light_at(rows, 20, 20, 12, dx, dz, slope, cells);
  EXPECT_EQ(layer[0], static_cast<uint8_t>(std::lround(255 * v)));
  EXPECT_EQ(layer[1], 9);  // not covered
  EXPECT_EQ(layer[2], 9);  // 0.5 in front of the wall after the face shift: no light
  EXPECT_TRUE(any.load());
}

}  // namespace
