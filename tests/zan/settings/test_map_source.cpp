// The map-cell source on a painted battle map: arming and its refusals, the
// log, holds, re-arms, the camera follow and step grace, the extension
// table and the cells it serves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "map_painter.h"
#include "support/scoped_env.h"
#include "zan/settings/map_source.h"

namespace {

using map_painter::MapScene;

class MapSource : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_NO_MAP_EXT", "ZAN_MAP_SOURCE_BG1_OFF_COUNTS", "ZAN_MAP_SOURCE_BG1_STRICT",
                             "ZAN_MAP_SOURCE_NO_REARM_BG0", "ZAN_MAP_SOURCE_NO_CAMERA_FOLLOW",
                             "ZAN_MAP_SOURCE_NO_STEP_GRACE", "ZAN_WS_NO_MAP_SOURCE", "ZAN_MAP_SOURCE_STATS"})
      env_.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    no_table();
  }
  // Put back in reverse order, so the first value seen is the one restored.
  void TearDown() override {
    while (!env_.empty()) env_.pop_back();
  }
  void set_env(const char* name, const char* value) {
    env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value));
  }
  // A fresh source whose table load parses `text` (unless switched off).
  void use_table(const std::string& text, bool switched_off = false) {
    set_env("ZAN_NO_MAP_EXT", switched_off ? "1" : nullptr);
    text_ = text;
    zan::map_source_reset_for_tests(text_.data(), text_.size());
  }
  // A fresh source without the table (and its "map_ext:" line).
  void no_table() { use_table("", true); }

  // Runs one frame and returns what it printed.
  std::string frame(MapScene& s) {
    ::testing::internal::CaptureStderr();
    s.frame();
    return ::testing::internal::GetCapturedStderr();
  }

  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
  std::string text_;
};

TEST_F(MapSource, VramMapEntryAddressesTheScreenBlocksAndWraps) {
  std::vector<uint8_t> vram(0x18000);
  auto put = [&](uint32_t at, uint16_t v) {
    vram[at] = static_cast<uint8_t>(v);
    vram[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(4 * 0x800 + (3 * 32 + 5) * 2, 0x1111);            // block 0
  put(5 * 0x800 + (3 * 32 + 5) * 2, 0x2222);            // block 1: column 37 of a 64-wide map
  put(6 * 0x800 + (3 * 32 + 5) * 2, 0x3333);            // block 2: row 35 of a 64x64 map
  put(7 * 0x800 + (3 * 32 + 5) * 2, 0x4444);            // block 3
  put(0x17FFE, 0x5555);                                 // the last entry of VRAM
  struct Case {
    uint16_t bgcnt;
    int col, row;
    uint16_t entry;
  } cases[] = {
      {0x0400, 5, 3, 0x1111},       {0x0400, 37, 3, 0x1111},      {0x0400, -27, -29, 0x1111},
      {0x4400, 37, 3, 0x2222},      {0x4400, -27, 3, 0x2222},     {0x4400, 5, 35, 0x1111},
      {0x8400, 5, 35, 0x2222},      {0xC400, 5, 35, 0x3333},      {0xC400, 37, 35, 0x4444},
      {0xC400, -27, -29, 0x4444},   {0x1F00 | 0, 31, 31, 0},      {0xDF00, 63, 63, 0},
      {0x0000 | (0x2F << 8), 0, 0, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.bgcnt << std::dec << " " << c.col << "," << c.row);
    EXPECT_EQ(zan::vram_map_entry(vram.data(), c.bgcnt, c.col, c.row), c.entry);
  }
  // Screen base 23, a 32x32 map: its last entry is the last halfword of VRAM.
  put(23 * 0x800 + (31 * 32 + 31) * 2, 0x6666);
  EXPECT_EQ(zan::vram_map_entry(vram.data(), 23 << 8, 31, 31), 0x6666);
  // Screen base 31, 64x64: the fourth block lies past the end.
  EXPECT_EQ(zan::vram_map_entry(vram.data(), 0xDF00, 40, 40), 0);
}

TEST_F(MapSource, TheLogSaysSoOnceAndThenCountsFrames) {
  MapScene s;
  s.keep_drawn(63);
  EXPECT_EQ(frame(s), "");  // a disarm before any serving frame is silent
  EXPECT_FALSE(zan::map_source_active());

  s = MapScene();
  char line[200];
  std::snprintf(line, sizeof line,
                "map_source: serving margins (verified against the guest's drawn cells, array=%08X, 100.0%% of "
                "1302 drawn cells agree)\n",
                s.pointer0);
  EXPECT_EQ(frame(s), line);
  EXPECT_TRUE(zan::map_source_active());
  EXPECT_EQ(frame(s), "");
  EXPECT_EQ(frame(s), "");
  // Pointers that are no layer pair: the source falls back after three
  // serving frames, then stays quiet.
  s.set_pointers(0x02030000, 0x02030000);
  EXPECT_EQ(frame(s), "map_source: falling back after 3 frames serving (array pointers not a layer pair, 0.0% of 0)\n");
  EXPECT_FALSE(zan::map_source_active());
  EXPECT_EQ(frame(s), "");
  s.set_pointers(s.pointer0, s.pointer0 + 64 * 256);
  EXPECT_EQ(frame(s),
            "map_source: serving margins after 2 frames in fallback (verified against the guest's drawn cells, "
            "100.0% of 1302)\n");
}

// The pointer pair: rows and EWRAM bounds. Each case starts from a serving
// source so that a refusal prints its reason.
TEST_F(MapSource, ArrayPointersArmOrAreRefusedWithTheirReason) {
  struct Case {
    uint32_t p0, p1;
    const char* reason;  // null: arms
  } cases[] = {
      {0x02030000, 0x02031000, nullptr},                          // 16 rows
      {0x02000000, 0x02010000, nullptr},                          // 256 rows
      {0x02030000, 0x02030F00, "layer gap is not a row count"},  // 15 rows
      {0x02000000, 0x02010100, "layer gap is not a row count"},  // 257 rows
      {0x02030000, 0x02031080, "layer gap is not a row count"},  // not whole rows
      {0x02030000, 0x02030000, "array pointers not a layer pair"},
      {0x02031000, 0x02030000, "array pointers not a layer pair"},
      {0x01FFF000, 0x02000000, "array pointers not a layer pair"},
      {0x0203DFFF, 0x0203EFFF, nullptr},  // pointer1 + gap = 0x0203FFFF
      {0x0203E000, 0x0203F000, "array pointer out of EWRAM"},  // = 0x02040000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.p0 << " " << c.p1);
    no_table();
    MapScene serving;
    frame(serving);
    ASSERT_TRUE(zan::map_source_active());

    MapScene s;
    s.pointer0 = c.p0;
    s.rows = static_cast<int>((c.p1 - c.p0) / 256);
    s.set_pointers(c.p0, c.p1);
    if (!c.reason) {
      s.paint_arrays();
      s.look_at(20, 0);
    }
    const std::string err = frame(s);
    EXPECT_EQ(zan::map_source_active(), c.reason == nullptr) << err;
    if (c.reason) {
      EXPECT_EQ(err, std::string("map_source: falling back after 1 frames serving (") + c.reason + ", 0.0% of 0)\n");
    } else {
      int rows = 0;
      EXPECT_EQ(zan::map_source_layer_array(1, &rows), s.ewram.data() + (c.p1 - 0x02000000));
      EXPECT_EQ(rows, s.rows);
    }
  }
}

// How many drawn cells a fresh source needs, and how many must agree.
TEST_F(MapSource, VerificationNeedsSixtyFourDrawnCellsAndNinetyFivePercent) {
  struct Case {
    int drawn, spoiled;
    bool arms;
  } cases[] = {{63, 0, false}, {64, 0, true}, {1280, 64, true}, {1280, 65, false}, {1302, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.spoiled << " of " << c.drawn << " spoiled");
    no_table();
    MapScene s;
    s.keep_drawn(c.drawn);
    s.spoil(0, c.spoiled);
    frame(s);
    EXPECT_EQ(zan::map_source_active(), c.arms);
  }
  // Once serving, the reasons: too little drawn, too little agreeing.
  set_env("ZAN_MAP_SOURCE_NO_CAMERA_FOLLOW", "1");
  no_table();
  MapScene s;
  frame(s);
  MapScene few;
  few.keep_drawn(63);
  EXPECT_EQ(frame(few), "map_source: falling back after 1 frames serving (too little drawn to verify against, 100.0% of 63)\n");
  MapScene again;
  frame(again);
  MapScene wrong;
  wrong.look_at(5, 10);  // nowhere near: no one-cell step
  wrong.spoil(0, 700);
  EXPECT_EQ(frame(wrong),
            "map_source: falling back after 1 frames serving (no ring matches what the guest drew, 46.2% of 1302)\n");
}

TEST_F(MapSource, TheWrapIsFoundAndMapsPixelsToCells) {
  MapScene s;
  s.look_at(70, 40);  // HOFS wraps: the ring's column 6 is array column 70
  frame(s);
  ASSERT_TRUE(zan::map_source_active());
  int col = 0, row = 0, fx = 0, fy = 0;
  ASSERT_TRUE(zan::map_source_layer_origin(0, &col, &row, &fx, &fy));
  EXPECT_EQ(col, 70);
  EXPECT_EQ(row, 40);
  EXPECT_EQ(fx, 3);
  EXPECT_EQ(fy, 5);
  EXPECT_EQ(zan::map_source_scroll_x(1), 3);
  EXPECT_EQ(zan::map_source_scroll_x(2), -1);
  struct Case {
    int x, y;
    bool inside;
    int row, col;
  } cases[] = {
      {0, 0, true, 40, 70},     {4, 2, true, 40, 70},      {5, 3, true, 41, 71},    {-3, -5, true, 40, 70},
      {-4, -6, true, 39, 69},   {-475, 0, true, 40, 11},   {-563, 0, true, 40, 0},  {-564, 0, false, 0, 0},
      {460, 0, true, 40, 127},  {461, 0, false, 0, 0},     {0, -325, true, 0, 70},  {0, -326, false, 0, 0},
      {0, 186, true, 63, 70},   {0, 187, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    int r = -1, k = -1;
    EXPECT_EQ(zan::map_source_pixel_to_cell(0, c.x, c.y, &r, &k), c.inside);
    if (!c.inside) continue;
    EXPECT_EQ(r, c.row);
    EXPECT_EQ(k, c.col);
    uint16_t e = 0;
    EXPECT_TRUE(zan::map_source_cell_at(1, c.x, c.y, &e));
    EXPECT_EQ(e, MapScene::entry_of(1, c.row, c.col));
  }
  // An empty cell inside the array with no table: true with entry 0.
  s.set_array(0, 10, 10, 0);
  uint16_t e = 0xABCD;
  EXPECT_TRUE(zan::map_source_cell_at(0, (10 - 70) * 8, (10 - 40) * 8, &e));
  EXPECT_EQ(e, 0);
  // Outside the array without a table: nothing.
  e = 0xABCD;
  EXPECT_FALSE(zan::map_source_cell_at(0, -600, 0, &e));
  EXPECT_EQ(e, 0xABCD);
  EXPECT_FALSE(zan::map_source_cell_at(2, 0, 0, &e));
}

TEST_F(MapSource, QueriesOfADisarmedSourceAnswerNothing) {
  MapScene s;
  s.keep_drawn(10);
  frame(s);
  ASSERT_FALSE(zan::map_source_active());
  int v = 7;
  uint16_t e = 7;
  EXPECT_FALSE(zan::map_source_rearmed());
  EXPECT_EQ(zan::map_source_scroll_x(0), -1);
  EXPECT_FALSE(zan::map_source_layer_origin(0, &v, &v, &v, &v));
  EXPECT_FALSE(zan::map_source_pixel_to_cell(0, 0, 0, &v, &v));
  EXPECT_EQ(zan::map_source_layer_array(0, &v), nullptr);
  EXPECT_FALSE(zan::map_source_cell_at(0, 0, 0, &e));
  EXPECT_FALSE(zan::map_source_override_at(0, 0, 0, 0, &e));
  EXPECT_FALSE(zan::map_source_ext_at(0, 0, 0, &e));
  EXPECT_EQ(zan::map_source_ext_layers(), 0u);
  zan::MapSourceCells cells{};
  EXPECT_FALSE(zan::map_source_copy_cells(&cells));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(e, 7);
}

// The same picture partly redrawn: held for two frames, then dropped.
TEST_F(MapSource, AHoldLastsAtMostTwoFrames) {
  MapScene s;
  frame(s);
  ASSERT_TRUE(zan::map_source_active());
  s.spoil(0, 325);    // layer 0: half of its cells
  s.spoil(651, 325);  // layer 1 likewise
  std::vector<bool> armed;
  std::string err;
  for (int i = 0; i < 4; ++i) {
    err += frame(s);
    armed.push_back(zan::map_source_active());
  }
  EXPECT_EQ(armed, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(err, "map_source: falling back after 1 frames serving (no ring matches what the guest drew, 50.1% of 1302)\n");
}

// A re-arm rests on layer 0 alone after a short loss; layer 1 then comes
// from the snapshot of the last verification.
TEST_F(MapSource, OneFrameOutOfTheBattleViewStillReArmsTwoDoNot) {
  for (int out = 1; out <= 2; ++out) {
    SCOPED_TRACE(out);
    no_table();
    MapScene s;
    frame(s);
    ASSERT_TRUE(zan::map_source_active());
    const uint16_t before = s.array(1, 45, 75);
    for (int i = 0; i < out; ++i) zan::map_source_frame(nullptr, nullptr, nullptr, false);
    EXPECT_FALSE(zan::map_source_active());
    // The game rewrites layer 1's array; the ring keeps the old layer 1.
    for (int row = 0; row < s.rows; ++row)
      for (int col = 0; col < 128; ++col) s.set_array(1, row, col, 0x0123);
    const std::string err = frame(s);
    if (out == 1) {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(zan::map_source_active(), out == 1);
    EXPECT_EQ(zan::map_source_rearmed(), out == 1);
    if (out != 1) continue;
    uint16_t e = 0;
    ASSERT_TRUE(zan::map_source_cell_at(1, 5 * 8, 5 * 8, &e));
    EXPECT_EQ(e, before);  // the snapshot's entry, not the rewritten one

    zan::MapSourceCells cells;
    std::memset(&cells, 0xEE, sizeof cells);
    ASSERT_TRUE(zan::map_source_copy_cells(&cells));
    EXPECT_EQ(cells.rows, 64);
    EXPECT_EQ(cells.guest_bg1[45][75], before);
    EXPECT_EQ(cells.served_bg1[45][75], before);
    EXPECT_EQ(cells.known[45][75], 1);
    EXPECT_EQ(cells.origin[0], 70 * 8 + 3);
    EXPECT_EQ(cells.origin[1], 40 * 8 + 5);
    EXPECT_EQ(cells.origin[2], 6 * 8 + 3);
    EXPECT_EQ(cells.origin[3], 40 * 8 + 5);
    EXPECT_EQ(cells.known[64][0], 0xEE);  // rows past the array are not written

    // The scene capture's EWRAM copy gets layer 1 as it was verified.
    std::vector<uint8_t> copy = s.ewram;
    zan::map_source_patch_snapshot(copy.data(), copy.size());
    const uint32_t at = s.cell_address(1, 45, 75) - 0x02000000;
    EXPECT_EQ(copy[at] | copy[at + 1] << 8, before);
    EXPECT_EQ(copy[at + 2] | copy[at + 3] << 8, MapScene::entry_of(1, 45, 76));
    // A short copy: stops before the first entry that does not fit.
    std::vector<uint8_t> shorter(at + 1, 0);
    zan::map_source_patch_snapshot(shorter.data(), shorter.size());
    EXPECT_EQ(shorter[at], 0);
    EXPECT_EQ(shorter[at - 2] | shorter[at - 1] << 8, MapScene::entry_of(1, 45, 74));
  }
}

// With nothing drawn, the source follows the game camera from the offsets
// of its last verification.
TEST_F(MapSource, NothingDrawnAfterAnArmedFrameFollowsTheCamera) {
  MapScene s;
  frame(s);
  // Lose the source without a fall back (a missing view keeps the camera
  // offsets), then re-arm on layer 0: the next frame starts armed while the
  // log still says "falling back".
  frame(s);
  ::testing::internal::CaptureStderr();
  zan::map_source_frame(nullptr, s.vram.data(), s.io.data(), true);
  const std::string lost = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lost, "map_source: falling back after 2 frames serving (no memory view, 0.0% of 0)\n");
  MapScene rearm = s;
  rearm.spoil(651, 651);
  EXPECT_EQ(frame(rearm), "");
  ASSERT_TRUE(zan::map_source_rearmed());

  // The camera moves 60 columns left and 9 rows down; the ring holds nothing.
  MapScene moved = s;
  moved.look_at(s.col_origin - 60, s.row_origin + 9);
  std::fill(moved.vram.begin(), moved.vram.end(), 0);
  EXPECT_EQ(frame(moved),
            "map_source: serving margins after 1 frames in fallback (following the game's camera (too little drawn "
            "to verify), 0.0% of 0)\n");
  ASSERT_TRUE(zan::map_source_active());
  int col = 0, row = 0;
  ASSERT_TRUE(zan::map_source_layer_origin(0, &col, &row, nullptr, nullptr));
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 49);
  uint16_t e = 0;
  ASSERT_TRUE(zan::map_source_cell_at(0, 0, 0, &e));
  EXPECT_EQ(e, MapScene::entry_of(0, 49, 10));

  // Switched off, the same frame falls back.
  set_env("ZAN_MAP_SOURCE_NO_CAMERA_FOLLOW", "1");
  no_table();
  MapScene t;
  frame(t);
  MapScene empty = t;
  std::fill(empty.vram.begin(), empty.vram.end(), 0);
  frame(empty);
  EXPECT_FALSE(zan::map_source_active());
}

// One-cell camera steps while the game redraws the ring's edge.
TEST_F(MapSource, AOneCellStepKeepsAPartialMatchForTwoFrames) {
  for (const bool grace_off : {false, true}) {
    SCOPED_TRACE(grace_off);
    if (grace_off) set_env("ZAN_MAP_SOURCE_NO_STEP_GRACE", "1");
    no_table();
    MapScene s;
    s.look_at(20, 10);
    frame(s);
    ASSERT_TRUE(zan::map_source_active());
    std::vector<bool> armed;
    for (int step = 1; step <= 3; ++step) {
      s.look_at(20 + step, 10 + step);
      s.spoil(0, 400);  // 69% agree
      frame(s);
      armed.push_back(zan::map_source_active());
    }
    EXPECT_EQ(armed, grace_off ? (std::vector<bool>{false, false, false}) : (std::vector<bool>{true, true, false}));
  }
}

// The table's two line kinds and their ranges, and what the cells serve.
TEST_F(MapSource, TheExtensionTableLoadsItsLinesAndServesWhereTheGameHasNothing) {
  use_table(
      "# map extensions: map layer row col entry(hex); overrides: ov map layer row col entry orig(hex)\n"
      "7 0 41 -64 0111\n"
      "7 0 41 127 0222\n"
      "7 0 41 -65 0333\n"
      "7 0 41 128 0444\n"
      "7 1 41 -10 0555\n"
      "7 0 42 -10 0666\n"
      "7 2 41 -10 0777\n"
      "7 0 256 -10 0888\n"
      "7 0 41 10 10000\n"
      "7 0 41 75 0999\n"
      "7 0 41 3\n"
      "ov 7 0 41 80 0abc 2000\n"
      "ov 7 1 41 128 0abc 2000\n"
      "ov 7 0 41 81 0abc\n"
      "ov 7 0 41 82 10000 0000\n"
      "8 1 1 1 0001 trailing words\n");
  MapScene s;
  s.set_map(7);
  const uint16_t plain = s.array(0, 41, 80);
  s.set_array(0, 41, 80, 0x2000);
  s.set_array(0, 41, 81, 0x2000);
  const std::string err = frame(s);
  ASSERT_TRUE(zan::map_source_active());
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "map_ext: 6 cells, 1 overrides on 2 map(s) from the build\n");
  EXPECT_EQ(zan::map_source_ext_layers(), 1u);

  auto cell = [&](unsigned layer, int row, int col, uint16_t* e) {
    return zan::map_source_cell_at(layer, (col - 70) * 8, (row - 40) * 8, e);
  };
  struct Case {
    unsigned layer;
    int row, col;
    bool served;
    uint16_t entry;
  } cases[] = {
      {0, 41, -64, true, 0x0111},  {0, 41, -65, false, 0},  // left edge of the table
      {0, 41, -10, true, 0},       {1, 41, -10, true, 0x0555},  // one layer of the table: the other serves 0
      {0, 42, -10, true, 0x0666},  {1, 42, -10, true, 0},
      {0, 41, 127, true, 0x2000 | ((41 * 128 + 127) % 1021 + 1)},  // the game's entry wins in the array
      {0, 41, 80, true, 0x0ABC},   {0, 41, 81, true, 0x2000},        // override only over its replaced entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.layer << " " << c.row << "," << c.col);
    uint16_t e = 0xDEAD;
    EXPECT_EQ(cell(c.layer, c.row, c.col, &e), c.served);
    if (c.served) {
      EXPECT_EQ(e, c.entry);
    }
  }
  // Column 127's extension shows once both layers' game entries are empty.
  uint16_t e = 0;
  s.set_array(0, 41, 127, 0);
  EXPECT_TRUE(cell(0, 41, 127, &e));
  EXPECT_EQ(e, 0);  // layer 1's game entry still covers the cell
  s.set_array(1, 41, 127, 0);
  EXPECT_TRUE(cell(0, 41, 127, &e));
  EXPECT_EQ(e, 0x0222);
  EXPECT_TRUE(zan::map_source_ext_at(1, (127 - 70) * 8, (41 - 40) * 8, &e));
  EXPECT_EQ(e, 0);

  // The override callback: only where the entry to be drawn is the replaced one.
  EXPECT_TRUE(zan::map_source_override_at(0, (80 - 70) * 8, 8, 0x2000, &e));
  EXPECT_EQ(e, 0x0ABC);
  EXPECT_FALSE(zan::map_source_override_at(0, (80 - 70) * 8, 8, plain, &e));
  EXPECT_FALSE(zan::map_source_override_at(1, (80 - 70) * 8, 8, 0x2000, &e));

  // A map with only extension lines has no override layers.
  s.set_map(8);
  frame(s);
  ASSERT_TRUE(zan::map_source_active());
  EXPECT_EQ(zan::map_source_ext_layers(), 0u);
  // A map without a table entry serves nothing outside the array.
  s.set_map(9);
  frame(s);
  EXPECT_FALSE(zan::map_source_ext_at(0, -80 * 8, 8, &e));
}

TEST_F(MapSource, TheCapturedCellsApplyOverridesAndExtensionsToLayerOne) {
  use_table("5 1 41 -3 0777\n5 0 42 3 0888\n5 1 42 3 0999\nov 5 1 43 4 0aaa 1234\n");
  MapScene s;
  s.set_map(5);
  s.set_array(0, 42, 3, 0);
  s.set_array(1, 42, 3, 0);
  s.set_array(1, 43, 4, 0x1234);
  s.set_array(0, 44, 5, 0);
  s.set_array(1, 44, 5, 0);
  frame(s);
  ASSERT_TRUE(zan::map_source_active());
  zan::MapSourceCells cells{};
  ASSERT_TRUE(zan::map_source_copy_cells(&cells));
  EXPECT_EQ(cells.rows, 64);
  EXPECT_EQ(cells.guest_bg1[42][3], 0);
  EXPECT_EQ(cells.served_bg1[42][3], 0x0999);  // extension where the game has none
  EXPECT_EQ(cells.known[42][3], 1);
  EXPECT_EQ(cells.guest_bg1[43][4], 0x1234);
  EXPECT_EQ(cells.served_bg1[43][4], 0x0AAA);  // override over its replaced entry
  EXPECT_EQ(cells.known[44][5], 0);            // empty in both layers, no table cell
  EXPECT_EQ(cells.served_bg1[44][5], 0);
  EXPECT_EQ(cells.served_bg1[10][10], MapScene::entry_of(1, 10, 10));
  // The copy is not patched unless layer 1 is served from the snapshot.
  std::vector<uint8_t> copy(s.ewram.size(), 0);
  zan::map_source_patch_snapshot(copy.data(), copy.size());
  EXPECT_EQ(copy, std::vector<uint8_t>(s.ewram.size(), 0));
}

TEST_F(MapSource, WithoutTheTableNoLineIsPrintedAndTheArraysStillServe) {
  use_table("6 0 41 -3 0777\n", true);
  MapScene s;
  s.set_map(6);
  const std::string err = frame(s);
  EXPECT_EQ(err.find("map_ext:"), std::string::npos) << err;
  ASSERT_TRUE(zan::map_source_active());
  uint16_t e = 0;
  EXPECT_FALSE(zan::map_source_cell_at(0, (-3 - 70) * 8, 8, &e));
  EXPECT_TRUE(zan::map_source_cell_at(0, 0, 0, &e));
  EXPECT_EQ(e, MapScene::entry_of(0, 40, 70));
}

// The built-in text as the build holds it: its line and its override.
TEST_F(MapSource, TheBuiltInTableIsCompiledIn) {
  set_env("ZAN_NO_MAP_EXT", nullptr);
  zan::map_source_reset_for_tests();
  MapScene s;
  s.set_map(6);
  s.set_array(0, 61, 30, 0x0026);
  const std::string err = frame(s);
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "map_ext: 2 cells, 1 overrides on 3 map(s) from the build\n");
  ASSERT_TRUE(zan::map_source_active());
  uint16_t e = 0;
  ASSERT_TRUE(zan::map_source_cell_at(0, (30 - 70) * 8, (61 - 40) * 8, &e));
  EXPECT_EQ(e, 0x10D4);
}

TEST_F(MapSource, StatisticsAreCountedWhenTheSwitchIsSet) {
  set_env("ZAN_MAP_SOURCE_STATS", "");
  no_table();
  MapScene s;
  std::string err;
  for (int i = 0; i < 300; ++i) err += frame(s);
  EXPECT_NE(err.find("map_source: 300 frames armed, 0 below 100%, worst 100.00%, wrap col1 row0\n"), std::string::npos)
      << err;
}

TEST_F(MapSource, TheSourceCanBeSwitchedOffPerFrame) {
  MapScene s;
  frame(s);
  set_env("ZAN_WS_NO_MAP_SOURCE", "1");
  EXPECT_EQ(frame(s), "map_source: falling back after 1 frames serving (ZAN_WS_NO_MAP_SOURCE, 0.0% of 0)\n");
  set_env("ZAN_WS_NO_MAP_SOURCE", "0");
  frame(s);
  EXPECT_TRUE(zan::map_source_active());
}

}  // namespace
