// The BG1 shapes fixture: a scene build of a small frame (margins L = T = 0)
// whose cells stand on a prop-ground table of the test's own, layer codes
// from ASCII art, and captured BG1 cells served pixel by pixel: every 8 x 8
// map tile a shape touches gets a tile of its own in the BG1 tile bytes.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/bg1_shapes.h"
#include "zan/layers/cutouts.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/map_settings.h"

namespace bg1_test {

using zan::zan_focus_detail::SceneBuild;

inline const char* const kSwitches[] = {"ZAN_BG1_PROPS_CUT", "ZAN_BG1_PROPS_UNDER_LIGHT", "ZAN_BG1_PROPS_LOG",
                                        "ZAN_BG1_CACHE",     "ZAN_BG1_CACHE_CHECK",       "ZAN_PROP_GROUP_BY_PLACE",
                                        "ZAN_SCENE_PROPS_KEEP", "ZAN_SCENE_PROPS_CHECK"};

// The prop ground of every grid cell; -2 (no ground) unless a case sets it.
inline std::array<int32_t, 96 * 96> g_ground;
inline int32_t sample_ground(const void*, int x, int z) { return g_ground[(z + 32) * 96 + (x + 32)]; }
inline int grid(int c, int r) { return (r + 32) * 96 + (c + 32); }

// Layer codes by art key: BG1 on top over the backdrop, BG0, sprite, BG2,
// BG3 over BG1, the backdrop alone, no code.
inline uint8_t code_of(char key) {
  switch (key) {
    case '1': return 0x51;
    case '0': return 0x10;
    case '4': return 0x14;
    case '2': return 0x12;
    case '3': return 0x13;
    case '.': return 0xF5;
    case 'x': return 0xFF;
    default: return 0;
  }
}

// Served-array pixel of the screen's top-left corner.
constexpr int kOrigin = 128;
constexpr int kRows = 48;

class Bg1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    g_ground.fill(-2);
    zan::g_frame_capture = zan::FrameCapture{};
    zan::g_layer_awning.clear();
    zan::g_layer_flame.clear();
    zan::g_layer_bg1_shape.clear();
    zan::g_hidden_prop_pixels.clear();
    zan::g_cell_prop_flag.fill(0);
    zan::g_bg1_shape_cache = zan::Bg1ShapeCache{};
    zan::bg1_shapes_detail::forget_opaque_map();
    memo_.fill(static_cast<int32_t>(0x80000000u));
    lead_x_ = lead_y_ = 0;
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
  }

 public:
  static void set_switch(const char* name, const char* value = "1") {
    setenv(name, value, 1);
    env_reset_for_tests();
  }

  // A W x H frame of backdrop codes on map `map` with map origin (OX, OY),
  // no cell standing on any ground, the sun straight overhead, the served cells armed with no lead and no
  // tile in them yet.
  SceneBuild& frame(int W, int H, int OX = 32, int OY = 0, int map = 102) {
    build_ = std::make_unique<SceneBuild>();
    SceneBuild& b = *build_;
    b.width = W;
    b.height = H;
    b.capture = &zan::g_frame_capture;
    b.map_id = map;
    b.screen_x = b.screen_y = 0;
    b.origin_x = OX;
    b.origin_y = OY;
    b.bg1_props = true;
    b.pixel_count = static_cast<int64_t>(W) * H;
    codes_.assign(static_cast<size_t>(W) * H, code_of('.'));
    b.codes = codes_.data();
    memo_.fill(static_cast<int32_t>(0x80000000u));
    g_ground.fill(-2);
    b.height_sampler[0] = zan::zan_focus_detail::HeightSampler{memo_.data(), &sample_ground, &b, 0};
    zan::FrameCapture& c = zan::g_frame_capture;
    std::memset(c.map_cells.served_bg1, 0, sizeof c.map_cells.served_bg1);
    // Cases of one test share no cached result (the map number is not part
    // of the cache's key).
    zan::g_bg1_shape_cache = zan::Bg1ShapeCache{};
    c.map_cells_ok = 1;
    c.regs_valid = 1;
    c.map_cells.rows = kRows;
    c.map_cells.origin[0] = c.map_cells.origin[1] = kOrigin;
    c.map_cells.origin[2] = c.map_cells.origin[3] = kOrigin;
    c.bg1_scroll[0] = c.bg1_scroll[1] = kOrigin & 0x1FF;
    c.bg1_tiles.assign(32, 0);  // tile 0 stays transparent
    fresh_layers();
    return b;
  }
  // The layers as the passes before this one leave them.
  void fresh_layers() {
    const size_t n = codes_.size();
    zan::g_layer_xz.assign(n, -7);
    zan::g_layer_y.assign(n, 0);
    zan::g_layer_surface.assign(n, 1);
    zan::g_layer_prop.assign(n, zan::kLayerNoProp);
    zan::g_layer_prop_id.assign(n, zan::kLayerNoPropId);
    zan::g_hidden_prop_pixels.clear();
    zan::g_cell_prop_flag.fill(0);
    memo_.fill(static_cast<int32_t>(0x80000000u));
  }
  size_t at(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(build_->width) + x; }
  void set_code(int x, int y, char key) { codes_[at(x, y)] = code_of(key); }
  // Art of layer codes with its top-left pixel at (x, y); ' ' keeps the code.
  void codes_art(int x, int y, const std::vector<std::string>& rows) {
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i)
        if (rows[j][i] != ' ') set_code(x + static_cast<int>(i), y + static_cast<int>(j), rows[j][i]);
  }
  // A filled rectangle of codes [x0, x1] x [y0, y1], clipped to the view.
  void codes_rect(int x0, int y0, int x1, int y1, char key) {
    for (int y = std::max(y0, 0); y <= std::min(y1, build_->height - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, build_->width - 1); ++x) set_code(x, y, key);
  }
  // The frame's BG1 scroll runs ahead of the scroll the cells were served
  // at; served pixels set afterwards follow it.
  void set_lead(int x, int y) {
    lead_x_ = x;
    lead_y_ = y;
    zan::g_frame_capture.bg1_scroll[0] = (kOrigin + x) & 0x1FF;
    zan::g_frame_capture.bg1_scroll[1] = (kOrigin + y) & 0x1FF;
  }
  // One opaque pixel of the served BG1 cells under scene pixel (x, y).
  void served(int x, int y) {
    zan::FrameCapture& c = zan::g_frame_capture;
    const int mx = x + kOrigin + lead_x_, my = y + kOrigin + lead_y_;
    ASSERT_TRUE(mx >= 0 && mx < 1024 && my >= 0 && my < kRows * 8);
    uint16_t& e = c.map_cells.served_bg1[my / 8][mx / 8];
    if (e == 0) {
      e = static_cast<uint16_t>(c.bg1_tiles.size() / 32);
      c.bg1_tiles.resize(c.bg1_tiles.size() + 32, 0);
    }
    const int p = mx & 7;
    uint8_t& byte = c.bg1_tiles[static_cast<size_t>(e & 0x3FF) * 32 + 4 * static_cast<size_t>(my & 7) + p / 2];
    byte = static_cast<uint8_t>(byte | ((p & 1) ? 0x30 : 0x03));
  }
  void served_rect(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) served(x, y);
  }
  // A cell standing at prop ground `g`.
  static void ground(int c, int r, int g) { g_ground[static_cast<size_t>(grid(c, r))] = g; }

  SceneBuild& build() { return *build_; }

  // The log without the agreement line.
  static std::string shape_lines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
      if (line.rfind("bg1_shape: map agrees", 0) != 0) out += line;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  // Pixels of the frame the pass gave to shape `shape`.
  size_t shape_pixels(uint32_t shape) const {
    size_t count = 0;
    for (uint32_t v : zan::g_layer_bg1_shape) count += v == shape;
    return count;
  }

 protected:
  std::unique_ptr<SceneBuild> build_;
  std::vector<uint8_t> codes_;
  std::array<int32_t, 96 * 96> memo_{};
  int lead_x_ = 0, lead_y_ = 0;
};

}  // namespace bg1_test
