// The flat view's grid through the present's warp draw in a real GL context
// (the test's own X server, Mesa): with the flat and front layers left out,
// the grid alone shows the lit picture within 1 per channel; with rain and a
// window light, the window's opaque quads cover exactly their rows and
// columns, the rain changes the picture around them, and a crop matches the
// kept golden within 2 per channel. ZAN_GOLDEN_WRITE=1 rewrites the
// golden first (after a change of the weather that was checked by eye).
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/gl_effects.h"
#include "host/present_pipeline.h"
#include "host/warp_draw.h"
#include "runtime/picture_writers.h"
#include "support/present_fixture.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/weather.h"
#include "support/golden_png.h"

namespace {

using namespace present_test;
using scene_test::ScenePixelsBuilder;

constexpr int32_t kW = 240, kH = 160;
const std::string kGolden = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/flat_weather_golden.png";
constexpr int32_t kCropX = 16, kCropY = 8, kCropW = 96, kCropH = 48;
// The window's span: game lines 20..39, columns 30..89.
constexpr int32_t kWinX0 = 30, kWinX1 = 90, kWinY0 = 20, kWinY1 = 40;

const ScenePixelsBuilder* g_scene = nullptr;
bool g_weather = false;
bool fake_fill(const uint8_t*, int w, int h, zan::ScenePixels& p, const uint8_t*) {
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  p.map_id = 20;
  if (g_weather) {
    p.weather_step = 1;
    p.window_on = 1;
    zan::WindowShape& s = p.window_shapes[0];
    s.on = 1;
    for (int j = kWinY0; j < kWinY1; ++j) {
      s.left[j] = kWinX0;
      s.right[j] = kWinX1;
    }
    p.window_select[0] = 2;
    p.window_colour_b[0] = 255, p.window_colour_b[1] = 0, p.window_colour_b[2] = 255;
  }
  return true;
}

// A floor with a checker and a unit sprite, over a strip of backdrop.
ScenePixelsBuilder frame() {
  ScenePixelsBuilder b(kW, kH, 30);
  b.floor(0, 8, kW, kH, 0, 0);
  for (int32_t r = 8; r < kH; ++r)
    for (int32_t x = 0; x < kW; ++x)
      if (((x / 8) + (r / 8)) % 2) b.paint(b.at(x, r), 70, 110, 50);
  b.sprite_box(120, 90, 136, 110);
  return b;
}

struct Drawn {
  std::vector<uint32_t> picture;
  std::vector<uint8_t> lit;
};

// Draws one flat-grid frame; false (with `why`) when no GL window opens.
bool draw(bool weather, Drawn& d, std::string* why) {
  zan::warp_camera_detail::reset_for_tests();
  zan::weather_detail::reset_rain_for_tests();
  zan::settings_set_feature_flag(zan::FeatureFlag::own_rain, true);
  reset_slots();
  warp_draw_settings_reload_for_test();
  WindowHost host;
  if (!host.open("opengl", kW, kH, why)) return false;
  EXPECT_TRUE(gl_effects_init(host.renderer()));
  ScenePixelsBuilder b = frame();
  g_scene = &b;
  g_weather = weather;
  zan::g_warp_scene_fill = fake_fill;
  quillon::WarpJob job;
  warp_output_reset(job.out);
  const bool drawn = zan::draw_flat_grid(b.codes.data(), b.rgb.data(), kW, kH, &job.out);
  zan::g_warp_scene_fill = nullptr;
  EXPECT_TRUE(drawn);
  if (!drawn) return true;
  EXPECT_EQ(job.out.weather_index_count > 0, weather);
  // The flat and front layers are left out: the grid (and the overlay) alone.
  job.out.flat_mask = nullptr;
  job.out.moved_mask = nullptr;
  job.out.moved_rgb = nullptr;
  job.out.backdrop_rgb = nullptr;
  job.out.card_mask = nullptr;
  job.width = kW;
  job.height = kH;
  job.scene_width = kW;
  job.scene_height = kH;
  job.scene_x = 0;
  job.scene_y = 0;
  job.scene_pixels = b.rgb;
  job.frame_rgb = b.rgb.data();
  job.own_scene_codes = b.codes;
  job.scene_codes = job.own_scene_codes.data();
  job.filled = true;
  job.has_mesh = true;
  host.use_target(kW, kH);
  host.clear(1, 2, 3);
  EXPECT_TRUE(draw_warp(host.window(), HostRect{0, 0, kW, kH}, job));
  d.picture = host.read(SDL_Rect{0, 0, kW, kH});
  d.lit = b.rgb;
  reset_slots();
  return true;
}

Rgb lit_at(const Drawn& d, int32_t x, int32_t y) {
  const uint8_t* p = &d.lit[(static_cast<size_t>(y) * kW + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}
Rgb drawn_at(const Drawn& d, int32_t x, int32_t y) { return rgb_of(d.picture[static_cast<size_t>(y) * kW + x]); }

TEST(FlatGridGl, TheGridShowsTheLitPicture) {
  Drawn d;
  std::string why;
  if (!draw(false, d, &why)) GTEST_SKIP() << why;
  int off = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      if (!near(drawn_at(d, x, y), lit_at(d, x, y), 1)) {
        if (off < 5)
          ADD_FAILURE() << x << "," << y << ": " << text(drawn_at(d, x, y)) << " vs " << text(lit_at(d, x, y));
        ++off;
      }
  EXPECT_EQ(off, 0);
}

TEST(FlatGridGl, RainAndAWindowLightDrawOverTheGrid) {
  Drawn d;
  std::string why;
  if (!draw(true, d, &why)) GTEST_SKIP() << why;
  const Rgb magenta{255, 0, 255};
  int covered = 0, changed = 0, outside = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool inside = x >= kWinX0 && x < kWinX1 && y >= kWinY0 && y < kWinY1;
      const Rgb c = drawn_at(d, x, y);
      if (inside) {
        covered += near(c, magenta, 1);
      } else {
        ++outside;
        changed += !near(c, lit_at(d, x, y), 2);
        EXPECT_FALSE(near(c, magenta, 1) && !near(lit_at(d, x, y), magenta, 60))
            << "magenta outside at " << x << "," << y;
      }
    }
  EXPECT_EQ(covered, (kWinX1 - kWinX0) * (kWinY1 - kWinY0)) << "the window's opaque quads, drawn last";
  EXPECT_GT(changed, outside / 200) << "the rain's streaks and rings";

  // Regression guard: a crop across the window's corner against the golden.
  std::vector<uint8_t> crop(static_cast<size_t>(kCropW) * kCropH * 3);
  for (int32_t y = 0; y < kCropH; ++y)
    for (int32_t x = 0; x < kCropW; ++x) {
      const Rgb c = drawn_at(d, kCropX + x, kCropY + y);
      uint8_t* o = &crop[(static_cast<size_t>(y) * kCropW + x) * 3];
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
    }
  test_support::expect_golden_png(kGolden, crop.data(), kCropW, kCropH, 3, 2);
}

}  // namespace
