// The roof fixture: the terrain fixture's scene build with roofs and boxes
// made from tile-editor records the way the roofs-and-shade step makes
// them, layer codes and a frame picture drawn from ASCII art, and a
// sight-line oracle that steps along a pixel's line through a roof whose
// heights it computes on its own. Include it from one source of a test
// program only.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "terrain_fixture.h"
#include "zan/layers/roof_heights.h"
#include "zan/layers/roofs.h"

namespace roof_test {

using zan::SceneBuild;
using zan::TileEditBox;
using zan::TileEditRoof;

inline const char* const kRoofSwitches[] = {"ZAN_ROOF_CACHE",      "ZAN_ROOF_PAR_CHECK", "ZAN_ROOF_SERIAL",
                                            "ZAN_ROOF_NO_OUTLINE", "ZAN_AWNING_MASK",    "ZAN_AWNING_SKIRT",
                                            "ZAN_AWNING_SURE",     "ZAN_AWNING_OVERHANG"};

// Colours of the picture art.
struct ArtColour {
  char key;
  uint8_t r, g, b;
};
inline constexpr ArtColour kArt[] = {
    {'a', 200, 60, 40},    // awning cloth
    {'b', 230, 210, 120},  // second awning colour
    {'g', 90, 140, 60},    // ground
    {'d', 20, 20, 40},     // dark outline
    {'r', 40, 40, 20},     // dark but reddish: not outline
};

inline TileEditRoof roof(int x0, int z0, int x1, int z1, int shape, int eave, int ridge, bool open = false,
                         bool along_x = false, int gables = 1, int shift_x = 0, int shift_z = 0) {
  TileEditRoof r{};
  r.first_column = x0;
  r.first_row = z0;
  r.last_column = x1;
  r.last_row = z1;
  r.axis_x = along_x;
  r.gables = gables;
  r.eave = eave;
  r.ridge = ridge;
  r.shape = shape;
  r.open = open;
  r.shift_x = shift_x;
  r.shift_z = shift_z;
  return r;
}

inline TileEditBox box(int x, int z, int top, int peak, int size_x = 8, int size_z = 8, bool along_x = false,
                       int shift_x = 0, int shift_z = 0) {
  TileEditBox b{};
  b.column = x;
  b.row = z;
  b.top = top;
  b.peak = peak;
  b.size_x = size_x;
  b.size_z = size_z;
  b.shift_x = shift_x;
  b.shift_z = shift_z;
  b.axis_x = along_x;
  return b;
}

// The roof's top height at a world point, from the tile editor's shape
// table (independent of the pass's own solid).
inline float oracle_height(const TileEditRoof& R, const zan::RoofRect& q, float x, float z) {
  const float Hr = 8.0f * R.ridge, He = 8.0f * R.eave, rise = Hr - He;
  const float xspan = q.xmax - q.xmin, zspan = q.zmax - q.zmin;
  if (R.shape <= 2) {
    const float p = R.axis_x ? z : x, lo = R.axis_x ? q.zmin : q.xmin, hi = R.axis_x ? q.zmax : q.xmax;
    const float w = (hi - lo) / R.gables;
    int i = static_cast<int>((p - lo) / w);
    i = std::max(0, std::min(i, R.gables - 1));
    const float s = lo + i * w;
    if (R.shape == 0) return Hr - rise / (w / 2) * std::fabs(p - (s + w / 2));
    if (R.shape == 1) return Hr - rise / w * (p - s);
    return Hr - rise / w * (s + w - p);
  }
  if (R.shape <= 10) {
    // Corners +X+Z, +X-Z, -X-Z, -X+Z: the peak (3..6) or the low point (7..10).
    const int c = (R.shape - 3) % 4;
    const float dx = (c == 0 || c == 1) ? q.xmax - x : x - q.xmin;
    const float dz = (c == 0 || c == 3) ? q.zmax - z : z - q.zmin;
    const float f = std::max(dx / xspan, dz / zspan);
    return R.shape <= 6 ? Hr - rise * f : He + rise * f;
  }
  return Hr - rise * std::max(std::fabs(x - (q.xmin + q.xmax) / 2) / (xspan / 2),
                              std::fabs(z - (q.zmin + q.zmax) / 2) / (zspan / 2));
}

// What the pixel at (u, v) from the map origin shows of a closed roof:
// stepping t down from the front, the first point on or under the roof.
struct SightHit {
  bool hit = false;
  float t = 0.0f;
  int face = 0;
};
inline SightHit oracle_sight(const TileEditRoof& R, const zan::RoofRect& q, float u, float v, float step = 0.001f) {
  const float X0 = u + 2.0f * v, Z0 = 2.0f * v - u;
  const float tmin = std::max(q.xmin - X0, q.zmin - Z0), tmax = std::min(q.xmax - X0, q.zmax - Z0);
  SightHit out;
  if (tmax < tmin) return out;
  const float front = oracle_height(R, q, X0 + tmax, Z0 + tmax);
  if (front + 1e-3f >= tmax) return {true, tmax, q.xmax - X0 <= q.zmax - Z0 ? 1 : 2};
  const int steps = static_cast<int>(std::ceil((tmax - tmin) / step));
  for (int k = 1; k <= steps; ++k) {
    const float t = k == steps ? tmin : tmax - static_cast<float>(k) * step;
    if (t <= oracle_height(R, q, X0 + t, Z0 + t) + 1e-3f) {
      // A cliff just in front (the surface drops by more than a slope can
      // over one step) is a wall facing the viewer.
      const float ahead = oracle_height(R, q, X0 + t + 2 * step, Z0 + t + 2 * step);
      const float here = oracle_height(R, q, X0 + t, Z0 + t);
      int face = 0;
      if (here - ahead > 1.0f) face = R.axis_x ? 2 : 1;
      return {true, t, face};
    }
  }
  return out;
}

// Whether an awning leaves the pixel because its line passes more than the
// skirt (4) below the front edge.
inline bool skirted(const TileEditRoof& R, const zan::RoofRect& q, int u, int v) {
  const float X0 = u + 2.0f * v, Z0 = 2.0f * v - u;
  const float tmax = std::min(q.xmax - X0, q.zmax - Z0);
  return oracle_height(R, q, X0 + tmax, Z0 + tmax) - tmax > 4.0f;
}

class RoofTest : public terrain_test::TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    for (const char* name : kRoofSwitches) unsetenv(name);
    env_reset_for_tests();
    zan::roofs_detail::reset_for_tests();
    zan::g_pixel_layers = nullptr;
    zan::g_fill_frame_rgb = nullptr;
    zan::g_layer_roof.clear();
    zan::g_layer_awning.clear();
    zan::g_roof_under_patches.clear();
  }
  void TearDown() override {
    for (const char* name : kRoofSwitches) unsetenv(name);
    env_reset_for_tests();
    zan::g_fill_frame_rgb = nullptr;
    zan::g_pixel_layers = nullptr;
    TerrainTest::TearDown();
  }

 public:
  // A frame of W x H with every pixel on BG1 over nothing, no picture, and
  // the terrain's layers empty (nothing covered).
  SceneBuild& frame(int W, int H, int OX, int OY) {
    SceneBuild& b = scene(0, W, H, OX, OY);
    codes_.assign(static_cast<size_t>(W) * H, 0xF1);
    b.codes = codes_.data();
    b.roof_cache_check = false;
    zan::reset_terrain_layers(W, H, 0, OY, 0);
    zan::g_layer_wx.clear();
    zan::g_layer_wz.clear();
    zan::g_layer_roof.clear();
    zan::g_layer_awning.clear();
    zan::g_fill_frame_rgb = nullptr;
    return b;
  }
  // The terrain drawn under the frame: the fixture's cells (flat when not
  // given otherwise), behind layers on or off.
  void terrain(SceneBuild& b, bool with_behind) {
    behind(with_behind);
    b.capture = &zan::g_frame_capture;
    b.terrain_pass();
  }
  void add(SceneBuild& b, const TileEditRoof& r) {
    b.roofs.push_back(r);
    b.roof_rects.push_back(zan::make_roof_rect(r));
    b.any_open = b.any_open || r.open;
  }
  void add(SceneBuild& b, const TileEditBox& x) { b.boxes.push_back(zan::make_box_rect(x)); }

  // Sets the layer code byte of every pixel (low nibble the top layer).
  template <class F>
  void codes_by(const SceneBuild& b, F code_at) {
    for (int r = 0; r < b.height; ++r)
      for (int c = 0; c < b.width; ++c) codes_[at(b, c, r)] = static_cast<uint8_t>(0xF0 | code_at(c, r));
  }
  // ASCII art of layer codes ('0'..'4'; other characters keep the code)
  // with its top-left pixel at (x, y).
  void codes_art(const SceneBuild& b, int x, int y, const std::vector<std::string>& rows) {
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i)
        if (rows[j][i] >= '0' && rows[j][i] <= '4')
          codes_[at(b, x + static_cast<int>(i), y + static_cast<int>(j))] =
              static_cast<uint8_t>(0xF0 | (rows[j][i] - '0'));
  }
  // The frame picture, filled with `fill` (an art key), published as the
  // frame the scene pixels fill from.
  void picture(const SceneBuild& b, char fill) {
    rgb_.assign(static_cast<size_t>(b.width) * b.height * 3, 0);
    for (size_t i = 0; i < static_cast<size_t>(b.width) * b.height; ++i) paint(i, fill);
    zan::g_fill_frame_rgb = rgb_.data();
  }
  void paint(size_t i, char key) {
    for (const ArtColour& a : kArt) {
      if (a.key != key) continue;
      rgb_[3 * i] = a.r;
      rgb_[3 * i + 1] = a.g;
      rgb_[3 * i + 2] = a.b;
    }
  }
  void picture_art(const SceneBuild& b, int x, int y, const std::vector<std::string>& rows) {
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i)
        paint(at(b, x + static_cast<int>(i), y + static_cast<int>(j)), rows[j][i]);
  }
  // Both passes of the roofs, as the pass driver runs them.
  static void draw(SceneBuild& b) {
    b.roof_hit = false;
    b.roof_key = 0;
    b.roofs_pass();
    b.roof_boxes_keep();
  }

  std::vector<uint8_t> codes_;
  std::vector<uint8_t> rgb_;
};

// A digest of the eighteen layers of a roof result.
inline uint64_t roof_digest() {
  uint64_t h = 0x14650fb0739d0383ull;
  auto mix = [&h](const auto& layer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(layer.data());
    for (size_t i = 0; i < layer.size() * sizeof(layer[0]); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    h = (h ^ layer.size()) * 0x100000001b3ull;
  };
  using namespace zan;
  mix(g_layer_xz);
  mix(g_layer_y);
  mix(g_layer_covered);
  mix(g_layer_surface);
  mix(g_layer_face);
  mix(g_layer_ao);
  mix(g_layer_top_mark);
  mix(g_layer_slope);
  mix(g_layer_cell);
  mix(g_layer_wx);
  mix(g_layer_wz);
  mix(g_layer_bxz);
  mix(g_layer_by);
  mix(g_layer_back);
  mix(g_layer_back_ao);
  mix(g_layer_roof);
  mix(g_layer_awning);
  for (const UnderPatch& p : g_roof_under_patches)
    h = (h ^ (uint64_t{p.index} << 24 | p.r << 16 | p.g << 8 | p.b)) * 0x100000001b3ull;
  return h;
}

}  // namespace roof_test
