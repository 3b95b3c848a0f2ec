// The window light grid with its shafts, the pool / haze / glow build, the
// "scene.windows" step with its cache and the own light, godrays on unit
// cards and the lift-window memo, on hand-made rows and floor frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "windows_doubles.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

using namespace zan;
using windows_test::g_doubles;

namespace {

// Rows of our own maps: 90 a beam in an x wall, 91 and 92 beams in z walls.
const bool kEnvironment = [] {
  setenv("ZAN_MAP_WINDOWS",
         "90,32,100,140,40,80,1,0.3,1;91,32,100,140,40,80,0,0.3,1;92,32,300,320,40,90,0,0.3,0.5", 1);
  setenv("ZAN_GODRAYS_TIME", "1", 1);
  return true;
}();

struct Light {
  float dx = 0.3f, dz = -0.95f;  // toward the light, normalised below
  float slope = 1.7320508f;      // 60 degrees
  float steady_dx = 0.3f, steady_dz = -0.95f;
  bool torch = false;
  int frame = 0;  // the torch's flicker moves the light with the frame
  bool throw_own = false;
};
Light g_light;

// The sun's slope and direction and the torch come from the script; the
// own-light build can be made to throw once it has run.
WindowCalls scripted_calls() {
  WindowCalls calls = windows_test::scripted_window_calls();
  calls.shadow_slope = [] {
    if (g_light.torch && !g_no_torch_flicker) return g_light.slope + 0.02f * static_cast<float>(g_light.frame % 3);
    return g_light.slope;
  };
  calls.shadow_direction = [](float* x, float* z) {
    *x = g_light.steady_dx;
    *z = g_light.steady_dz;
  };
  calls.window_torch = []() -> const WindowTorch* {
    static const WindowTorch torch{71, 0.0f, 0.0f, 0.1f, 1};
    return g_light.torch ? &torch : nullptr;
  };
  return calls;
}
const ScopedCalls<WindowCalls> g_window_doubles{window_calls(), scripted_calls()};
const ScopedCalls<WindowStepCalls> g_step_doubles{
    window_step_calls(),
    {.build_window_light = [](int w, int h, int a, int b, int c, int d, float dx, float dz, const CellHeights& cells) {
      build_window_light(w, h, a, b, c, d, dx, dz, cells);
      if (g_own_light_pass == 1 && g_light.throw_own) throw std::runtime_error("own light");
    }}};

}  // namespace

namespace {

constexpr int W = 160, H = 96, kOx = 40, kOy = 0;

int32_t floor_one(const void*, int, int) { return 1; }

// Every pixel shows the floor at height 16 (cell height 1), the view
// scrolled by (ox - kOx, oy - kOy).
void fill_floor(int ox = kOx, int oy = kOy) {
  const size_t n = static_cast<size_t>(W) * H;
  g_layer_covered.assign(n, 1);
  g_layer_y.assign(n, 16);
  g_layer_face.assign(n, 0);
  g_layer_wx.assign(n, 0);
  g_layer_wz.assign(n, 0);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const int sum = 4 * (r - oy) + 32, diff = 2 * (c - ox);
      g_layer_wx[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum + diff) / 2);
      g_layer_wz[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum - diff) / 2);
    }
}

uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

size_t count_nonzero(const std::vector<uint8_t>& v) {
  return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](uint8_t b) { return b != 0; }));
}

class WindowLight : public ::testing::Test {
 protected:
  void SetUp() override {
    g_doubles = {};
    g_light = Light{};
    const float n = std::hypot(g_light.dx, g_light.dz);
    g_light.dx /= n;
    g_light.dz /= n;
    g_light.steady_dx = g_light.dx;
    g_light.steady_dz = g_light.dz;
    g_own_light_pass = 0;
    g_window_light = WindowLightState{};
    g_window_light_units = WindowLightState{};
    g_godray_shafts.clear();
    g_card_window_mask = WindowMask{};
    g_model_light_grid = nullptr;
    g_shadows_on = true;
    g_shutter_spread = 1.0f;
    g_window_masks_on = 1;
    cells.compute = floor_one;
    std::fill(cells.table.begin(), cells.table.end(), CellHeights::kUnknown);
    fill_floor();
  }
  void build(int map) {
    g_doubles.map = map;
    build_window_light(W, H, 0, 0, kOx, kOy, g_light.dx, g_light.dz, cells);
  }
  CellHeights cells;
};

// ---- Grid and shafts ------------------------------------------------------

TEST_F(WindowLight, BeamShaftsOnlyInZWallsWithTheSameJitter) {
  g_doubles.map = 90;
  build_window_grid(window_rows_for_map(90), -0.8f, -0.6f, 1.0f, cells);
  EXPECT_TRUE(g_godray_shafts.empty());

  std::vector<WindowRow> rows = window_rows_for_map(91);
  rows.push_back(window_rows_for_map(92)[0]);
  g_doubles.map = 91;
  build_window_grid(rows, g_light.dx, g_light.dz, g_light.slope, cells);
  ASSERT_EQ(g_godray_shafts.size(), 18u);
  const float L = std::sqrt(g_light.dx * g_light.dx + g_light.slope * g_light.slope + g_light.dz * g_light.dz);
  const float a = std::atan(0.3f);
  for (int w = 0; w < 2; ++w) {
    const WindowRow& row = rows[static_cast<size_t>(w)];
    for (int n = 0; n < 9; ++n) {
      const GodrayShaft& s = g_godray_shafts[static_cast<size_t>(9 * w + n)];
      uint32_t x = 977u + static_cast<uint32_t>(n) * 0x9E3779B1u;
      const float r1 = static_cast<float>(xorshift(x) & 0xFFFF) / 65535.0f;
      const float r2 = static_cast<float>(xorshift(x) & 0xFFFF) / 65535.0f;
      const float r3 = static_cast<float>(xorshift(x) & 0xFFFF) / 65535.0f;
      const float f = (n + 0.5f) / 9.0f, yaw = (2 * f - 1) * a * 0.9f;
      const float X = -g_light.dx / L, Y = -g_light.slope / L, Z = -g_light.dz / L;
      float ex = X * std::cos(yaw) - Z * std::sin(yaw), ey = Y + 0.35f * a * (2 * r1 - 1),
            ez = X * std::sin(yaw) + Z * std::cos(yaw);
      const float norm = std::sqrt(ex * ex + ey * ey + ez * ez);
      EXPECT_NEAR(s.dx, ex / norm, 1e-5);
      EXPECT_NEAR(s.dy, ey / norm, 1e-5);
      EXPECT_NEAR(s.dz, ez / norm, 1e-5);
      EXPECT_FLOAT_EQ(s.z, row.plane + 1);
      EXPECT_NEAR(s.x, row.u0 + f * (row.u1 - row.u0), 1e-4);
      EXPECT_NEAR(s.y, row.y0 + (0.15f + 0.7f * r2) * (row.y1 - row.y0), 1e-4);
      EXPECT_NEAR(s.strength, (0.6f + 0.4f * r3) * row.strength, 1e-6);
      EXPECT_NEAR(s.width, (row.u1 - row.u0) * 0.5f / 9 + 0.5f, 1e-6);
      EXPECT_NEAR(s.spread, 0.03f * 0.3f + 0.03f, 1e-7);
      // Down to height 16 on a floor everywhere.
      const float T = std::min(-(s.y - 16) / s.dy, 400.0f);
      EXPECT_NEAR(s.fade, std::min(T, 250.0f), 1e-3);
      EXPECT_LE(s.length, T + 1e-3);
      EXPECT_GE(s.length, T - 2.01f);
    }
  }
}

// A rebuild clears only what the build before it wrote: over a sun that
// turns and climbs (the grid's size and origin change at every step, and
// one step lets no light in), each build of the kept state has the light
// and haze grids, bit for bit, of a build into an empty state, also after
// the state's grids were filled with something else from outside.
TEST_F(WindowLight, ARebuildEqualsABuildIntoAnEmptyState) {
  std::vector<WindowRow> rows = window_rows_for_map(91);
  rows.push_back(window_rows_for_map(92)[0]);
  rows.push_back(window_rows_for_map(90)[0]);
  g_doubles.map = 91;
  auto same_bits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
             return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
           });
  };
  int lit_steps = 0, resized = 0, last_x = -1;
  for (int step = 0; step < 12; ++step) {
    const float turn = (-70.0f + 13.0f * static_cast<float>(step)) * 3.14159265f / 180.0f;
    const float dx = step == 5 ? 0.6f : std::sin(turn), dz = step == 5 ? 0.8f : -std::cos(turn);
    const float slope = 0.6f + 0.15f * static_cast<float>(step % 5);
    if (step == 9) {
      // Grids filled from outside: the build may not trust what they hold.
      g_window_light.clear_outside_lit = 0;
      std::fill(g_window_light.light.begin(), g_window_light.light.end(), 3.0f);
      std::fill(g_window_light.haze.begin(), g_window_light.haze.end(), 5.0f);
    }
    build_window_grid(rows, dx, dz, slope, cells);
    const WindowLightState kept = g_window_light;
    g_window_light = WindowLightState{};
    build_window_grid(rows, dx, dz, slope, cells);
    EXPECT_TRUE(same_bits(kept.light, g_window_light.light)) << step;
    EXPECT_TRUE(same_bits(kept.haze, g_window_light.haze)) << step;
    EXPECT_EQ(kept.cells_lit, g_window_light.cells_lit) << step;
    lit_steps += kept.cells_lit > 0 ? 1 : 0;
    resized += kept.size_x != last_x ? 1 : 0;
    last_x = kept.size_x;
    g_window_light = kept;
  }
  EXPECT_GE(lit_steps, 9);
  EXPECT_GE(resized, 8);
}

TEST_F(WindowLight, ConeTipShaftsStartOnAThreeByThreePattern) {
  g_doubles.map = 91;
  g_doubles.cone_window_tip = true;
  const WindowRow row = window_rows_for_map(91)[0];
  build_window_grid({row}, g_light.dx, g_light.dz, g_light.slope, cells);
  ASSERT_EQ(g_godray_shafts.size(), 9u);
  for (int n = 0; n < 9; ++n) {
    const GodrayShaft& s = g_godray_shafts[static_cast<size_t>(n)];
    EXPECT_FLOAT_EQ(s.x, row.u0 + ((n % 3) + 0.5f) / 3 * (row.u1 - row.u0));
    EXPECT_FLOAT_EQ(s.y, row.y0 + ((n / 3) + 0.5f) / 3 * (row.y1 - row.y0));
    EXPECT_FLOAT_EQ(s.width, 0.5f * 40.0f / 3);
  }
}

TEST_F(WindowLight, LevelLightUsesTheSlopeFloor) {
  // A small, narrow beam, so that the far-reaching grid stays under the cap.
  g_doubles.map = 91;
  WindowRow row = window_rows_for_map(91)[0];
  row.u0 = 100;
  row.u1 = 110;
  row.y0 = 10;
  row.y1 = 20;
  row.beam = 0.01f;
  build_window_grid({row}, 0.0f, -1.0f, 0.0f, cells);
  const float s = 20 / 0.05f * 0.01f * 2.5f + 4;
  EXPECT_FLOAT_EQ(g_window_light.top_y, 20 + s);
  // The region reaches (20 + s) / 0.05 units down the light, along +z.
  EXPECT_EQ(g_window_light.size_z, static_cast<int>(std::ceil((32 + (20 + s) / 0.05f) / 4)) - 8 + 5);
  int level = 0;
  for (const GodrayShaft& sh : g_godray_shafts) {
    if (sh.dy < -0.001f) continue;
    ++level;
    EXPECT_EQ(sh.fade, 250.0f);
    EXPECT_EQ(sh.length, 400.0f);  // nothing stops it on the floor of cells -32..63
  }
  EXPECT_GT(level, 0);
}

TEST_F(WindowLight, MaskBehindTheRayStartDoesNotDim) {
  // Map 90's x wall lies at x = 32; light travels +x into the room.
  g_doubles.map = 90;
  const std::vector<WindowRow> rows = window_rows_for_map(90);
  const float dx = -0.8f, dz = -0.6f;
  build_window_grid(rows, dx, dz, 1.0f, cells);
  const std::vector<float> clear = g_window_light.light;
  ASSERT_GT(g_window_light.cells_lit, 0u);
  WindowMask& m = g_card_window_mask;
  m.map = 90;
  m.origin_u = 60;
  m.origin_y = 20;
  m.width = 120;
  m.height = 100;
  m.cells.assign(120 * 100, 1);
  double base = 0;
  for (const float v : clear) base += v;
  for (const float plane : {31.0f, 40.0f}) {  // behind the wall, then inside the room
    m.plane = plane;
    build_window_grid(rows, dx, dz, 1.0f, cells);
    double sum = 0;
    for (const float v : g_window_light.light) sum += v;
    if (plane < 32.0f) {
      EXPECT_EQ(g_window_light.light, clear);  // tm = (32 - 31) / dx is not above 0
    } else {
      EXPECT_LT(sum, 0.5 * base);  // blocked beyond tm = 10
    }
  }
}

TEST_F(WindowLight, DarkMapsGetAGlowMarginAndBlur) {
  const WindowRow row = window_rows_for_map(91)[0];
  g_doubles.map = 91;
  build_window_grid({row}, g_light.dx, g_light.dz, g_light.slope, cells);
  const WindowLightState plain = g_window_light;
  EXPECT_TRUE(plain.glow.empty());
  g_doubles.indoor = true;
  g_doubles.dark_map = true;
  build_window_grid({row}, g_light.dx, g_light.dz, g_light.slope, cells);
  const WindowLightState& dark = g_window_light;
  EXPECT_EQ(dark.origin_x, plain.origin_x - 12);
  EXPECT_EQ(dark.origin_z, plain.origin_z - 12);
  EXPECT_EQ(dark.size_x, plain.size_x + 24);
  EXPECT_EQ(dark.size_y, plain.size_y + 12);
  ASSERT_EQ(dark.glow.size(), dark.light.size());
  // Glow: a triple box of radius 4 along x, y and z, written out directly.
  const int sx = dark.size_x, sy = dark.size_y, sz = dark.size_z, r = 4;
  std::vector<double> g(dark.light.begin(), dark.light.end()), t(g.size());
  auto at = [&](int i, int j, int k) { return (static_cast<size_t>(k) * sy + j) * sx + i; };
  for (int axis = 0; axis < 3; ++axis)
    for (int pass = 0; pass < 3; ++pass) {
      for (int k = 0; k < sz; ++k)
        for (int j = 0; j < sy; ++j)
          for (int i = 0; i < sx; ++i) {
            double s = 0;
            for (int d = -r; d <= r; ++d) {
              int ii = i, jj = j, kk = k;
              (axis == 0 ? ii : axis == 1 ? jj : kk) += d;
              if (ii >= 0 && jj >= 0 && kk >= 0 && ii < sx && jj < sy && kk < sz) s += g[at(ii, jj, kk)];
            }
            t[at(i, j, k)] = s / (2 * r + 1);
          }
      g.swap(t);
    }
  for (size_t i = 0; i < g.size(); i += 7) ASSERT_NEAR(dark.glow[i], g[i], 1e-5 + 1e-4 * std::fabs(g[i])) << i;
  // Haze: the light summed along (1, 1, 1) toward the viewer.
  for (int k = 0; k < sz; k += 3)
    for (int j = 0; j < sy; j += 2)
      for (int i = 0; i < sx; i += 3) {
        double s = 0;
        for (int d = 0; i + d < sx && j + d < sy && k + d < sz; ++d) s += dark.light[at(i + d, j + d, k + d)];
        ASSERT_NEAR(dark.haze[at(i, j, k)], s, 1e-4 + 1e-5 * s);
      }
}

TEST_F(WindowLight, LowSunGridStaysWithinTheCap) {
  // Map 71's shuttered beam window, its light from a 5 degree sun.
  g_doubles.map = 71;
  const std::vector<WindowRow> rows = window_rows_for_map(71);
  const float low = std::tan(5.0f * 3.14159265f / 180.0f);
  build_window_grid(rows, g_light.dx, g_light.dz, low, cells);
  const WindowLightState& st = g_window_light;
  const uint64_t count = static_cast<uint64_t>(st.size_x) * st.size_y * st.size_z;
  EXPECT_LE(count, kWindowGridCellCap);
  EXPECT_GT(st.cells_lit, 0u);
  // Uncapped, its height alone would be this many cells.
  const float s = 104.0f / low * 0.3f * 2.5f + 4;
  EXPECT_GT(static_cast<uint64_t>(1024) * 1024 * static_cast<uint64_t>(std::ceil((104 + s) / 4) + 3), kWindowGridCellCap);

  // At the default sun the grid is the one of the formulas, floor 0.05.
  build_window_grid(rows, g_light.dx, g_light.dz, g_light.slope, cells);
  const WindowRow& row = rows[0];
  const float m = g_light.slope, beam = row.beam, sd = row.y1 / m * beam * 2.5f + 4;
  float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
  for (const float u : {row.u0 - sd, row.u1 + sd})
    for (const float drop : {0.0f, row.y0 / m, (row.y1 + sd) / m}) {
      const float x = u - g_light.dx * drop, z = row.plane - g_light.dz * drop;
      x0 = std::min(x0, x), x1 = std::max(x1, x), z0 = std::min(z0, z), z1 = std::max(z1, z);
    }
  EXPECT_EQ(st.top_y, row.y1 + sd);
  EXPECT_EQ(st.origin_x, static_cast<int>(std::floor(x0 / 4)) - 2);
  EXPECT_EQ(st.origin_z, static_cast<int>(std::floor(z0 / 4)) - 2);
  EXPECT_EQ(st.size_x, static_cast<int>(std::ceil(x1 / 4)) - static_cast<int>(std::floor(x0 / 4)) + 5);
  EXPECT_EQ(st.size_z, static_cast<int>(std::ceil(z1 / 4)) - static_cast<int>(std::floor(z0 / 4)) + 5);
  EXPECT_EQ(st.size_y, static_cast<int>(std::ceil((row.y1 + sd) / 4)) + 3);
}

// ---- The build --------------------------------------------------------------

TEST_F(WindowLight, NoLightFromBehindOrWithoutShadows) {
  g_window_light.key = 0x1234;
  g_window_light.valid = 1;
  g_window_light.light.assign(5, 0.5f);
  g_layer_window_glow.assign(4, 1);
  g_light.dz = 0.95f;  // from behind map 71's z wall
  build(71);
  EXPECT_EQ(g_layer_window_pool, std::vector<uint8_t>(W * H, 0));
  EXPECT_EQ(g_layer_window_haze, std::vector<uint8_t>(W * H, 0));
  EXPECT_TRUE(g_layer_window_glow.empty());
  EXPECT_EQ(g_window_light.key, 0x1234u);
  EXPECT_EQ(g_window_light.light, std::vector<float>(5, 0.5f));
  EXPECT_EQ(g_window_light_present, 0);

  g_light.dz = -0.95f;
  g_shadows_on = false;  // and not a dark map
  build(71);
  EXPECT_EQ(count_nonzero(g_layer_window_pool) + count_nonzero(g_layer_window_haze), 0u);
  EXPECT_EQ(g_window_light.key, 0x1234u);
}

TEST_F(WindowLight, SecondFrameKeepsTheGridAndGlowStaysEmpty) {
  testing::internal::CaptureStderr();
  build(71);
  const std::vector<uint8_t> pool = g_layer_window_pool, haze = g_layer_window_haze;
  const std::vector<float> light = g_window_light.light;
  build(71);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(count_nonzero(pool), 50u);
  EXPECT_GT(count_nonzero(haze), 0u);
  EXPECT_EQ(g_window_light_present, 1);
  EXPECT_EQ(g_layer_window_pool, pool);
  EXPECT_EQ(g_window_light.light, light);
  EXPECT_TRUE(g_layer_window_glow.empty());
  const size_t first = err.find("godrays: map 71, ");
  ASSERT_NE(first, std::string::npos) << err;
  const size_t second = err.find("godrays: map 71, ", first + 1);
  ASSERT_NE(second, std::string::npos) << err;
  EXPECT_NE(err.substr(first, second - first).find(" (rebuilt): grid"), std::string::npos) << err;
  EXPECT_EQ(err.substr(second).find("(rebuilt)"), std::string::npos) << err;
  // The pool is where the floor sees the window: pixel of floor point
  // (186, 16, 68), which looks up through the opening at height about 82.
  const int c = (186 - 68) / 2 + kOx, r = (186 + 68) / 4 - 8 + kOy;
  EXPECT_GT(pool[static_cast<size_t>(r) * W + c], 0);
  EXPECT_EQ(pool[static_cast<size_t>(10) * W + 5], 0);  // far from it
}

TEST_F(WindowLight, TorchMovesThePoolsNotTheGrid) {
  g_light.torch = true;
  build(71);
  const uint32_t key = g_window_light.key;
  const std::vector<float> light = g_window_light.light, haze = g_window_light.haze;
  const std::vector<uint8_t> pool = g_layer_window_pool;
  g_light.frame = 1;
  build(71);
  EXPECT_EQ(g_window_light.key, key);
  EXPECT_EQ(g_window_light.light, light);
  EXPECT_EQ(g_window_light.haze, haze);
  EXPECT_NE(g_layer_window_pool, pool);
}

TEST_F(WindowLight, OwnPassHazeAndDarkGlow) {
  g_own_light_pass = 1;
  build(75);  // map 75's colour row says 0.1
  EXPECT_FLOAT_EQ(g_window_haze, 0.04f);
  g_own_light_pass = 0;
  build(75);
  EXPECT_FLOAT_EQ(g_window_haze, 0.1f);
  g_doubles.indoor = true;
  g_doubles.dark_map = true;
  build(71);
  EXPECT_EQ(g_layer_window_glow.size(), static_cast<size_t>(W) * H);
  EXPECT_GT(count_nonzero(g_layer_window_glow), 0u);
}

TEST_F(WindowLight, ParallelCheckLines) {
  if (!scene_test::in_child()) {
    auto run = scene_test::run_child("WindowLight.ParallelCheckLines", {{"ZAN_WIN_PAR_CHECK", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    run = scene_test::run_child("WindowLight.ParallelCheckLines", {{"ZAN_WIN_PAR_CHECK", "1"}, {"ZAN_WIN_SERIAL", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    return;
  }
  const bool serial = env_text("ZAN_WIN_SERIAL") != nullptr;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) build(71);  // two checks (patch, haze) a call
  build(71);
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = err.find("win-par-check:"); at != std::string::npos; at = err.find("win-par-check:", at + 1)) ++lines;
  if (serial) {
    EXPECT_EQ(lines, 0u) << err;
    return;
  }
  EXPECT_EQ(lines, 2u) << err;
  const std::string n = std::to_string(W * H);
  EXPECT_NE(err.find("win-par-check: patch: 0 of " + n + " pixels differ (1 checks, 0 with a difference)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("win-par-check: patch: 0 of " + n + " pixels differ (601 checks, 0 with a difference)"),
            std::string::npos)
      << err;
}

TEST_F(WindowLight, ScrolledFramesAnswerAsTheSerialStages) {
  // A view scrolled about, with a raised block that stays put on the screen
  // (so its points change under a scroll): the stages that take answers
  // from the frame before give every pixel what the serial stages give.
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("WindowLight.ScrolledFramesAnswerAsTheSerialStages",
                                           {{"ZAN_WIN_PAR_CHECK", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    return;
  }
  g_doubles.map = 71;
  testing::internal::CaptureStderr();
  const int scrolls[][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {-3, 1}, {-3, 4}, {40, 0}, {39, -2}, {39, -2}};
  for (const auto& s : scrolls) {
    fill_floor(kOx + s[0], kOy + s[1]);
    for (int r = 30; r < 40; ++r)
      for (int c = 60; c < 90; ++c) g_layer_y[static_cast<size_t>(r) * W + c] = 40;
    build_window_light(W, H, 0, 0, kOx + s[0], kOy + s[1], g_light.dx, g_light.dz, cells);
    EXPECT_GT(count_nonzero(g_layer_window_pool), 50u);
  }
  // The first check prints, and so does every check with a difference.
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = err.find("win-par-check:"); at != std::string::npos; at = err.find("win-par-check:", at + 1)) {
    ++lines;
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_NE(line.find(": 0 of "), std::string::npos) << line;
  }
  EXPECT_GE(lines, 1u) << err;
}

// ---- The "scene.windows" step ---------------------------------------------

class WindowStep : public WindowLight {
 protected:
  void SetUp() override {
    WindowLight::SetUp();
    memo.assign(96 * 96, CellHeights::kUnknown);
    b.width = W;
    b.height = H;
    b.screen_x = 0;
    b.screen_y = 0;
    b.origin_x = kOx;
    b.origin_y = kOy;
    b.shadow_direction[0] = g_light.dx;
    b.shadow_direction[1] = g_light.dz;
    b.shadow_slope = g_light.slope;
    b.shadow_strength = 1.0f;
    b.terrain_keys[0] = 0x100;
    b.height_sampler[0] = zan_focus_detail::HeightSampler{memo.data(), floor_one, nullptr, 0};
    g_window_last_key = {};
    g_own_light_key = {};
    g_window_pool_keep.clear();
    g_layer_window_pool.clear();
    for (WindowLightCacheEntry& e : g_window_light_cache) e = WindowLightCacheEntry{};
    g_window_seen_keys = {};
  }
  // Runs the step; answers how many window lights it built.
  int step() {
    testing::internal::CaptureStderr();
    window_light_step(b);
    const std::string err = testing::internal::GetCapturedStderr();
    int builds = 0;
    for (size_t at = err.find("godrays: map"); at != std::string::npos; at = err.find("godrays: map", at + 1)) ++builds;
    return builds;
  }
  std::vector<int32_t> memo;
  zan_focus_detail::SceneBuild b;
};

TEST_F(WindowStep, SameViewRestoresTheKeptPool) {
  g_doubles.map = 71;
  EXPECT_EQ(step(), 1);
  const std::vector<uint8_t> pool = g_layer_window_pool;
  ASSERT_GT(count_nonzero(pool), 0u);
  std::fill(g_layer_window_pool.begin(), g_layer_window_pool.end(), 3);  // darkened by the frame's shadows
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(g_layer_window_pool, pool);
  EXPECT_EQ(g_window_light_present, 1);
  EXPECT_NE(memo[(1 + 32) * 96 + (5 + 32)], CellHeights::kUnknown);  // heights handed back to the build
}

TEST_F(WindowStep, CacheStoresOnTheSecondBuildOfAKey) {
  g_doubles.map = 71;
  const uint32_t a = 0x100, c = 0x200;
  std::vector<int> builds;
  for (const uint32_t key : {a, c, a, c, a, c}) {
    b.terrain_keys[0] = key;
    builds.push_back(step());
  }
  if (env_text("ZAN_WIN_CACHE")) {
    EXPECT_EQ(builds, (std::vector<int>{1, 1, 1, 1, 1, 1}));
    return;
  }
  EXPECT_EQ(builds, (std::vector<int>{1, 1, 1, 1, 0, 0}));
  int stored = 0;
  for (const WindowLightCacheEntry& e : g_window_light_cache) stored += e.last_use != 0;
  EXPECT_EQ(stored, 2);
  // A hit gives back the layers of the build.
  b.terrain_keys[0] = a;
  const std::vector<uint8_t> pool = g_layer_window_pool;
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(g_layer_window_pool, pool);
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("WindowStep.CacheStoresOnTheSecondBuildOfAKey", {{"ZAN_WIN_CACHE", "0"}});
    EXPECT_EQ(run.status, 0) << run.output;
  }
}

// A hit hands the live state the entry's own grids; every later hit, miss
// and store must still see each view's light as it was built.
TEST_F(WindowStep, CacheHitsKeepEachViewsGrids) {
  g_doubles.map = 71;
  struct View {
    uint32_t terrain;
    float slope;
    uint32_t shade;  // the grid's key follows the shade map's
  };
  // Two lights, and a third view under the first light: its build keeps the
  // grid that is live.
  const View a{0x100, 1.7320508f, 11}, c{0x200, 1.0f, 12}, d{0x300, 1.7320508f, 11};
  auto go = [&](const View& v) {
    b.terrain_keys[0] = v.terrain;
    b.shadow_slope = g_light.slope = v.slope;
    g_shadow_map_key = v.shade;
    return step();
  };
  struct Seen {
    std::vector<float> light, haze;
    std::vector<uint8_t> pool;
    uint32_t key;
  };
  auto seen = [] { return Seen{g_window_light.light, g_window_light.haze, g_layer_window_pool, g_window_light.key}; };
  auto same = [](const Seen& s) {
    return g_window_light.light == s.light && g_window_light.haze == s.haze && g_layer_window_pool == s.pool &&
           g_window_light.key == s.key;
  };
  go(a);
  go(c);
  go(a);
  const Seen seen_a = seen();
  go(c);
  const Seen seen_c = seen();
  ASSERT_GT(seen_a.light.size(), 0u);
  ASSERT_NE(seen_a.light, seen_c.light) << "the two lights must differ for the test to tell them apart";
  if (env_text("ZAN_WIN_CACHE")) return;
  const struct {
    const View* view;
    int builds;
    const Seen* light;
  } frames[] = {
      {&a, 0, &seen_a}, {&c, 0, &seen_c}, {&a, 0, &seen_a}, {&a, 0, &seen_a},
      {&d, 1, &seen_a},  // built while a's grids are live: it keeps them
      {&c, 0, &seen_c}, {&a, 0, &seen_a}, {&d, 1, &seen_a}, {&d, 0, &seen_a}, {&c, 0, &seen_c}, {&d, 0, &seen_a},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(go(*frames[i].view), frames[i].builds);
    EXPECT_TRUE(same(*frames[i].light));
  }
  // A live state replaced from outside the step takes the grids it held
  // with it: that view comes back right all the same, the others still hit.
  go(a);
  g_window_light = WindowLightState{};
  EXPECT_EQ(go(c), 0);
  EXPECT_TRUE(same(seen_c));
  go(a);
  EXPECT_TRUE(same(seen_a));
  EXPECT_EQ(go(c), 0);
  EXPECT_TRUE(same(seen_c));
}

TEST_F(WindowStep, OwnLightOnlyWithAnElevation) {
  g_doubles.map = 71;  // no own-light row
  g_own_light_on = 1;
  step();
  EXPECT_EQ(g_own_light_on, 0);
  EXPECT_EQ(g_own_light_present, 0);
}

TEST_F(WindowStep, OwnLightSwapsBackAlsoWhenItThrows) {
  // Map 59: the main window and the own-light row in the x wall at x = 32.
  b.origin_x = 100;
  const float n = std::hypot(0.9f, 0.3f);
  b.shadow_direction[0] = g_light.dx = -0.9f / n;
  b.shadow_direction[1] = g_light.dz = 0.3f / n;
  // The floor frame for this offset.
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const int sum = 4 * r + 32, diff = 2 * (c - 100);
      g_layer_wx[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum + diff) / 2);
      g_layer_wz[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum - diff) / 2);
    }
  g_doubles.map = 59;
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    g_light.throw_own = throws;
    g_own_light_key = {};
    g_window_last_key = {};
    g_window_light = WindowLightState{};
    g_window_light_units = WindowLightState{};
    g_layer_window_shadow2.clear();
    if (throws) {
      EXPECT_THROW(window_light_step(b), std::runtime_error);
    } else {
      window_light_step(b);
    }
    EXPECT_EQ(g_own_light_pass, 0);
    EXPECT_EQ(g_own_light_on, 1);
    EXPECT_NEAR(g_own_light_slope, std::tan(30.0f * 3.14159265f / 180.0f), 1e-6);
    EXPECT_NEAR(g_own_light_dir[0], -1.0f / std::hypot(1.0f, 0.7f), 1e-6);
    // Main light in g_window_light, the own grids in the units' state.
    const uint32_t map_term = 60u;
    EXPECT_EQ(g_window_light_units.key, (map_term ^ g_heights_key) * 16777619u ^ 0x27D4EB2Fu);
    EXPECT_TRUE(g_window_light_units.valid);
    EXPECT_GT(g_window_light_units.cells_lit, 0u);
    EXPECT_NE(g_window_light.key, g_window_light_units.key);
    EXPECT_TRUE(g_window_light.valid);
    EXPECT_EQ(g_layer_window_pool, g_window_pool_keep);
    EXPECT_GT(count_nonzero(g_layer_window_shadow2_copy), 0u);
    EXPECT_NE(g_layer_window_shadow2_copy, g_layer_window_pool);
    EXPECT_FLOAT_EQ(g_window_haze, 0.05f);  // the main map's, not the own pass's 0.04
    if (!throws) {
      EXPECT_EQ(g_layer_window_shadow2, g_layer_window_shadow2_copy);
      EXPECT_FLOAT_EQ(g_own_light_strength, 0.4f);
    }
  }
}

// ---- Godrays on units --------------------------------------------------------

class UnitGodrays : public WindowLight {
 protected:
  void SetUp() override {
    WindowLight::SetUp();
    build(71);
    g_scene_blocks.clear();
    g_block_places.clear();
    g_block_atlas_width = 64;
    g_block_atlas_height = 32;
    g_block_atlas_columns = 2;
    g_block_atlas_used.assign(64 * 32, 1);
    g_layer_lift.assign(static_cast<size_t>(W) * H, 0);
  }
  // A 16 x 24 unit card standing at world (x, 16, z), block i in slot i.
  void add_unit(int x, int z) {
    const int i = static_cast<int>(g_scene_blocks.size());
    BlockPlace p{};
    p.casts = 1;
    p.world_x = x;
    p.world_z = z;
    p.base_y = 8;
    p.foot_x = static_cast<float>((x - z) / 2 + kOx);
    p.foot_y = static_cast<float>((x + z) / 4 - 8 + kOy);
    SceneBlock s{};
    s.x = static_cast<int>(p.foot_x) - 8;
    s.y = static_cast<int>(p.foot_y) - 24;
    s.w = 16;
    s.h = 24;
    s.slot = i;
    g_scene_blocks.push_back(s);
    g_block_places.push_back(p);
    for (int r = 0; r < s.h; ++r)
      for (int c = 0; c < s.w; ++c) {
        const int fc = s.x + c, fr = s.y + r;
        if (fc >= 0 && fr >= 0 && fc < W && fr < H) g_layer_lift[static_cast<size_t>(fr) * W + fc] = static_cast<uint8_t>(i + 1);
      }
  }
  void run(float dx, float dz) { godrays_units(W, H, 0, 0, kOx, kOy, dx, dz, cells); }
  uint8_t atlas_sun(int slot, int c, int r) const {
    return g_atlas_unit_window_sun[static_cast<size_t>(r) * 64 + static_cast<size_t>(slot % 2 * 32 + c)];
  }
};

TEST_F(UnitGodrays, CardsInTheBeamAreLit) {
  add_unit(186, 68);   // in the pool
  add_unit(-400, 600);  // far outside the lit box
  // The near card's lower left quarter is covered by another card.
  const SceneBlock& s = g_scene_blocks[0];
  for (int r = 12; r < 24; ++r)
    for (int c = 0; c < 8; ++c) g_layer_lift[static_cast<size_t>(s.y + r) * W + s.x + c] = 7;
  run(g_light.dx, g_light.dz);
  EXPECT_TRUE(g_unit_godrays_present);
  int lit_frame = 0, covered_frame = 0, covered_atlas = 0, far_any = 0;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 16; ++c) {
      const size_t f = static_cast<size_t>(s.y + r) * W + s.x + c;
      const bool covered = r >= 12 && c < 8;
      if (covered) {
        covered_frame += g_layer_unit_window_sun[f] != 0;
        covered_atlas += atlas_sun(0, c, r) != 0;
      } else {
        lit_frame += g_layer_unit_window_sun[f] != 0;
        EXPECT_EQ(g_layer_unit_window_sun[f], atlas_sun(0, c, r));
      }
      far_any += atlas_sun(1, c, r) != 0;
    }
  EXPECT_GT(lit_frame, 0);
  EXPECT_EQ(covered_frame, 0);
  EXPECT_GT(covered_atlas, 0);
  EXPECT_EQ(far_any, 0);
  // The card's point (row 23 stands 1 unit above its foot) as the pool sees it.
  const float sx = static_cast<float>(s.x + 12) + 0.5f - g_block_places[0].foot_x;
  const float y = 2.0f * (g_block_places[0].foot_y - static_cast<float>(s.y + 23) - 0.5f) + 16.0f;
  const float v = window_light_at(window_rows_for_map(71), 186 + sx, y, 68 - sx, g_light.dx, g_light.dz, g_light.slope, cells);
  EXPECT_EQ(static_cast<long>(g_layer_unit_window_sun[static_cast<size_t>(s.y + 23) * W + s.x + 12]),
            v > 0 ? std::lround(255 * v) : 0L);
}

TEST_F(UnitGodrays, LightFacingAwayStopsEarly) {
  add_unit(186, 68);
  g_layer_unit_window_sun.clear();
  run(g_light.dx, 0.95f);
  EXPECT_FALSE(g_unit_godrays_present);
  EXPECT_TRUE(g_layer_unit_window_sun.empty());
}

// Under one key the kept answers belong to world points: a card that moves
// (its pixels and atlas slot stay) is lit as a call that keeps nothing lights it.
TEST_F(UnitGodrays, KeptAnswersFollowTheWorldPoint) {
  add_unit(186, 68);
  godrays_units(W, H, 0, 0, kOx, kOy, g_light.dx, g_light.dz, cells, 5);
  std::vector<uint8_t> before = g_atlas_unit_window_sun;
  before.insert(before.end(), g_atlas_unit_window_haze.begin(), g_atlas_unit_window_haze.end());
  // The same screen place, another world point.
  g_block_places[0].world_x += 6;
  g_block_places[0].world_z += 6;
  godrays_units(W, H, 0, 0, kOx, kOy, g_light.dx, g_light.dz, cells, 5);
  const std::vector<uint8_t> kept_sun = g_layer_unit_window_sun, kept_atlas = g_atlas_unit_window_sun;
  const std::vector<uint8_t> kept_haze = g_atlas_unit_window_haze;
  run(g_light.dx, g_light.dz);  // key 0
  std::vector<uint8_t> after = g_atlas_unit_window_sun;
  after.insert(after.end(), g_atlas_unit_window_haze.begin(), g_atlas_unit_window_haze.end());
  EXPECT_NE(before, after);
  EXPECT_EQ(kept_sun, g_layer_unit_window_sun);
  EXPECT_EQ(kept_atlas, g_atlas_unit_window_sun);
  EXPECT_EQ(kept_haze, g_atlas_unit_window_haze);
  // And the point that did not move takes its kept answer again.
  godrays_units(W, H, 0, 0, kOx, kOy, g_light.dx, g_light.dz, cells, 5);
  EXPECT_EQ(kept_atlas, g_atlas_unit_window_sun);
}

// ---- The lift-window memo ------------------------------------------------

class Memo : public WindowLight {
 protected:
  void SetUp() override {
    WindowLight::SetUp();
    g_lift_window_memo = LiftWindowMemo{};
    g_lift_window_memo_last = LiftWindowMemo{};
    g_scene_blocks.assign(2, SceneBlock{});
    g_scene_blocks[0].is_prop = 1;  // a prop card
    // block 1: a unit body
  }
  // The frame with the view scrolled by `scroll` pixels: the layers of the
  // window build, the cards standing over a fixed piece of floor (wider to
  // the left with `wide`).
  void frame(int scroll, uint8_t block, bool wide = false) {
    const int ox = kOx + scroll;
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; ++c) {
        const int sum = 4 * (r - kOy) + 32, diff = 2 * (c - ox);
        g_layer_wx[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum + diff) / 2);
        g_layer_wz[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum - diff) / 2);
      }
    g_doubles.map = 71;
    build_window_light(W, H, 0, 0, ox, kOy, g_light.dx, g_light.dz, cells);
    const size_t n = static_cast<size_t>(W) * H;
    g_layer_lift.assign(n, 0);
    g_layer_ground_xz.assign(n, 0);
    g_layer_ground_y.assign(n, 16);
    g_layer_ground_surface.assign(n, 1);
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; ++c) {
        const size_t k = static_cast<size_t>(r) * W + c;
        g_layer_ground_xz[k] = g_layer_wx[k] + g_layer_wz[k];
        const int x = g_layer_wx[k], z = g_layer_wz[k];
        if (x >= (wide ? 160 : 170) && x < 200 && z >= 55 && z < 85) g_layer_lift[k] = block;
      }
  }
  void call(int scroll, uint32_t key) {
    lift_window_memo(W, H, 0, 0, kOx + scroll, kOy, g_light.dx, g_light.dz, cells, key);
  }
  // The pool layer of a call with nothing kept from before.
  std::vector<uint8_t> cold(int scroll, bool wide) {
    g_lift_window_memo = LiftWindowMemo{};
    g_lift_window_memo_last = LiftWindowMemo{};
    frame(scroll, 1, wide);
    call(scroll, 5);
    return g_layer_window_pool;
  }
  // Marks every kept value: a pixel that reuses one shows the mark.
  static void mark_kept() {
    for (size_t k = 0; k < g_lift_window_memo_last.pool.size(); ++k)
      if (g_lift_window_memo_last.xz[k] != static_cast<int32_t>(0x80000000u)) g_lift_window_memo_last.pool[k] = 77;
  }
};

TEST_F(Memo, ScrolledViewReusesTheGround) {
  const std::vector<uint8_t> reference = cold(3, true);
  frame(0, 1);
  const std::vector<uint8_t> pool_before = g_layer_window_pool;
  g_lift_window_memo = LiftWindowMemo{};
  g_lift_window_memo_last = LiftWindowMemo{};
  call(0, 5);
  size_t moved = 0;
  for (size_t k = 0; k < pool_before.size(); ++k)
    if (g_layer_lift[k]) {
      EXPECT_EQ(g_layer_lift_window_pool[k], pool_before[k]);
      moved += pool_before[k] != 0;
    }
  EXPECT_GT(moved, 0u);
  EXPECT_TRUE(g_lift_window_present);
  mark_kept();
  const LiftWindowMemo last = g_lift_window_memo_last;
  frame(3, 1, true);
  call(3, 5);
  // Every lifted pixel whose ground was worked out 3 pixels to the left last
  // time is reused; the rest is worked out as a cold call does.
  const LiftWindowMemo& now = g_lift_window_memo_last;
  size_t reused = 0, fresh = 0;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const size_t k = static_cast<size_t>(r) * W + c;
      const bool inside = c >= now.column0 && c <= now.column1 && r >= now.row0 && r <= now.row1;
      const bool before = inside && g_layer_lift[k] && c - 3 >= last.column0 && c - 3 <= last.column1 &&
                          r >= last.row0 && r <= last.row1 && last.xz[k - 3] != static_cast<int32_t>(0x80000000u);
      if (before) {
        ASSERT_EQ(g_layer_window_pool[k], 77) << c << "," << r;
        ++reused;
      } else {
        ASSERT_EQ(g_layer_window_pool[k], reference[k]) << c << "," << r;
        fresh += inside && g_layer_lift[k];
      }
    }
  EXPECT_GT(reused, 100u);
  EXPECT_GT(fresh, 20u);
  // Key 0 reuses nothing, and leaves nothing to reuse after it.
  for (const uint32_t key : {0u, 5u}) {
    mark_kept();
    frame(3, 1, true);
    call(3, key);
    EXPECT_EQ(g_layer_window_pool, reference) << key;
  }
}

TEST_F(Memo, UnitBodiesKeepTheirGroundValues) {
  frame(0, 2);
  const std::vector<uint8_t> pool = g_layer_window_pool;
  call(0, 5);
  EXPECT_EQ(g_layer_window_pool, pool);
  EXPECT_EQ(count_nonzero(g_layer_lift_window_pool), 0u);
  EXPECT_FALSE(g_lift_window_present);
}

TEST_F(Memo, CheckLineOnTheFirstAndEvery300thCall) {
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("Memo.CheckLineOnTheFirstAndEvery300thCall", {{"ZAN_LIFT_WIN_MEMO_CHECK", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    return;
  }
  testing::internal::CaptureStderr();
  for (int i = 0; i < 301; ++i) {
    frame(i % 2 ? 3 : 0, 1);
    call(i % 2 ? 3 : 0, 5);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = err.find("lift-win-memo-check:"); at != std::string::npos; at = err.find("lift-win-memo-check:", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << err;
  EXPECT_NE(err.find("lift-win-memo-check: 0 reused, 0 differ, "), std::string::npos) << err;
  EXPECT_NE(err.find("(1 checks, 0 with a difference)"), std::string::npos) << err;
  EXPECT_NE(err.find(" reused, 0 differ, "), std::string::npos) << err;
  EXPECT_NE(err.find("(301 checks, 0 with a difference)"), std::string::npos) << err;
}

}  // namespace
