// Highlight blending: the ring memory under scrolling, the world memory of
// the served map arrays, the palette check, the providers and the switches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../settings/map_painter.h"
#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/hooks/ws_state.h"
#include "zan/settings/map_source.h"
#include "zan/wide/highlight.h"

namespace {

using map_painter::MapScene;

// BG0 and BG1 as the painter lays them out, with their tiles at character
// base 2 (0x8000) so that tile data and maps do not overlap.
constexpr uint16_t kBg0Cnt = map_painter::kBg0Cnt | (2 << 2);
constexpr uint16_t kBg1Cnt = map_painter::kBg1Cnt | (2 << 2);
constexpr uint16_t kPlainTile = 0x0042;
constexpr uint16_t kHighlightTile = 0x0300;

class Highlight : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_WS_NO_HIGHLIGHT_BLEND", "ZAN_HIGHLIGHT_ALPHA", "ZAN_WS_NO_HIGHLIGHT_WORLD",
                             "ZAN_HIGHLIGHT_ANY_PALETTE", "ZAN_HIGHLIGHT_NO_RECHECK", "ZAN_HIGHLIGHT_DEBUG",
                             "ZAN_HIGHLIGHT_WORLD_CHECK", "ZAN_WS_NO_MAP_SOURCE"})
      set_env(name, nullptr);
    set_env("ZAN_NO_MAP_EXT", "1");
    zan::map_source_reset_for_tests("", 0);
    zan::highlight_reset_for_tests();
    zan::g_ws_battle = true;
    bus().io.set_reg16(gba::kBg0cnt, kBg0Cnt);
    bus().io.set_reg16(gba::kBg1cnt, kBg1Cnt);
    // Colour 1 alike in the four map palettes; tile 0x300 is drawn in it.
    for (int p = 0; p < 4; ++p) set_colour(p, 1, 0x03E0);
    ink(kHighlightTile, true);
  }
  void TearDown() override {
    zan::g_ws_battle = false;
    zan::map_source_frame(nullptr, nullptr, nullptr, false);
    zan::highlight_reset_for_tests();
    while (!env_.empty()) env_.pop_back();
  }
  void set_env(const char* name, const char* value) {
    env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value));
  }
  gba::GbaBus& bus() { return *console_.bus; }
  void set_colour(int palette, int index, uint16_t bgr) {
    bus().palette[(palette * 16 + index) * 2] = static_cast<uint8_t>(bgr);
    bus().palette[(palette * 16 + index) * 2 + 1] = static_cast<uint8_t>(bgr >> 8);
  }
  // A tile with one pixel (row 2, column 5) of colour 1, or none.
  void ink(uint16_t tile, bool on) {
    uint8_t* t = bus().vram + 0x8000 + tile * 32;
    std::memset(t, 0x22, 32);
    if (on) t[2 * 4 + 2] = 0x12;  // column 5 is the high nibble of byte 2
  }
  // BG0's ring cell (column 0..63, row 0..31) in the bus's VRAM.
  void set_ring(int layer, int col, int row, uint16_t e) {
    const uint32_t at = (layer ? 10u : 8u) * 0x800 + static_cast<uint32_t>((col / 32) * 0x800 + (row * 32 + col % 32) * 2);
    bus().vram[at] = static_cast<uint8_t>(e);
    bus().vram[at + 1] = static_cast<uint8_t>(e >> 8);
  }
  void fill_ring(int layer, uint16_t e) {
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 64; ++c) set_ring(layer, c, r, e);
  }
  // The plain entry the ring update remembers for a cell: its column and
  // row in the palette bits' place, so cells differ.
  static uint16_t plain(int col, int row) { return static_cast<uint16_t>(kPlainTile | (col & 15) << 12 | (row & 3) << 10); }
  void fill_plain(int layer) {
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 64; ++c) set_ring(layer, c, r, plain(c, r));
  }
  void scroll(int layer, int hofs, int vofs) {
    bus().io.set_reg16(gba::kBg0hofs + 4 * layer, static_cast<uint16_t>(hofs));
    bus().io.set_reg16(gba::kBg0vofs + 4 * layer, static_cast<uint16_t>(vofs));
  }
  static int ring(uint32_t layer, uint32_t col, uint32_t row, uint16_t* e) {
    return zan::highlight_ring_provider(layer, col, row, 0, e);
  }
  // Which plane columns of BG0 have no remembered entry in any row.
  std::vector<int> forgotten_columns() {
    std::vector<int> out;
    for (uint32_t c = 0; c < 64; ++c) {
      int missing = 0;
      for (uint32_t r = 0; r < 32; ++r) {
        uint16_t e = 0;
        missing += ring(0, c, r, &e) == 0;
      }
      if (missing == 32) {
        out.push_back(static_cast<int>(c));
      } else {
        EXPECT_EQ(missing, 0) << "column " << c;
      }
    }
    return out;
  }

  test_support::RuntimeConsole console_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

TEST_F(Highlight, ACellHighlightedBeforeItWasScannedFallsBack) {
  fill_plain(0);
  set_ring(0, 5, 3, kHighlightTile);
  zan::highlight_frame();
  EXPECT_EQ(g_ppu_highlight_layers, 3);
  EXPECT_EQ(g_ppu_highlight_ring, &zan::highlight_ring_provider);
  EXPECT_EQ(g_ppu_highlight_world, &zan::highlight_world_provider);
  uint16_t e = 0xBEEF;
  EXPECT_EQ(ring(0, 5, 3, &e), 0);
  EXPECT_EQ(e, 0xBEEF);
  int shadowed = -1, fallbacks = -1;
  zan::highlight_counters(&shadowed, &fallbacks);
  EXPECT_EQ(fallbacks, 1);
  EXPECT_EQ(shadowed, 0);
  EXPECT_EQ(ring(0, 6, 3, &e), 1);
  EXPECT_EQ(e, plain(6, 3));
  // Drawn over later, the cell keeps the entry it showed plain.
  set_ring(0, 6, 3, kHighlightTile);
  zan::highlight_frame();
  EXPECT_EQ(ring(0, 6, 3, &e), 1);
  EXPECT_EQ(e, plain(6, 3));
  zan::highlight_counters(&shadowed, nullptr);
  EXPECT_EQ(shadowed, 1);
  // Out of range and layers other than BG0/BG1 answer nothing.
  EXPECT_EQ(ring(0, 64, 3, &e), 0);
  EXPECT_EQ(ring(0, 6, 32, &e), 0);
  EXPECT_EQ(ring(2, 6, 3, &e), 0);
}

TEST_F(Highlight, ScrollingForgetsTheCellsThatCameIntoView) {
  struct Case {
    int from_hofs, to_hofs, from_vofs, to_vofs;
    std::vector<int> forgotten;
  } cases[] = {
      {80, 80 + 24, 0, 0, {10, 11, 12}},  // right by three: from the old origin
      {80, 80 - 24, 0, 0, {7, 8, 9}},     // left by three: from the new origin
      {80, 80, 0, 0, {}},
      {0, 0, 63 * 8, 0, [] {
         std::vector<int> all;
         for (int c = 0; c < 64; ++c) all.push_back(c);
         return all;
       }()},  // row origin 63 to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_hofs << "->" << c.to_hofs << " " << c.from_vofs << "->" << c.to_vofs);
    zan::highlight_reset_for_tests();
    fill_plain(0);
    scroll(0, c.from_hofs, c.from_vofs);
    zan::highlight_frame();
    // Everything highlighted now: the scan keeps what the ring holds.
    fill_ring(0, kHighlightTile);
    scroll(0, c.to_hofs, c.to_vofs);
    zan::highlight_frame();
    EXPECT_EQ(forgotten_columns(), c.forgotten);
  }
  // Rows: down by two forgets the two rows from the old origin.
  zan::highlight_reset_for_tests();
  fill_plain(0);
  scroll(0, 0, 8 * 5);
  zan::highlight_frame();
  fill_ring(0, kHighlightTile);
  scroll(0, 0, 8 * 7);
  zan::highlight_frame();
  for (uint32_t r = 0; r < 32; ++r) {
    uint16_t e = 0;
    EXPECT_EQ(ring(0, 20, r, &e), r == 5 || r == 6 ? 0 : 1) << r;
  }
}

TEST_F(Highlight, ALayerThatIsNot64By32KeepsItsRing) {
  fill_plain(0);
  zan::highlight_frame();
  bus().io.set_reg16(gba::kBg0cnt, kBg0Cnt & ~0xC000);  // 32x32
  fill_ring(0, 0x0077);
  scroll(0, 8 * 9, 8 * 9);
  zan::highlight_frame();
  uint16_t e = 0;
  EXPECT_EQ(ring(0, 40, 20, &e), 1);
  EXPECT_EQ(e, plain(40, 20));
  EXPECT_TRUE(forgotten_columns().empty());
}

TEST_F(Highlight, OutsideTheBattleViewAndOnANewGuestStateEverythingIsForgotten) {
  fill_plain(0);
  zan::highlight_frame();
  uint16_t e = 0;
  ASSERT_EQ(ring(0, 1, 1, &e), 1);
  ++g_guest_state_epoch;
  fill_ring(0, kHighlightTile);
  zan::highlight_frame();
  EXPECT_EQ(ring(0, 1, 1, &e), 0);
  fill_plain(0);
  zan::highlight_frame();
  ASSERT_EQ(ring(0, 1, 1, &e), 1);
  zan::g_ws_battle = false;
  zan::highlight_frame();
  EXPECT_EQ(ring(0, 1, 1, &e), 0);
}

// The world memory over the served arrays.
class HighlightWorld : public Highlight {
 protected:
  void SetUp() override {
    Highlight::SetUp();
    scene_.put_io(gba::kBg0cnt, kBg0Cnt);
    scene_.put_io(gba::kBg1cnt, kBg1Cnt);
  }
  // One frame as the frame driver runs it.
  void frame() {
    std::memcpy(bus().io.regs, scene_.io.data(), 0x20);
    zan::highlight_frame();
    scene_.frame();
    ASSERT_TRUE(zan::map_source_active());
    zan::highlight_recheck();
  }
  // The world provider for array cell (row, col) of layer 0.
  int world(int row, int col, uint16_t* e) {
    return zan::highlight_world_provider(0, (col - scene_.col_origin) * 8, (row - scene_.row_origin) * 8, 0, e);
  }
  uint64_t mask(int row, int col) {
    uint32_t rows = 0;
    const uint64_t* masks = zan::highlight_world_map(0, &rows);
    EXPECT_EQ(rows, 64u);
    return masks ? masks[row * 128 + col] : 0;
  }

  MapScene scene_;
};

TEST_F(HighlightWorld, TheWorldRemembersTheEntryACellShowedBeforeItsHighlight) {
  // A cell far outside the screen: highlighted from the start, then a
  // plain one that is highlighted later.
  scene_.set_array(0, 10, 5, kHighlightTile);
  set_ring(0, 54, 8, plain(54, 8));
  frame();
  uint16_t e = 0xBEEF;
  EXPECT_EQ(world(10, 5, &e), 0);  // never seen plain
  EXPECT_EQ(mask(10, 5), 1ull << (8 * 2 + 5));
  const uint16_t before = scene_.array(0, 12, 7);
  EXPECT_EQ(world(12, 7, &e), 1);
  EXPECT_EQ(e, before);
  // Flipped both ways, the mask shows the cell as displayed.
  scene_.set_array(0, 12, 7, kHighlightTile | 0x0C00);
  frame();
  EXPECT_EQ(world(12, 7, &e), 1);
  EXPECT_EQ(e, before);
  EXPECT_EQ(mask(12, 7), 1ull << (8 * 5 + 2));
  // Outside the array the provider asks the ring map: x -640 with BG0HOFS
  // 51 is plane column 54 (the sum wraps as the plane does), line 0 with
  // BG0VOFS 325 plane row 8.
  EXPECT_EQ(zan::highlight_world_provider(0, -8 * 80, 0, 0, &e), 1);
  EXPECT_EQ(e, plain(54, 8));
  EXPECT_EQ(zan::highlight_world_provider(2, 0, 0, 0, &e), 0);
}

TEST_F(HighlightWorld, AListedCellWhoseTileLosesTheColourMovesIntoTheWorld) {
  scene_.set_array(0, 10, 5, kHighlightTile);
  frame();
  uint16_t e = 0;
  ASSERT_EQ(world(10, 5, &e), 0);
  ASSERT_NE(zan::highlight_world_map(0, nullptr), nullptr);
  // The game redraws the tile's graphics, not the map.
  ink(kHighlightTile, false);
  frame();
  EXPECT_EQ(world(10, 5, &e), 1);
  EXPECT_EQ(e, kHighlightTile);
  EXPECT_EQ(zan::highlight_world_map(0, nullptr), nullptr);  // no inked cell left
}

TEST_F(HighlightWorld, WithoutTheRecheckAListedCellStaysListed) {
  set_env("ZAN_HIGHLIGHT_NO_RECHECK", "1");
  zan::highlight_reset_for_tests();
  scene_.set_array(0, 10, 5, kHighlightTile);
  frame();
  ink(kHighlightTile, false);
  frame();
  uint16_t e = 0;
  EXPECT_EQ(world(10, 5, &e), 0);
}

TEST_F(HighlightWorld, ADifferingHighlightColourSwitchesTheBlendOff) {
  scene_.set_array(0, 10, 5, kHighlightTile);
  set_colour(2, 1, 0x001F);
  frame();
  EXPECT_EQ(g_ppu_highlight_layers, 0);
  EXPECT_EQ(zan::highlight_world_map(0, nullptr), nullptr);
  // The setting cannot switch it back on while the palettes differ.
  zan::highlight_set_enabled(true);
  EXPECT_EQ(g_ppu_highlight_layers, 0);
  set_colour(2, 1, 0x03E0);
  frame();
  EXPECT_EQ(g_ppu_highlight_layers, 3);
  EXPECT_NE(zan::highlight_world_map(0, nullptr), nullptr);
  zan::highlight_set_enabled(false);
  EXPECT_EQ(g_ppu_highlight_layers, 0);

  set_env("ZAN_HIGHLIGHT_ANY_PALETTE", "");
  zan::highlight_reset_for_tests();
  set_colour(2, 1, 0x001F);
  frame();
  EXPECT_EQ(g_ppu_highlight_layers, 3);
}

TEST_F(Highlight, TheSwitchesAreReadAtTheFirstFrame) {
  struct Case {
    const char* blend;
    const char* alpha;
    const char* world;
    int layers, weight;
    bool world_provider;
  } cases[] = {
      {nullptr, nullptr, nullptr, 3, 8, true}, {"1", nullptr, nullptr, 0, 8, true},
      {"0", "12", nullptr, 3, 12, true},       {"", "17", "1", 3, 8, false},
      {nullptr, "-1", "0", 3, 8, true},        {nullptr, "16", "", 3, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.blend ? c.blend : "-") << " " << (c.alpha ? c.alpha : "-"));
    set_env("ZAN_WS_NO_HIGHLIGHT_BLEND", c.blend);
    set_env("ZAN_HIGHLIGHT_ALPHA", c.alpha);
    set_env("ZAN_WS_NO_HIGHLIGHT_WORLD", c.world);
    zan::highlight_reset_for_tests();
    zan::highlight_frame();
    EXPECT_EQ(g_ppu_highlight_layers, c.layers);
    EXPECT_EQ(g_ppu_highlight_alpha, c.weight);
    EXPECT_EQ(g_ppu_highlight_world != nullptr, c.world_provider);
    EXPECT_EQ(zan::highlight_enabled(), c.layers == 3);
  }
}

TEST_F(Highlight, TheDebugLineReportsTheRing) {
  set_env("ZAN_HIGHLIGHT_DEBUG", "1");
  zan::highlight_reset_for_tests();
  fill_plain(0);
  set_ring(0, 0, 0, kHighlightTile);
  ::testing::internal::CaptureStderr();
  zan::highlight_frame();
  const std::string err = ::testing::internal::GetCapturedStderr();
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "[hl] on=1 layers=3 alpha=8 prov=%p shadowed=%d/4096 calls=0 fallback=0 inked_cells=1 scroll=0,0\n",
                reinterpret_cast<void*>(&zan::highlight_ring_provider), 2 * 64 * 32 - 1);
  EXPECT_EQ(err, expected);
}

}  // namespace
