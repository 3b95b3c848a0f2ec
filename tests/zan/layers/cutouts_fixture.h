// The cut-out fixture: the cell fixture's captured cell table and terrain
// records, a scene build over them for a chosen frame and map origin, the
// terrain layers filled by hand (nothing covered unless a case says so),
// layer codes and a frame picture from ASCII art, and doubles for whether
// props and walls are lifted and for the flame cards. Include it from one
// source of a test program only.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../scene/cells_fixture.h"
#include "runtime/env.h"
#include "zan/layers/cutouts.h"
#include "zan/layers/cutouts_detail.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/focus_cam.h"

namespace cutouts_test {
inline bool g_props_lifted = false;
inline bool g_walls_lifted = false;
inline int g_flame_calls = 0;
// Pixels the flame double marks as covered by flame card 1.
inline std::vector<size_t> g_flame_pixels;
}  // namespace cutouts_test

inline bool props_lifted_double() { return cutouts_test::g_props_lifted; }
inline bool walls_lifted_double() { return cutouts_test::g_walls_lifted; }
inline const ScopedCalls<zan::LiftSwitchCalls> g_lift_doubles{
    zan::lift_switch_calls(), {.props_on = props_lifted_double, .walls_on = walls_lifted_double}};
inline void flame_cards_double(const uint8_t*, int W, int H, int, int, int, int) {
  ++cutouts_test::g_flame_calls;
  zan::g_layer_flame.assign(static_cast<size_t>(W) * H, 0);
  for (size_t i : cutouts_test::g_flame_pixels) zan::g_layer_flame[i] = 1;
}
inline const ScopedCalls<zan::CutoutPassCalls> g_flame_double{zan::cutout_pass_calls(),
                                                              {.flame_cards = flame_cards_double}};

namespace cutouts_test {

using zan::zan_focus_detail::SceneBuild;

inline const char* const kSwitches[] = {
    "ZAN_PROP_BELOW",          "ZAN_PERSP_CUT_LATER_WINS", "ZAN_NO_PLACED_CUTOUTS",  "ZAN_SPIRE_MIDDLE",
    "ZAN_PERSP_BUSH_CORNER",   "ZAN_PERSP_ROCK_CORNER",    "ZAN_PERSP_POT_CORNER",   "ZAN_PERSP_STALAGMITE_CORNER",
    "ZAN_TOP_STAND_LIFT_ALL",  "ZAN_SPIRE_CORNER_DEPTH",   "ZAN_PERSP_POT_FROM_TOP", "ZAN_STONE_CORNER",
    "ZAN_MIDDLE_V_CLIFF",      "ZAN_NO_V_STEPS",           "ZAN_SPIRE_TAKES_BG1_FLOOR", "ZAN_PERSP_SPIRE_TAKES_TALLER",
    "ZAN_SPIRE_FLAT_FRONT",    "ZAN_SPIRE_FLAT_CARD",      "ZAN_STALAGMITE_FLAT_CARD", "ZAN_V_TAKES_BG1_FLOOR",
    "ZAN_BUSH_FLAT_CARD",      "ZAN_PINE_LATER_TAKES",     "ZAN_PINE_SPREAD",        "ZAN_PINE_NO_BG0",
    "ZAN_DRAWN_CORNER",        "ZAN_CUTOUT_KEEP",          "ZAN_CUTOUT_KEEP_CHECK"};

// Picture colours by art key.
struct ArtColour {
  char key;
  uint8_t r, g, b;
};
inline constexpr ArtColour kArt[] = {
    {'g', 90, 140, 60},   // ground
    {'d', 20, 20, 60},    // dark blue
    {'o', 200, 120, 40},  // a prop's own colour
    {'t', 120, 90, 70},   // a taller cell's colour
    {'y', 250, 250, 10},  // neither
};

class CutoutsTest : public cells_test::CellsTest {
 protected:
  void SetUp() override {
    CellsTest::SetUp();
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    g_props_lifted = g_walls_lifted = false;
    g_flame_calls = 0;
    g_flame_pixels.clear();
    zan::g_pixel_layers = nullptr;
    zan::g_fill_frame_rgb = nullptr;
    zan::g_bodies_classified = false;
    zan::g_layer_awning.clear();
    zan::g_layer_flame.clear();
    zan::g_layer_base_xz.clear();
    zan::g_layer_base_y.clear();
    zan::g_layer_base_surface.clear();
    zan::g_layer_blob_prio.clear();
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    zan::g_fill_frame_rgb = nullptr;
    zan::g_pixel_layers = nullptr;
    CellsTest::TearDown();
  }

 public:
  static void set_switch(const char* name, const char* value = "1") {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  // Every map cell plain walkable ground at level 0 (tile byte 0, no record
  // class).
  void flat() {
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) cell(x, z, 0, 0, true);
  }
  // A build of the map's cells (set the cells first) for a W x H frame,
  // margins 0, map origin (OX, OY); every pixel BG1 over nothing, the
  // terrain layers reset and nothing covered.
  SceneBuild& frame(int map, int W, int H, int OX, int OY) {
    SceneBuild& b = setup(map);
    b.width = W;
    b.height = H;
    b.screen_x = b.screen_y = 0;
    b.origin_x = OX;
    b.origin_y = OY;
    b.bg1_props = false;
    codes_.assign(static_cast<size_t>(W) * H, 0xF1);
    b.codes = codes_.data();
    zan::reset_terrain_layers(W, H, 0, OY, 0);
    return b;
  }
  static size_t at(const SceneBuild& b, int column, int row) { return static_cast<size_t>(row) * b.width + column; }
  // The top layer code of one pixel.
  void code(const SceneBuild& b, int column, int row, int top) { codes_[at(b, column, row)] = static_cast<uint8_t>(0xF0 | top); }
  // Layer codes over a rectangle [c0, c1) x [r0, r1).
  void codes_rect(const SceneBuild& b, int c0, int r0, int c1, int r1, int top) {
    for (int r = std::max(0, r0); r < std::min(b.height, r1); ++r)
      for (int c = std::max(0, c0); c < std::min(b.width, c1); ++c) code(b, c, r, top);
  }
  // ASCII art of layer codes ('0'..'4'; other characters keep the code)
  // with its top-left pixel at (x, y).
  void codes_art(const SceneBuild& b, int x, int y, const std::vector<std::string>& rows) {
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i)
        if (rows[j][i] >= '0' && rows[j][i] <= '4') code(b, x + static_cast<int>(i), y + static_cast<int>(j), rows[j][i] - '0');
  }
  // The frame picture filled with an art colour.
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
        if (rows[j][i] != ' ') paint(at(b, x + static_cast<int>(i), y + static_cast<int>(j)), rows[j][i]);
  }
  // A unit in front of the pixels around (sx, top + 12), classified this
  // frame, priority 0; `layers` becomes the frame's pixel layers.
  void unit_in_front(const SceneBuild& b, int sx, int top, std::vector<uint8_t>& layers) {
    layers.assign(codes_.size(), 0x22);
    zan::g_layer_blob_prio.assign(codes_.size(), 0);
    zan::g_bodies_classified = true;
    for (int r = top + 10; r < top + 16; ++r)
      for (int k = sx - 2; k <= sx + 2; ++k) {
        code(b, k, r, 4);
        layers[at(b, k, r)] = 0x14;
      }
    zan::g_pixel_layers = layers.data();
  }
  // The cell id, card column and the row of a level of a map cell.
  static int id(int x, int z) { return zan::scene_cell_index(x, z); }
  static int column(const SceneBuild& b, int x, int z) { return b.screen_x + b.origin_x + 16 * (x - z); }
  static int row(const SceneBuild& b, int x, int z, int level) { return b.screen_y + b.origin_y + 8 * (x + z - level); }
  static bool cut(const SceneBuild& b, int column, int row) { return zan::g_layer_prop[at(b, column, row)] == 0; }
  static int32_t depth(const SceneBuild& b, int column, int row) { return zan::g_layer_xz[at(b, column, row)]; }

  std::vector<uint8_t> codes_;
  std::vector<uint8_t> rgb_;
};

}  // namespace cutouts_test
