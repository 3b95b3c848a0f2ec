// A battle frame through the perspective renderer and the present's warp
// draw in a real GL context (the test's own X server, Mesa): the mesh is
// drawn, marker pixels land where the camera puts them (the projection
// written out again here), and a crop of the picture matches the kept
// golden within 2 per channel. ZAN_GOLDEN_WRITE=1 rewrites the golden
// first (after a change of the renderer that was checked by eye).
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gl_effects.h"
#include "host/present_pipeline.h"
#include "host/warp_draw.h"
#include "runtime/picture_writers.h"
#include "support/present_fixture.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "support/golden_png.h"

namespace {

using namespace present_test;
using scene_test::ScenePixelsBuilder;

constexpr int32_t kW = 256, kH = 160, kViewX = 8, kViewW = 240;
const std::string kGolden = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/mesh_frame_golden.png";
constexpr int32_t kCropX = 88, kCropY = 72, kCropW = 64, kCropH = 48;

const ScenePixelsBuilder* g_scene = nullptr;
bool fake_fill(const uint8_t*, int w, int h, zan::ScenePixels& p, const uint8_t*) {
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  return true;
}

struct Marker {
  int32_t x, y;  // top-left of a 4 x 4 block
  Rgb colour;
};
const Marker kMarkers[] = {{60, 70, {255, 0, 0}}, {126, 98, {0, 0, 255}}, {200, 130, {255, 255, 0}}};

// The floor: top faces of height 16 whose depth puts them on their own row
// of the flat picture (row = depth / 4 - height / 2), with a checker so the
// picture has texture.
float floor_depth(int32_t row) { return 4.0f * static_cast<float>(row) + 2 * 16; }
ScenePixelsBuilder battle_frame() {
  ScenePixelsBuilder b(kW, kH, 30);
  b.view(kViewX, 0, kViewW, kH).floor(0, 40, kW, kH, 0, 16);
  for (int32_t r = 40; r < kH; ++r)
    for (int32_t x = 0; x < kW; ++x) {
      b.xz[b.at(x, r)] = static_cast<int32_t>(floor_depth(r));
      if (((x / 8) + (r / 8)) % 2) b.paint(b.at(x, r), 70, 110, 50);
    }
  for (const Marker& m : kMarkers)
    for (int32_t r = m.y; r < m.y + 4; ++r)
      for (int32_t x = m.x; x < m.x + 4; ++x) b.paint(b.at(x, r), m.colour.r, m.colour.g, m.colour.b);
  return b;
}

// Where the camera of a still frame puts corner (c, r) of a top face at
// depth d (the depth at that corner) and height h, in view pixels.
struct Point {
  float x, y;
};
Point expected_corner(float c, float d, float h) {
  const float hw = kViewW / 2.0f, hh = kH / 2.0f;
  const zan::CameraConstants k = zan::persp_camera_constants(0, 0, 0, hw, hh);
  const float base = 0, yref = zan::g_yref.load(), cx = kViewX + hw, cy = hh, cxp = cx + k.shift;
  const float dref = 4 * (cy - base) + 2 * yref;
  const float room = k.K + dref - d;
  const float s = room > k.K / 4 ? k.K / room : 4.0f;
  float x = cxp + (c - cxp) * s;
  float y = base + (dref + (d - dref) * s * k.pitch) / 4 - (yref + (h - yref) * s) / 2;
  x = cx + (x - cx) * k.zoom;
  y = cy + (y - cy) * k.zoom;
  return {x - kViewX, y};
}

TEST(MeshGl, ABattleFrameIsDrawnWithItsMarkersWhereTheCameraPutsThem) {
  zan::warp_camera_detail::reset_for_tests();
  reset_slots();
  warp_draw_settings_reload_for_test();
  WindowHost host;
  std::string why;
  if (!host.open("opengl", kViewW, kH, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(gl_effects_init(host.renderer()));

  ScenePixelsBuilder b = battle_frame();
  g_scene = &b;
  zan::g_warp_scene_fill = fake_fill;
  quillon::WarpJob job;
  warp_output_reset(job.out);
  const bool drawn = zan::draw_warp_frame(b.codes.data(), b.rgb.data(), kW, kH, &job.out);
  zan::g_warp_scene_fill = nullptr;
  ASSERT_TRUE(drawn);
  ASSERT_GT(job.out.mesh_vertex_count, 0);
  ASSERT_GT(job.out.mesh_index_count, 0);
  // The flat and front layers are left out: the mesh alone.
  job.out.flat_mask = nullptr;
  job.out.moved_mask = nullptr;
  job.out.moved_rgb = nullptr;
  job.out.backdrop_rgb = nullptr;
  job.out.card_mask = nullptr;

  job.width = kViewW;
  job.height = kH;
  job.scene_width = kW;
  job.scene_height = kH;
  job.scene_x = kViewX;
  job.scene_y = 0;
  job.scene_pixels = b.rgb;
  std::vector<uint8_t> view(static_cast<size_t>(kViewW) * kH * 3);
  for (int32_t r = 0; r < kH; ++r)
    std::copy_n(&b.rgb[(static_cast<size_t>(r) * kW + kViewX) * 3], kViewW * 3, &view[static_cast<size_t>(r) * kViewW * 3]);
  job.frame_rgb = view.data();
  job.own_scene_codes = b.codes;
  job.scene_codes = job.own_scene_codes.data();
  job.filled = true;
  job.has_mesh = true;

  host.use_target(kViewW, kH);
  host.clear(1, 2, 3);
  ASSERT_TRUE(draw_warp(host.window(), HostRect{0, 0, kViewW, kH}, job));
  const std::vector<uint32_t> picture = host.read(SDL_Rect{0, 0, kViewW, kH});
  const auto at = [&](int32_t x, int32_t y) { return rgb_of(picture[static_cast<size_t>(y) * kViewW + x]); };

  for (const Marker& m : kMarkers) {
    // The block's middle corner (x + 2, y + 2); its owner is the pixel
    // below, whose depth is the corner's.
    const float d = floor_depth(m.y + 2);
    const Point p = expected_corner(static_cast<float>(m.x + 2), d, 16);
    const int32_t px = static_cast<int32_t>(std::floor(p.x)), py = static_cast<int32_t>(std::floor(p.y));
    ASSERT_TRUE(px >= 0 && px < kViewW && py >= 0 && py < kH) << p.x << "," << p.y;
    EXPECT_TRUE(near(at(px, py), m.colour, 2)) << "marker at " << m.x << "," << m.y << " expected near " << p.x
                                               << "," << p.y << ", got " << text(at(px, py));
  }
  // The perspective moves the markers: the near one (lowest on the screen)
  // lands away from where the flat picture had it.
  const Marker& near_marker = kMarkers[2];
  const float d = floor_depth(near_marker.y + 2);
  const Point p = expected_corner(static_cast<float>(near_marker.x + 2), d, 16);
  const float flat_x = static_cast<float>(near_marker.x + 2 - kViewX), flat_y = static_cast<float>(near_marker.y + 2);
  EXPECT_GT(std::hypot(p.x - flat_x, p.y - flat_y), 3.0f);

  // Regression guard: a crop of the picture against the golden.
  std::vector<uint8_t> crop(static_cast<size_t>(kCropW) * kCropH * 3);
  for (int32_t y = 0; y < kCropH; ++y)
    for (int32_t x = 0; x < kCropW; ++x) {
      const Rgb c = at(kCropX + x, kCropY + y);
      uint8_t* o = &crop[(static_cast<size_t>(y) * kCropW + x) * 3];
      o[0] = c.r, o[1] = c.g, o[2] = c.b;
    }
  test_support::expect_golden_png(kGolden, crop.data(), kCropW, kCropH, 3, 2);
  reset_slots();
}

}  // namespace
