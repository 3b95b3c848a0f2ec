// The widescreen background callbacks: the row form against the pixel rule
// over random frame states, the named cases of the pixel rule, the margin
// entries from the map-cell source and the row check.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../settings/map_painter.h"
#include "console/io_registers.h"
#include "support/scoped_env.h"
#include "zan/hooks/ws_state.h"
#include "zan/settings/map_source.h"
#include "zan/wide/ws_background.h"

namespace {

using map_painter::MapScene;

// Every widescreen global back to its start value.
void clear_frame_state() {
  using namespace zan;
  g_ws_io = nullptr;
  g_ws_vram = nullptr;
  g_ws_left = g_ws_right = g_ws_top = g_ws_bottom = 0;
  g_ws_world_bg2 = g_ws_sea_bg2 = g_ws_magic_circle = false;
  g_ws_layers = 0;
  g_ws_bar = g_ws_hud_anchor = g_ws_panel_pin = g_ws_hide_unit_panel = g_ws_panel_extend = false;
  g_ws_arrow_hide = g_ws_top_window = g_ws_bottom_window = false;
  std::memset(g_ws_top_window_cells, 0, sizeof g_ws_top_window_cells);
  g_ws_ui_shift_valid = false;
  std::memset(g_ws_ui_occupied, 0, sizeof g_ws_ui_occupied);
  std::memset(g_ws_ui_hshift, 0, sizeof g_ws_ui_hshift);
  std::memset(g_ws_ui_vshift, 0, sizeof g_ws_ui_vshift);
  std::memset(g_ws_uniform, 0, sizeof g_ws_uniform);
  g_ws_panel_found = false;
  g_ws_unit_box_x = g_ws_unit_box_y = g_ws_pin_x = g_ws_pin_y = 0;
  g_ws_bar_found = false;
  g_ws_bar_shift = 0;
  g_ws_rows_any = false;
  std::memset(g_ws_row_flag, 0, sizeof g_ws_row_flag);
  std::memset(g_ws_row_vshift, 0, sizeof g_ws_row_vshift);
  g_ws_panel_layer = -1;
  g_ws_panel_x0 = 0;
  g_ws_panel_x1 = -1;
  g_ws_panel_y0 = 0;
  g_ws_panel_period = 0;
}

class WsBackground : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_BGX_ROW_CHECK", "ZAN_WS_NO_MAP_SOURCE"})
      env_.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    env_.push_back(std::make_unique<env_test::ScopedEnv>("ZAN_NO_MAP_EXT", "1"));
    zan::map_source_reset_for_tests("", 0);
    zan::bgx_row_reset_for_tests();
    clear_frame_state();
    io_.fill(0);
    vram_.assign(0x18000, 0);
    zan::g_ws_io = io_.data();
    zan::g_ws_vram = vram_.data();
  }
  void TearDown() override {
    clear_frame_state();
    zan::map_source_frame(nullptr, nullptr, nullptr, false);
    while (!env_.empty()) env_.pop_back();
  }
  void margins(int left, int right, int top, int bottom) {
    zan::g_ws_left = left;
    zan::g_ws_right = right;
    zan::g_ws_top = top;
    zan::g_ws_bottom = bottom;
  }
  static void occupy(int layer, int row, int col, int hshift, int vshift) {
    zan::g_ws_ui_occupied[layer - 2][row][col] = 1;
    zan::g_ws_ui_hshift[layer - 2][row][col] = static_cast<int8_t>(hshift);
    zan::g_ws_ui_vshift[layer - 2][row][col] = static_cast<int8_t>(vshift);
  }
  struct Answer {
    int32_t value, column;
    bool operator==(const Answer&) const = default;
  };
  static Answer pixel(uint32_t layer, int32_t x, int32_t y) {
    int32_t c = -999;
    const int32_t a = zan::ws_line_x(layer, x, y, &c);
    return {a, a == 1 ? c : 0};
  }
  static Answer line(uint32_t layer, int32_t x, int32_t y) {
    int32_t c = -999;
    const int32_t a = zan::ws_line_y(layer, x, y, &c);
    return {a, a == 1 ? c : 0};
  }
  static std::vector<Answer> row(uint32_t layer, int32_t y, int32_t x0, uint32_t n) {
    std::vector<int8_t> values(n, 77);
    std::vector<int32_t> columns(n, -999);
    EXPECT_EQ(zan::bgx_row(layer, y, x0, n, values.data(), columns.data()), 1);
    std::vector<Answer> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({values[i] == -1 ? -1 : values[i], columns[i]});
    return out;
  }

  std::array<uint8_t, 0x400> io_{};
  std::vector<uint8_t> vram_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

// A random frame state: margins, served layers, UI tables, pin, bar, rows,
// side panel, spell circle, the edge tiles in VRAM and the map-cell source
// armed or not.
struct RandomFrame {
  std::mt19937 rng{20240611};
  MapScene armed_scene;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(0, 99) < percent; }

  void make(std::vector<uint8_t>& vram, std::array<uint8_t, 0x400>& io) {
    using namespace zan;
    clear_frame_state();
    g_ws_io = io.data();
    g_ws_vram = vram.data();
    const int wide = pick(0, 3);
    g_ws_left = wide == 0 ? 0 : pick(0, 15) * 8;
    g_ws_right = wide == 0 ? 0 : pick(0, 15) * 8;
    g_ws_top = chance(30) ? 0 : pick(0, 60);
    g_ws_bottom = chance(30) ? 0 : pick(0, 60);
    g_ws_layers = static_cast<uint32_t>(pick(0, 15));
    g_ws_sea_bg2 = chance(20);
    g_ws_world_bg2 = chance(25);
    g_ws_magic_circle = chance(10);
    g_ws_hud_anchor = chance(60);
    g_ws_panel_pin = chance(40);
    g_ws_hide_unit_panel = chance(30);
    g_ws_bar = chance(60);
    g_ws_panel_extend = chance(60);
    g_ws_ui_shift_valid = chance(80);
    const int8_t hshifts[3] = {0, static_cast<int8_t>(g_ws_right), static_cast<int8_t>(-g_ws_left)};
    const int8_t vshifts[3] = {0, static_cast<int8_t>(g_ws_bottom), static_cast<int8_t>(-g_ws_top)};
    const int density = pick(0, 60);
    for (int t = 0; t < 2; ++t)
      for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) {
          g_ws_ui_occupied[t][r][c] = chance(density) ? 1 : 0;
          g_ws_ui_hshift[t][r][c] = hshifts[pick(0, 2)];
          g_ws_ui_vshift[t][r][c] = vshifts[pick(0, 2)];
        }
    g_ws_uniform[0] = chance(10);
    g_ws_uniform[1] = chance(10);
    g_ws_panel_found = chance(50);
    g_ws_unit_box_x = pick(0, 160);
    g_ws_unit_box_y = pick(0, 104);
    g_ws_pin_x = pick(0, 400);
    g_ws_pin_y = pick(-60, 160);
    g_ws_bar_found = chance(50);
    g_ws_bar_shift = chance(50) ? 0 : pick(-10, 60);
    g_ws_rows_any = chance(50);
    for (int r = 0; r < 20; ++r) {
      g_ws_row_flag[r] = chance(20);
      g_ws_row_vshift[r] = vshifts[pick(0, 2)];
    }
    g_ws_panel_layer = pick(1, 3);
    g_ws_panel_x0 = pick(0, 239);
    g_ws_panel_x1 = pick(0, 239);
    g_ws_panel_y0 = pick(0, 159);
    g_ws_panel_period = chance(20) ? 0 : pick(1, 100);
    // Edge tiles: scrolls and a sparse map in each layer's screen block.
    for (int layer = 0; layer < 4; ++layer) {
      const uint16_t cnt = static_cast<uint16_t>((pick(0, 3) << 14) | ((16 + 4 * layer) << 8));
      io[gba::kBg0cnt + 2 * layer] = static_cast<uint8_t>(cnt);
      io[gba::kBg0cnt + 1 + 2 * layer] = static_cast<uint8_t>(cnt >> 8);
      const int hofs = pick(0, 511), vofs = pick(0, 511);
      io[gba::kBg0hofs + 4 * layer] = static_cast<uint8_t>(hofs);
      io[gba::kBg0hofs + 1 + 4 * layer] = static_cast<uint8_t>(hofs >> 8);
      io[gba::kBg0vofs + 4 * layer] = static_cast<uint8_t>(vofs);
      io[gba::kBg0vofs + 1 + 4 * layer] = static_cast<uint8_t>(vofs >> 8);
    }
    for (int k = 0; k < 256; ++k) vram[16 * 0x800 + 2 * static_cast<uint32_t>(pick(0, 8 * 1024 - 1))] ^= 1;
    if (chance(50)) {
      armed_scene.frame();
    } else {
      zan::map_source_frame(nullptr, nullptr, nullptr, false);
    }
  }
};

TEST_F(WsBackground, TheRowFormAgreesWithThePixelRuleOverRandomFrames) {
  RandomFrame random;
  long spans = 0, served = 0, armed = 0;
  for (int state = 0; state < 10000; ++state) {
    random.make(vram_, io_);
    armed += zan::map_source_active();
    const int width = zan::g_ws_left + 240 + zan::g_ws_right;
    for (uint32_t layer = 0; layer < 4; ++layer) {
      for (int k = 0; k < 3; ++k) {
        const int y = random.pick(-zan::g_ws_top - 2, 159 + zan::g_ws_bottom + 2);
        // Mostly whole view lines; sometimes a part, or a span wider than
        // the row form takes whole.
        int x0 = 0;
        uint32_t n = static_cast<uint32_t>(width);
        if (random.chance(25)) {
          x0 = random.pick(-8, width);
          n = static_cast<uint32_t>(random.pick(0, width + 8));
        } else if (random.chance(3)) {
          x0 = -50;
          n = 600;
        }
        const std::vector<Answer> fast = row(layer, y, x0, n);
        for (uint32_t i = 0; i < n; ++i) {
          const Answer slow = pixel(layer, x0 + static_cast<int32_t>(i), y);
          served += slow.value == 1;
          if (fast[i] == slow) continue;
          ADD_FAILURE() << "state " << state << " bg" << layer << " y=" << y << " x=" << x0 + static_cast<int>(i)
                        << ": row (" << fast[i].value << "," << fast[i].column << ") pixel (" << slow.value << ","
                        << slow.column << ")";
          return;
        }
        ++spans;
      }
    }
  }
  // The states reach the map-cell source and the column-taking outcomes.
  EXPECT_GT(armed, 1000);
  EXPECT_GT(served, 100000);
  EXPECT_EQ(spans, 10000 * 4 * 3);
}

TEST_F(WsBackground, ScreenPixelsOfTheMapLayersDrawAsTheConsoleDoes) {
  RandomFrame random;
  for (int state = 0; state < 200; ++state) {
    random.make(vram_, io_);
    for (uint32_t layer : {0u, 1u})
      for (int x : {zan::g_ws_left, zan::g_ws_left + 100, zan::g_ws_left + 239})
        EXPECT_EQ(pixel(layer, x, 40), (Answer{0, 0})) << state;
  }
}

TEST_F(WsBackground, TheSpellCircleOnBg2StaysOnTheScreen) {
  margins(64, 64, 20, 20);
  zan::g_ws_magic_circle = true;
  zan::g_ws_layers = 7;
  zan::g_ws_hud_anchor = true;
  EXPECT_EQ(pixel(2, 63, 10), (Answer{-1, 0}));
  EXPECT_EQ(pixel(2, 64, 10), (Answer{0, 0}));
  EXPECT_EQ(pixel(2, 303, 10), (Answer{0, 0}));
  EXPECT_EQ(pixel(2, 304, 10), (Answer{-1, 0}));
  const std::vector<Answer> r = row(2, 10, 60, 248);
  EXPECT_EQ(r[3], (Answer{-1, 0}));
  EXPECT_EQ(r[4], (Answer{0, 0}));
  EXPECT_EQ(r[243], (Answer{0, 0}));
  EXPECT_EQ(r[244], (Answer{-1, 0}));
  uint16_t e = 0;
  EXPECT_EQ(zan::ws_margin_entry(2, 240, 10, &e), 0);
  EXPECT_EQ(zan::ws_margin_entry(2, -1, 10, &e), 0);
  EXPECT_EQ(zan::ws_margin_entry(2, 10, 160, &e), 0);
}

TEST_F(WsBackground, AUniformUiLayerRepeatsItsFirstTileColumnUnderTheAnchor) {
  margins(40, 40, 16, 16);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_uniform[1] = 1;
  for (int x : {0, 5, 39, 40, 41, 200, 319}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixel(3, x, -3), (Answer{1, (x - 40) & 7}));
    EXPECT_EQ(row(3, -3, 0, 320)[x], (Answer{1, (x - 40) & 7}));
    EXPECT_EQ(line(3, x, -3), (Answer{1, -3 & 7}));
    EXPECT_EQ(line(3, x, 170), (Answer{1, 170 & 7}));
  }
  // BG2 is not uniform: without UI tiles it draws nothing in the margins.
  EXPECT_EQ(pixel(2, 5, 10), (Answer{-1, 0}));
}

TEST_F(WsBackground, ThePinnedUnitBoxAndItsOwnPlace) {
  margins(80, 80, 0, 0);
  zan::g_ws_panel_pin = true;
  zan::g_ws_panel_found = true;
  zan::g_ws_unit_box_x = 150;
  zan::g_ws_unit_box_y = 90;
  zan::g_ws_pin_x = 320;
  zan::g_ws_pin_y = 100;
  // The pinned copy: the unit box's columns and lines.
  EXPECT_EQ(pixel(3, 320, 100), (Answer{1, 150}));
  EXPECT_EQ(pixel(3, 399, 155), (Answer{1, 229}));
  EXPECT_EQ(line(3, 399, 155), (Answer{1, 145}));
  EXPECT_EQ(pixel(3, 400, 100), (Answer{-1, 0}));
  EXPECT_EQ(pixel(3, 320, 156), (Answer{-1, 0}));
  // Without the anchor the box's own place on the screen stays empty, the
  // rest of the screen draws as the console does.
  EXPECT_EQ(pixel(3, 80 + 150, 90), (Answer{-1, 0}));
  EXPECT_EQ(pixel(3, 80 + 229, 145), (Answer{-1, 0}));
  EXPECT_EQ(pixel(3, 80 + 149, 90), (Answer{0, 0}));
  // Hidden, the pinned copy is not drawn.
  zan::g_ws_hide_unit_panel = true;
  EXPECT_EQ(pixel(3, 320, 100), (Answer{-1, 0}));
  EXPECT_EQ(line(3, 320, 100), (Answer{0, 0}));
}

TEST_F(WsBackground, UiElementsFollowTheirShiftIntoTheMargins) {
  margins(48, 48, 24, 24);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_ui_shift_valid = true;
  occupy(3, 2, 0, -48, 0);    // a window at the left edge slides left
  occupy(3, 19, 29, 48, 24);  // one at the bottom-right corner slides both ways
  occupy(3, 10, 10, 0, 0);    // one in the middle stays
  int32_t c = 0, s = 0;
  // Left: view x 0..7 show screen column 0..7 of row 2.
  EXPECT_TRUE(zan::ui_shift_source(3, 0, 16, &c, &s));
  EXPECT_EQ(c, 0);
  EXPECT_EQ(s, 16);
  EXPECT_EQ(pixel(3, 7, 23), (Answer{1, 7}));
  EXPECT_EQ(pixel(3, 48, 16), (Answer{-1, 0}));  // its old place is empty
  // Bottom right: shifted by the right and bottom margins.
  EXPECT_EQ(pixel(3, 48 + 232 + 48, 152 + 24), (Answer{1, 232}));
  EXPECT_EQ(line(3, 48 + 232 + 48, 152 + 24), (Answer{1, 152}));
  EXPECT_EQ(pixel(3, 48 + 80, 80), (Answer{1, 80}));
  EXPECT_EQ(line(3, 48 + 80, 80), (Answer{0, 0}));
  // Top and bottom margins both 0: only the unshifted line is tried, so
  // the corner element is not found at its shifted line.
  margins(48, 48, 0, 0);
  EXPECT_FALSE(zan::ui_shift_source(3, 48 + 232 + 48, 152 + 24, &c, &s));
  EXPECT_TRUE(zan::ui_shift_source(3, 48 + 80, 80, &c, &s));
}

TEST_F(WsBackground, TheBarLineStartsBelowItsShiftedTop) {
  margins(40, 40, 0, 30);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_bar = true;
  zan::g_ws_bar_found = true;
  zan::g_ws_bar_shift = 20;
  zan::g_ws_ui_shift_valid = true;
  EXPECT_EQ(pixel(3, 3, 20 + 139), (Answer{1, (3 - 40) & 7}));
  EXPECT_EQ(pixel(3, 3, 20 + 159), (Answer{1, (3 - 40) & 7}));
  EXPECT_EQ(pixel(3, 3, 20 + 138), (Answer{-1, 0}));  // on to the side panel: none
  EXPECT_EQ(pixel(3, 3, 20 + 160), (Answer{-1, 0}));
  EXPECT_EQ(line(3, 3, 20 + 150), (Answer{1, 150}));
  // Below the bar, a side panel repeated into the bottom margin: line 185
  // shows the panel's line 40 + (185 - 40) mod 32 = 57.
  zan::g_ws_panel_extend = true;
  zan::g_ws_panel_layer = 3;
  zan::g_ws_panel_x0 = 0;
  zan::g_ws_panel_x1 = 39;
  zan::g_ws_panel_y0 = 40;
  zan::g_ws_panel_period = 32;
  occupy(3, 57 / 8, 0, -40, 0);
  EXPECT_EQ(zan::ws_panel_row(3, 3, 185), 57);
  EXPECT_EQ(pixel(3, 3, 185), (Answer{1, 3}));
  EXPECT_EQ(row(3, 185, 0, 320)[3], (Answer{1, 3}));
  EXPECT_EQ(line(3, 3, 185), (Answer{1, 57}));
  EXPECT_EQ(zan::ws_panel_row(3, 3, 150), -1);  // screen lines are not repeated
  zan::g_ws_panel_x1 = 2;                          // the source column lies outside the panel
  EXPECT_EQ(zan::ws_panel_row(3, 3, 185), -1);
  EXPECT_EQ(pixel(3, 3, 185), (Answer{-1, 0}));
}

TEST_F(WsBackground, TheEdgeTileDecidesUnservedMargins) {
  margins(16, 16, 8, 8);
  const uint16_t cnt = 20 << 8;  // 32x32, screen base 20
  io_[0x08] = static_cast<uint8_t>(cnt);
  io_[0x09] = static_cast<uint8_t>(cnt >> 8);
  auto put_entry = [&](int col, int row, uint16_t e) {
    const uint32_t at = 20 * 0x800 + static_cast<uint32_t>(row * 32 + col) * 2;
    vram_[at] = static_cast<uint8_t>(e);
    vram_[at + 1] = static_cast<uint8_t>(e >> 8);
  };
  put_entry(0, 0, 5);        // left edge, tile row 0
  put_entry(239 >> 3, 1, 5);  // right edge, tile row 1
  // Lines -7..-1 with BG0VOFS 0 look at tile row 0, as line 0 does.
  for (int y = -7; y <= 7; ++y) EXPECT_TRUE(zan::ws_edge_tile_set(0, y, false)) << y;
  EXPECT_FALSE(zan::ws_edge_tile_set(0, -8, false));
  EXPECT_FALSE(zan::ws_edge_tile_set(0, 8, false));
  EXPECT_FALSE(zan::ws_edge_tile_set(0, 3, true));
  EXPECT_TRUE(zan::ws_edge_tile_set(0, 8, true));
  zan::g_ws_layers = 1;
  EXPECT_EQ(pixel(0, 3, -4), (Answer{0, 0}));
  EXPECT_EQ(pixel(0, 3, 12), (Answer{-1, 0}));
  EXPECT_EQ(pixel(0, 16 + 245, 12), (Answer{0, 0}));
  // Not a served layer: nothing in the margins.
  zan::g_ws_layers = 0;
  EXPECT_EQ(pixel(0, 3, -4), (Answer{-1, 0}));
  // Without VRAM the layer goes on past the edge.
  zan::g_ws_vram = nullptr;
  EXPECT_TRUE(zan::ws_edge_tile_set(0, 12, false));
}

TEST_F(WsBackground, MessageWindowMasksHideUiLines) {
  margins(0, 0, 0, 0);
  zan::g_ws_arrow_hide = true;
  EXPECT_EQ(line(3, 10, 79), (Answer{-1, 0}));
  EXPECT_EQ(line(3, 10, 80), (Answer{0, 0}));
  EXPECT_EQ(line(0, 10, 79), (Answer{0, 0}));  // map layers are not masked
  zan::g_ws_arrow_hide = false;
  zan::g_ws_bottom_window = true;
  EXPECT_EQ(line(3, 10, 135), (Answer{0, 0}));
  EXPECT_EQ(line(3, 10, 136), (Answer{-1, 0}));
  EXPECT_EQ(line(3, 10, 159), (Answer{-1, 0}));
  zan::g_ws_bottom_window = false;
  zan::g_ws_top_window = true;
  zan::g_ws_top_window_cells[1][2] = true;
  EXPECT_EQ(line(3, 16, 8), (Answer{0, 0}));
  EXPECT_EQ(line(3, 24, 8), (Answer{-1, 0}));
  EXPECT_EQ(line(3, 80, 8), (Answer{0, 0}));  // past the window's 80 pixels
  EXPECT_EQ(line(3, 24, 32), (Answer{0, 0}));
}

// Margin entries, overrides, extension cells and fine scroll through the
// map-cell source.
TEST_F(WsBackground, MarginEntriesComeFromTheMapCellSource) {
  margins(64, 64, 0, 0);
  uint16_t e = 0;
  zan::g_ws_layers = 3;
  EXPECT_EQ(zan::ws_margin_entry(0, -8, 0, &e), 2);  // not armed: VRAM's entry
  io_[0x14] = 0x0D;
  EXPECT_EQ(zan::ws_layer_scroll_x(1), 5);  // BG1HOFS & 7

  MapScene s;
  s.frame();
  ASSERT_TRUE(zan::map_source_active());
  EXPECT_EQ(zan::ws_margin_entry(0, -8, 0, &e), 1);
  EXPECT_EQ(e, MapScene::entry_of(0, 40, 69));
  EXPECT_EQ(zan::ws_margin_entry(1, 250, 0, &e), 1);
  EXPECT_EQ(e, MapScene::entry_of(1, 40, 101));
  EXPECT_EQ(zan::ws_margin_entry(0, -600, 0, &e), 0);  // outside the array: nothing
  EXPECT_EQ(zan::ws_layer_scroll_x(1), 3);             // the source's fine scroll
  EXPECT_EQ(zan::ws_override_entry(0, -8, 0, 0, &e), 0);
  EXPECT_EQ(zan::ws_ext_entry(0, -600, 0, &e), 0);
  // Layers the margins do not serve keep VRAM's entry and their register.
  zan::g_ws_layers = 1;
  EXPECT_EQ(zan::ws_margin_entry(1, 250, 0, &e), 2);
  EXPECT_EQ(zan::ws_layer_scroll_x(1), 5);
  EXPECT_EQ(zan::ws_margin_entry(2, 250, 0, &e), 2);
  EXPECT_EQ(zan::ws_margin_entry(3, 250, 0, &e), 2);
  // Served map layers stay empty in the margins only when nothing is drawn
  // there: with the source armed the edge test is skipped.
  EXPECT_EQ(pixel(0, 3, 10), (Answer{0, 0}));
  zan::g_ws_io = nullptr;
  EXPECT_EQ(zan::ws_layer_scroll_x(3), -1);
}

// The row check, on: a long agreeing run counts its rows and goes on.
TEST_F(WsBackground, TheRowCheckCountsAgreeingRows) {
  env_.push_back(std::make_unique<env_test::ScopedEnv>("ZAN_BGX_ROW_CHECK", "1"));
  zan::bgx_row_reset_for_tests();
  margins(120, 120, 60, 60);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_bar = true;
  zan::g_ws_bar_found = true;
  zan::g_ws_layers = 3;
  std::vector<int8_t> values(480);
  std::vector<int32_t> columns(480);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 200000; ++i)
    zan::bgx_row(static_cast<uint32_t>(i & 3), (i % 280) - 60, 0, 480, values.data(), columns.data());
  zan::bgx_row(0, 0, 0, 0, values.data(), columns.data());  // an empty span counts
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "bgx_row: 100000 rows agree\nbgx_row: 200000 rows agree\n");
  EXPECT_EQ(zan::bgx_row_checked_rows(), 200001u);
}

}  // namespace
