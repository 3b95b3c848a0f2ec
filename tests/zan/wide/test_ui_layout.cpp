// The UI layout analysis on synthetic BG2/BG3 screen maps: where each
// element goes, the side panel, the status bar with the unit box's pin,
// uniform layers and their colour, and the dump.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/hooks/ws_state.h"
#include "zan/wide/ui_layout.h"

namespace {

constexpr uint32_t kBg2Base = 20, kBg3Base = 21;
constexpr int kLeft = 120, kRight = 112, kTop = 40, kBottom = 56;

class UiLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::ui_layout_reset_for_tests();
    io_[0x0C] = 0x00, io_[0x0D] = kBg2Base;
    io_[0x0E] = 0x00, io_[0x0F] = kBg3Base;
    zan::g_ws_io = io_.data();
    zan::g_ws_vram = console_->bus->vram;
    zan::g_ws_left = kLeft, zan::g_ws_right = kRight, zan::g_ws_top = kTop, zan::g_ws_bottom = kBottom;
    zan::g_ws_world_bg2 = false;
    zan::g_ws_battle = true;
    zan::g_ws_hud_anchor = zan::g_ws_panel_pin = zan::g_ws_side_panel = true;
    zan::g_ws_uniform[0] = zan::g_ws_uniform[1] = 0;
  }
  void TearDown() override {
    zan::g_ws_io = nullptr;
    zan::g_ws_vram = nullptr;
    zan::g_ws_battle = false;
  }

  void entry(uint32_t base, int column, int row, uint16_t value) {
    const uint32_t at = base * 0x800 + static_cast<uint32_t>(row * 32 + column) * 2;
    console_->bus->vram[at] = static_cast<uint8_t>(value);
    console_->bus->vram[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void box(uint32_t base, int c0, int r0, int c1, int r1, uint16_t tile = 7) {
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) entry(base, c, r, tile);
  }
  static int h(int layer, int r, int c) { return zan::g_ws_ui_hshift[layer][r][c]; }
  static int v(int layer, int r, int c) { return zan::g_ws_ui_vshift[layer][r][c]; }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> io_ = std::vector<uint8_t>(1024);
};

TEST_F(UiLayout, ElementsGoToTheirSides) {
  box(kBg2Base, 0, 16, 9, 19);   // bottom-left window
  box(kBg2Base, 9, 5, 19, 8);    // 11 wide in the middle
  box(kBg3Base, 26, 0, 29, 19);  // tall side panel
  box(kBg3Base, 12, 0, 15, 1);   // small box at the top, central
  box(kBg3Base, 0, 0, 1, 1);     // small box at the top left
  zan::ui_layout_analyse();
  ASSERT_TRUE(zan::g_ws_ui_shift_valid);

  struct Case {
    const char* name;
    int layer, r, c, h, v;
  };
  const Case cases[] = {
      {"bottom-left window: left side, bottom margin", 0, 16, 0, -kLeft, kBottom},
      {"bottom-left window, far cell", 0, 19, 9, -kLeft, kBottom},
      {"central 11-wide window: stays", 0, 5, 9, 0, 0},
      {"central window, last cell", 0, 8, 19, 0, 0},
      {"side panel: right side", 1, 0, 26, kRight, 0},
      {"side panel, last cell", 1, 19, 29, kRight, 0},
      {"central top box: top margin", 1, 0, 12, 0, -kTop},
      {"top-left box: left side and top", 1, 1, 1, -kLeft, -kTop},
      {"free cell", 1, 10, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h(c.layer, c.r, c.c), c.h) << c.name;
    EXPECT_EQ(v(c.layer, c.r, c.c), c.v) << c.name;
  }
  EXPECT_EQ(zan::g_ws_ui_occupied[0][16][0], 1);
  EXPECT_EQ(zan::g_ws_ui_occupied[0][15][0], 0);
  EXPECT_EQ(zan::g_ws_panel_layer, 3);
  EXPECT_EQ(zan::g_ws_panel_x0, 208);
  EXPECT_EQ(zan::g_ws_panel_x1, 239);
  EXPECT_EQ(zan::g_ws_panel_y0, 0);
  EXPECT_EQ(zan::g_ws_panel_shift, kRight);
  EXPECT_EQ(zan::g_ws_panel_period, 8);  // one tile repeated down the panel
  EXPECT_FALSE(zan::g_ws_bar_found);
  EXPECT_EQ(zan::g_ws_bar_top, 160);
}

TEST_F(UiLayout, PanelPeriodAndPanelOffWithoutTheSwitch) {
  for (int r = 0; r < 20; ++r) box(kBg3Base, 26, r, 29, r, static_cast<uint16_t>(1 + r % 2));
  zan::ui_layout_analyse();
  EXPECT_EQ(zan::g_ws_panel_period, 16);

  zan::g_ws_side_panel = false;
  zan::ui_layout_analyse();
  EXPECT_EQ(zan::g_ws_panel_x1, -1);
  EXPECT_EQ(zan::g_ws_panel_layer, -1);
  EXPECT_EQ(h(1, 0, 26), kRight);  // still not central
}

TEST_F(UiLayout, BottomBarWithTheUnitBoxPinned) {
  box(kBg3Base, 0, 17, 29, 19);  // three full rows
  box(kBg3Base, 0, 16, 20, 16);  // row 16: 21 cells, not full, joined to the bar
  box(kBg3Base, 2, 2, 11, 8);    // 10 x 7 unit box on BG3 ...
  entry(kBg2Base, 3, 3, 168);    // ... with the name and stats tiles on BG2
  entry(kBg2Base, 5, 6, 171);
  zan::ui_layout_analyse();

  EXPECT_TRUE(zan::g_ws_bar_found);
  EXPECT_EQ(zan::g_ws_bar_top, 136);
  EXPECT_EQ(zan::g_ws_bar_shift, kBottom);
  EXPECT_EQ(h(1, 18, 29), 0);
  EXPECT_EQ(v(1, 18, 29), kBottom);
  EXPECT_EQ(v(1, 16, 0), kBottom);  // one element with the bar rows

  EXPECT_TRUE(zan::g_ws_panel_found);
  EXPECT_EQ(zan::g_ws_unit_box_x, 16);
  EXPECT_EQ(zan::g_ws_unit_box_y, 16);
  EXPECT_EQ(zan::g_ws_pin_x, kLeft + kRight + 160);
  EXPECT_EQ(zan::g_ws_pin_y, 80);
  EXPECT_EQ(h(1, 2, 2), 0);  // pinned in place
  // The BG2 tiles inside the box adopt nothing (the box has no shift).
  EXPECT_EQ(h(0, 3, 3), 0);

  // The bar rows pass as full-width rows from the bottom.
  EXPECT_TRUE(zan::g_ws_rows_any);
  EXPECT_EQ(zan::g_ws_row_flag[19], 1);
  EXPECT_EQ(zan::g_ws_row_flag[17], 1);
  EXPECT_EQ(zan::g_ws_row_flag[16], 0);
  EXPECT_EQ(zan::g_ws_row_vshift[18], kBottom);
}

TEST_F(UiLayout, BarNeedsOneToFourFullRows) {
  struct Case {
    int full_rows;
    bool bar;
  };
  for (const Case c : {Case{1, true}, Case{4, true}, Case{5, false}, Case{0, false}, Case{20, false}}) {
    SetUp();
    if (c.full_rows) box(kBg3Base, 0, 20 - c.full_rows, 29, 19, 3);
    for (int r = 20 - c.full_rows; r < 20; ++r) entry(kBg3Base, 4, r, 4);  // not uniform
    zan::ui_layout_analyse();
    EXPECT_EQ(zan::g_ws_bar_found, c.bar) << c.full_rows;
    EXPECT_EQ(zan::g_ws_bar_top, c.bar ? (20 - c.full_rows) * 8 : 160) << c.full_rows;
  }
}

TEST_F(UiLayout, UniformLayerAndItsColour) {
  // BG3: one entry (tile 1, palette bank 2) over the whole map; the tile's
  // left half is colour 1 (red), its right half colour 2 (blue).
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) entry(kBg3Base, c, r, 0x2001);
  uint8_t* tile = console_->bus->vram + 32;
  for (int row = 0; row < 8; ++row) tile[row * 4] = tile[row * 4 + 1] = 0x11, tile[row * 4 + 2] = tile[row * 4 + 3] = 0x22;
  uint8_t* pal = console_->bus->palette;
  pal[(2 * 16 + 1) * 2] = 0x1F;                                // red 31
  pal[(2 * 16 + 2) * 2] = 0x00, pal[(2 * 16 + 2) * 2 + 1] = 0x7C;  // blue 31
  // BG2: one tile of only zero pixels over the whole map.
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) entry(kBg2Base, c, r, 2);

  zan::ui_layout_analyse();
  EXPECT_EQ(zan::g_ws_uniform[1], 1);
  // (31 x 32 + 32) / 64 = 16 per channel present, stored as 16 x 8 + 4.
  EXPECT_EQ(zan::g_ws_uniform_rgb[1][0], 132);
  EXPECT_EQ(zan::g_ws_uniform_rgb[1][1], 0);
  EXPECT_EQ(zan::g_ws_uniform_rgb[1][2], 132);
  EXPECT_EQ(zan::g_ws_ui_occupied[1][5][5], 0);  // the fill is no element
  EXPECT_EQ(zan::g_ws_uniform[0], 0);            // all pixels 0: not uniform
  EXPECT_EQ(zan::g_ws_uniform_rgb[0][0], 0);
  EXPECT_EQ(zan::g_ws_ui_occupied[0][5][5], 0);
  EXPECT_EQ(zan::g_ws_uniform_prev, -1);

  zan::ui_layout_analyse();
  EXPECT_EQ(zan::g_ws_uniform_prev, 3);
  EXPECT_EQ(zan::g_ws_uniform_prev_rgb[0], 132);
  EXPECT_EQ(zan::g_ws_uniform_prev_rgb[2], 132);
}

TEST_F(UiLayout, NothingValidWithoutTheViewOrTheSwitches) {
  box(kBg2Base, 0, 16, 9, 19);
  zan::g_ws_hud_anchor = zan::g_ws_panel_pin = false;
  zan::ui_layout_analyse();
  EXPECT_FALSE(zan::g_ws_ui_shift_valid);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_io = nullptr;
  zan::ui_layout_analyse();
  EXPECT_FALSE(zan::g_ws_ui_shift_valid);
  EXPECT_EQ(zan::g_ws_bar_top, 160);
}

TEST_F(UiLayout, TopRightGroupMovesTogetherBesideTheTerrainBox) {
  // BG3: a unit box at columns 20..29, rows 0..6, joined to the terrain box
  // below it (columns 23..29 down to row 8). BG2: the unit box's name and
  // stats (pinned, so no horizontal shift) and a mark at its bottom right.
  box(kBg3Base, 20, 0, 29, 6);
  box(kBg3Base, 23, 7, 29, 8);
  entry(kBg2Base, 24, 0, 168), entry(kBg2Base, 25, 0, 170);
  entry(kBg2Base, 24, 1, 7), entry(kBg2Base, 25, 1, 7);
  box(kBg2Base, 28, 7, 29, 8);
  zan::ui_layout_analyse();
  ASSERT_TRUE(zan::g_ws_panel_found);
  EXPECT_EQ(zan::g_ws_unit_box_x, 160);
  // The two BG2 elements share the group's last horizontal and vertical shifts.
  EXPECT_EQ(h(0, 0, 24), kRight);
  EXPECT_EQ(v(0, 0, 24), -kTop);
  EXPECT_EQ(h(0, 7, 28), kRight);
  EXPECT_EQ(v(0, 7, 28), -kTop);

  // One cell of the terrain box missing: the pinned name stays in place.
  entry(kBg3Base, 29, 8, 0);
  zan::ui_layout_analyse();
  EXPECT_EQ(h(0, 0, 24), 0);
  EXPECT_EQ(v(0, 0, 24), -kTop);
  EXPECT_EQ(h(0, 7, 28), kRight);
}

TEST_F(UiLayout, TerrainBoxNeedsAllCellsInTheBattleView) {
  box(kBg3Base, 23, 0, 29, 8);
  EXPECT_TRUE(zan::terrain_box_visible());
  zan::g_ws_battle = false;
  EXPECT_FALSE(zan::terrain_box_visible());
  zan::g_ws_battle = true;
  entry(kBg3Base, 23, 8, 0);
  EXPECT_FALSE(zan::terrain_box_visible());
}

TEST_F(UiLayout, DumpsTheChosenAnalysisOnly) {
  env_test::ScopedEnv dump("ZAN_WS_UI_DUMP", "1");
  box(kBg2Base, 0, 16, 9, 19);
  box(kBg3Base, 12, 5, 14, 6);
  testing::internal::CaptureStderr();
  zan::ui_layout_analyse();
  const std::string first = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  zan::ui_layout_analyse();
  const std::string second = testing::internal::GetCapturedStderr();

  char header[128];
  std::snprintf(header, sizeof header, "[ui] BG2  (extra %d/%d, side panel hw %d..%d shift %d)\n", kLeft, kRight,
                zan::g_ws_panel_x0, -1, zan::g_ws_panel_shift);
  EXPECT_EQ(first.find(header), 0u) << first;
  EXPECT_NE(first.find("  r16 vvvvvvvvvv....................\n"), std::string::npos) << first;
  EXPECT_NE(first.find("  r15 ..............................\n"), std::string::npos);
  EXPECT_NE(first.find("[ui] BG3"), std::string::npos);
  EXPECT_NE(first.find("  r05 ............===...............\n"), std::string::npos);
  EXPECT_EQ(second, "");
}

}  // namespace
