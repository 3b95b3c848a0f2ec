// BG1 shapes stood up as props: the opaque map and its key, the shapes, their
// feet, the cell marks, the hidden pixels and the shape cache. Frames are
// small (margins L = T = 0, map origin (32, 0)): cell (c, r) at ground g
// has its anchor at column 16 (c - r) + 32, row 8 (c + r) + 8 - 8 g and
// depth 32 (c + r) + 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bg1_fixture.h"

namespace {

using bg1_test::Bg1Test;
using bg1_test::code_of;
using bg1_test::grid;
using bg1_test::kOrigin;
using bg1_test::kRows;

// View pixel (0, 0) sits behind 64 margin rows and 64 margin columns, so pixel (x, y) is at (64 +
// y) * 129 + 64 + x, and the tests find the view's single pixel at 64 * 129 + 64 = 8320.
constexpr int kMapStride = 1 + 128;  // a 1 x 1 view with its margins

// ---------------------------------------------------------------------------
// The opaque map

struct OpaqueCase {
  const char* name;
  char code;
  bool awning, flame;
  // One bit per layer: 4 is the bit for code '2', 8 the bit for code '3'. A code whose bit is set
  // counts as BG1 without asking the served cells.
  int light_mask;
  bool served;
  uint8_t expect;
};

// A '1' code is enough by itself, '0' and '.' stay clear even where BG1 is served, and the other
// codes take the answer of the served cell. An awning or a flame card clears the pixel whatever
// the code says.
TEST_F(Bg1Test, OpaqueMapTakesTheServedCellsOnlyWhereBg1IsCovered) {
  const OpaqueCase cases[] = {
      {"BG0 on top", '0', false, false, 0, true, 0},
      {"backdrop on top", '.', false, false, 0, true, 0},
      {"sprite over BG1", '4', false, false, 0, true, 1},
      {"BG2 over BG1", '2', false, false, 0, true, 1},
      {"BG3 over BG1", '3', false, false, 0, true, 1},
      {"sprite, nothing served", '4', false, false, 0, false, 0},
      {"no code", 'x', false, false, 0, true, 1},
      {"BG1 on top, nothing served", '1', false, false, 0, false, 1},
      {"BG1 under an awning", '1', true, false, 0, true, 0},
      {"BG1 under a flame card", '1', false, true, 0, true, 0},
      {"BG1 under a BG2 light", '2', false, false, 4, false, 1},
      {"BG1 under a BG2 light and a flame card", '2', false, true, 4, true, 0},
      {"BG2 not the light layer", '2', false, false, 8, false, 0},
  };
  for (const OpaqueCase& c : cases) {
    SCOPED_TRACE(c.name);
    frame(1, 1);
    set_code(0, 0, c.code);
    if (c.served) served(0, 0);
    zan::g_layer_awning.assign(1, c.awning ? 1 : 0);
    zan::g_layer_flame.assign(1, c.flame ? 1 : 0);
    zan::Bg1MapInputs in{codes_.data(), 1, 1, kOrigin, kOrigin, true, c.light_mask,
                         &zan::g_frame_capture.map_cells, kRows, &zan::g_frame_capture.bg1_tiles};
    // The key covers the awning layer and the codes, so it has to be taken after both are set. A
    // key equal to the last one would keep the previous case's map.
    zan::build_bg1_opaque_map(in, zan::bg1_map_key(in));
    const std::vector<uint8_t>& map = zan::bg1_shapes_detail::opaque_map();
    ASSERT_EQ(map.size(), static_cast<size_t>(kMapStride * kMapStride));
    EXPECT_EQ(map[64 * kMapStride + 64], c.expect);
  }
}

// Served pixel (-1, 0) lands at row 64, column 63, and (0, 64) at row 128, the last row of the
// map. Both passes use the same frame and differ only in bg1on, so the second also shows that the
// flag is part of the key: otherwise the first map would be kept.
TEST_F(Bg1Test, MarginsComeFromTheServedCellsOnlyWhileTheyMayBeUsed) {
  frame(1, 1);
  served(-1, 0);   // left margin
  served(0, 64);   // bottom margin
  for (bool bg1on : {true, false}) {
    SCOPED_TRACE(bg1on);
    zan::Bg1MapInputs in{codes_.data(), 1, 1, kOrigin, kOrigin, bg1on, 0, &zan::g_frame_capture.map_cells, kRows,
                         &zan::g_frame_capture.bg1_tiles};
    zan::build_bg1_opaque_map(in, zan::bg1_map_key(in));
    const std::vector<uint8_t>& map = zan::bg1_shapes_detail::opaque_map();
    EXPECT_EQ(map[64 * kMapStride + 63], bg1on ? 1 : 0);
    EXPECT_EQ(map[128 * kMapStride + 64], bg1on ? 1 : 0);
    // The sum over the whole map catches pixels set anywhere else, such as a margin cell written
    // one row or column off.
    size_t set = 0;
    for (uint8_t v : map) set += v;
    EXPECT_EQ(set, bg1on ? 2u : 0u);
  }
}

// A map column left of the served array: the walk over the margin row
// starts before column 0 and must take nothing there.
TEST_F(Bg1Test, MarginLeftOfTheServedArrayStaysClear) {
  frame(1, 1);
  zan::FrameCapture& c = zan::g_frame_capture;
  c.bg1_tiles.assign(64, 0x11);  // tile 1 wholly opaque
  c.map_cells.served_bg1[16][0] = 1;
  // With a map origin of 2, view column x shows map column x + 2, so the left margin runs from map
  // column -62 to 1 and crosses the edge of the array.
  zan::Bg1MapInputs in{codes_.data(), 1, 1, 2, kOrigin, true, 0, &c.map_cells, kRows, &c.bg1_tiles};
  zan::build_bg1_opaque_map(in, zan::bg1_map_key(in));
  const std::vector<uint8_t>& map = zan::bg1_shapes_detail::opaque_map();
  for (int x = -64; x <= 64; ++x) {
    SCOPED_TRACE(x);
    const int mx = x + 2;
    // Tile 1 covers map columns 0 to 7, that is x from -2 to 5. At x = -3 the map column is -1 and
    // must be clear, and at x = 6 it is 8, past the tile. Column x = 0 is the view's own pixel,
    // where the backdrop code decides instead of the served cell.
    EXPECT_EQ(map[64 * kMapStride + 64 + x], (mx >= 0 && mx < 8 && x != 0) ? 1 : 0);
  }
}

// A tile takes 32 bytes, four per row, with two pixels to a byte and the left one in the low half.
// Map pixel (15, 0) is pixel 7 of entry column 1; flipped across it reads pixel 0, which is
// opaque. Pixel (16, 7) is row 7 of entry column 2; flipped down it reads row 0.
TEST_F(Bg1Test, TileOpacityFollowsFlipsAndTreatsEverythingOutOfRangeAsTransparent) {
  zan::FrameCapture& c = zan::g_frame_capture;
  // Two rows make map rows 0 to 15 valid, so (0, 16) must read clear although e[2][0] names the
  // opaque tile.
  c.map_cells.rows = 2;
  std::vector<uint8_t> tiles(64, 0);
  tiles[32] = 0x01;  // tile 1: only its top-left pixel is opaque
  auto& e = c.map_cells.served_bg1;
  e[0][0] = 0x1001;       // palette bits play no part
  e[0][1] = 0x0401;       // flipped across: the top-right pixel
  e[0][2] = 0x0801;       // flipped down: the bottom-left pixel
  e[0][127] = 1;          // the last column of the map
  e[1][0] = 2;            // tile 2 would start at byte 64: past the tiles
  e[1][1] = 0x3FF;        // far past the tiles
  e[2][0] = 1;            // a row past the served rows
  struct Case {
    int mx, my;
    bool opaque;
  } cases[] = {{0, 0, true},   {1, 0, false},  {0, 1, false},   {15, 0, true},  {8, 0, false},
               {16, 7, true},  {16, 0, false}, {1016, 0, true}, {1024, 0, false}, {-8, 0, false},
               {-1, 0, false}, {0, 8, false},  {8, 8, false},   {0, 16, false}, {0, -1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.mx) + "," + std::to_string(k.my));
    EXPECT_EQ(zan::bg1_shapes_detail::tile_opaque(c.map_cells, c.map_cells.rows, tiles, k.mx, k.my), k.opaque);
  }
}

// The key follows the opacity of the tiles and the class of the codes, not
// colours or palettes.
TEST_F(Bg1Test, MapKeyFollowsWhatTheMapIsBuiltFrom) {
  frame(8, 2);
  served(0, 0);
  served(3, 1);
  zan::FrameCapture& c = zan::g_frame_capture;
  // The inputs are put together on each call, so the key sees the codes, entries and tiles as they
  // are after a change.
  auto key = [&] {
    zan::Bg1MapInputs in{codes_.data(), 8, 2, kOrigin, kOrigin, true, 0, &c.map_cells, kRows, &c.bg1_tiles};
    return zan::bg1_map_key(in);
  };
  const uint64_t base = key();
  const size_t entry_row = kOrigin / 8, entry_col = kOrigin / 8;
  // Byte offset of the tile under view pixel (0, 0): the low ten bits of the entry are the tile
  // number. The changes below edit this byte, or the next one for pixels 2 and 3 of the same row.
  const size_t tile = static_cast<size_t>(c.map_cells.served_bg1[entry_row][entry_col] & 0x3FF) * 32;
  struct Case {
    const char* name;
    // A plain function pointer, so the changes capture nothing: they reach the codes through the
    // fixture and the tiles through the offset passed in.
    void (*change)(Bg1Test&, size_t);
    bool same;
  } cases[] = {
      {"another colour of an opaque pixel", [](Bg1Test&, size_t t) { zan::g_frame_capture.bg1_tiles[t] = 0x07; }, true},
      {"palette bits of an entry",
       [](Bg1Test&, size_t) { zan::g_frame_capture.map_cells.served_bg1[kOrigin / 8][kOrigin / 8] |= 0x5000; }, true},
      {"a code of the same class", [](Bg1Test& f, size_t) { f.set_code(5, 0, '0'); }, true},
      {"an opaque pixel made clear", [](Bg1Test&, size_t t) { zan::g_frame_capture.bg1_tiles[t] = 0x00; }, false},
      {"a clear pixel made opaque", [](Bg1Test&, size_t t) { zan::g_frame_capture.bg1_tiles[t + 1] = 0x10; }, false},
      {"BG1 on top instead of the backdrop", [](Bg1Test& f, size_t) { f.set_code(7, 1, '1'); }, false},
      {"an awning", [](Bg1Test&, size_t) { zan::g_layer_awning.assign(16, 0); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    frame(8, 2);
    served(0, 0);
    served(3, 1);
    // An awning layer that is present but holds only zeros already changes the key, so it has to
    // be empty again before the key can match the base.
    zan::g_layer_awning.clear();
    // Each case must start from the base key. Without this check, a leftover from an earlier case
    // could pass for the effect of the change under test.
    ASSERT_EQ(key(), base);
    k.change(*this, tile);
    EXPECT_EQ(key() == base, k.same);
  }
}

TEST_F(Bg1Test, OpaqueMapIsKeptByKeyAndTheCheckRebuildsIt) {
  frame(1, 1);
  served(0, 0);
  // A sprite code makes the pixel depend on the served cell, so the map is built from the tiles
  // and not from the code alone.
  set_code(0, 0, '4');
  zan::Bg1MapInputs in{codes_.data(), 1, 1, kOrigin, kOrigin, true, 0, &zan::g_frame_capture.map_cells, kRows,
                       &zan::g_frame_capture.bg1_tiles};
  const uint64_t key = zan::bg1_map_key(in);
  zan::build_bg1_opaque_map(in, key);
  // Not const, because the test writes into the kept map. The reference is used again after later
  // builds, so it must go on naming the map they write.
  std::vector<uint8_t>& map = zan::bg1_shapes_detail::opaque_map();
  ASSERT_EQ(map[64 * kMapStride + 64], 1);
  map[64 * kMapStride + 64] = 0;  // behind the key's back
  zan::build_bg1_opaque_map(in, key);
  EXPECT_EQ(map[64 * kMapStride + 64], 0) << "same key: kept, not rebuilt";

  // With the check on, an equal key no longer skips the work: the map is built again, compared
  // with the kept one, and a difference is reported.
  set_switch("ZAN_BG1_CACHE_CHECK");
  testing::internal::CaptureStderr();
  zan::build_bg1_opaque_map(in, key);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zan-focus: BG1 OPAQUE MAP KEPT BUT DIFFERENT\n");
  EXPECT_EQ(map[64 * kMapStride + 64], 1) << "the rebuilt map stays";
  // The first check left a correct map behind, so a second one with the same key finds no
  // difference and prints nothing.
  testing::internal::CaptureStderr();
  zan::build_bg1_opaque_map(in, key);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The query returns indexes into the anchor list, with both column bounds included: 30 to 48 takes
// the two anchors at 32 and the one at 48, and 16 to 16 still finds one. The indexes must come
// back ascending although the search goes by column, where (1, 1) at column 32 comes before (1, 0)
// at 48.
TEST_F(Bg1Test, AnchorQueryAnswersInPositionOrder) {
  frame(64, 48);
  ground(0, 0, 0);  // (32, 8)
  ground(1, 1, 1);  // (32, 16), same column, later in position order
  ground(1, 0, 0);  // (48, 16)
  ground(0, 1, 0);  // (16, 16)
  zan::bg1_shapes_detail::build_anchors(build());
  const std::vector<zan::CellAnchor>& list = zan::bg1_shapes_detail::anchors();
  ASSERT_EQ(list.size(), 4u);
  // The caller holds this flag: 0 means the column order is not made yet, and the first query sets
  // it to 1. It belongs to one anchor list and has to go back to 0 when the anchors are rebuilt.
  uint8_t sorted = 0;
  std::vector<uint32_t> got = zan::bg1_anchors_between(sorted, 30, 48);
  ASSERT_EQ(got.size(), 3u);
  for (uint32_t i : got) EXPECT_GE(list[i].sx, 30);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(list[got[0]].row, 0);
  EXPECT_EQ(list[got[0]].col, 0);
  EXPECT_EQ(sorted, 1);
  EXPECT_TRUE(zan::bg1_anchors_between(sorted, 17, 31).empty());
  const std::vector<uint32_t>& one = zan::bg1_anchors_between(sorted, 16, 16);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(list[one[0]].depth, 32 * 1 + 32);
  EXPECT_EQ(list[one[0]].sy, 16);
}

// ---------------------------------------------------------------------------
// Shapes, feet and pixels

TEST_F(Bg1Test, MapWithoutBg1PropsIsLeftAlone) {
  // The ground and the codes are those of a shape that would stand, so the empty results come from
  // the switch. The frame count stays 0 because the pass returns before it reaches the cache.
  frame(64, 48).bg1_props = false;
  ground(1, 1, 0);
  codes_rect(30, 10, 34, 25, '1');
  build().bg1_shapes_pass();
  EXPECT_TRUE(zan::g_layer_bg1_shape.empty());
  EXPECT_TRUE(zan::g_hidden_prop_pixels.empty());
  EXPECT_EQ(zan::g_layer_prop[at(32, 20)], zan::kLayerNoProp);
  EXPECT_EQ(zan::g_bg1_shape_cache.frames, 0u);
}

// Five columns by 16 rows make 80 pixels. Cell (1, 1) at ground 0 has its anchor at (32, 24), one
// row above the shape's bottom, and depth 32 * 2 + 32 = 96. The whole shape takes that one depth
// and the ground's height, not a depth per row.
TEST_F(Bg1Test, ShapeStandsOnItsFootCell) {
  frame(64, 48);
  ground(1, 1, 0);
  codes_rect(30, 10, 34, 25, '1');
  build().bg1_shapes_pass();
  ASSERT_EQ(zan::g_layer_bg1_shape.size(), 64u * 48u);
  EXPECT_EQ(shape_pixels(0), 80u);
  for (int y = 10; y <= 25; ++y) {
    for (int x = 30; x <= 34; ++x) {
      const size_t i = at(x, y);
      EXPECT_EQ(zan::g_layer_xz[i], 96);
      EXPECT_EQ(zan::g_layer_y[i], 0);
      EXPECT_EQ(zan::g_layer_surface[i], 2);
      EXPECT_EQ(zan::g_layer_prop[i], 0);
      EXPECT_EQ(zan::g_layer_prop_id[i], static_cast<uint32_t>(grid(1, 1)));
    }
  }
  EXPECT_EQ(zan::g_layer_prop[at(29, 20)], zan::kLayerNoProp);
  EXPECT_EQ(zan::g_layer_xz[at(29, 20)], -7);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(1, 1)], 1);
  EXPECT_TRUE(zan::g_hidden_prop_pixels.empty());
}

// The bar is 10 by 5 pixels and as wide at its foot as anywhere, so it is dropped and its cell
// stays unmarked. One missing pixel in the top, middle or bottom row makes it no longer solid, and
// the other 49 pixels are kept.
TEST_F(Bg1Test, SolidBarWidestAtItsFootIsDroppedAndANotchKeepsIt) {
  for (int notch : {-1, 0, 2, 4}) {
    SCOPED_TRACE(notch);
    frame(64, 48);
    ground(1, 1, 0);
    codes_rect(28, 20, 37, 24, '1');
    if (notch >= 0) set_code(32, 20 + notch, '.');
    build().bg1_shapes_pass();
    EXPECT_EQ(shape_pixels(0), notch < 0 ? 0u : 49u);
    EXPECT_EQ(zan::g_cell_prop_flag[grid(1, 1)], notch < 0 ? 0 : 1);
    EXPECT_TRUE(zan::g_hidden_prop_pixels.empty());
  }
}

struct MarginCase {
  const char* name;
  float sun_dx;
  int first_column;
  // Pixels written to the view's layers, and pixels listed as hidden because they lie in the
  // margin.
  size_t written, hidden;
};

// The shape spans 18 rows, and the view ends at column 63. From column 70 it has 13 margin
// columns, 234 pixels, listed only when the sun's direction is positive. From column 60 it has 4
// view columns, 72 pixels, and 19 margin columns, 342 pixels, and is traced with a direction of 0
// too.
TEST_F(Bg1Test, ShapesInTheRightMarginAreTracedOnlyTowardTheLight) {
  const MarginCase cases[] = {
      {"wholly in the margin, sun from the left", 0.0f, 70, 0, 0},
      {"wholly in the margin, light toward the view", 0.5f, 70, 0, 13 * 18},
      {"reaching into the view", 0.0f, 60, 4 * 18, 19 * 18},
  };
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.name);
    frame(64, 48);
    ground(3, 0, 1);  // (80, 24)
    build().sun_dx = c.sun_dx;
    // Margin pixels are read from the served cells and view pixels from the codes, so a shape
    // crossing the edge has to be drawn in both.
    served_rect(c.first_column, 8, 82, 25);
    codes_rect(c.first_column, 8, 82, 25, '1');
    build().bg1_shapes_pass();
    EXPECT_EQ(shape_pixels(0), c.written);
    ASSERT_EQ(zan::g_hidden_prop_pixels.size(), c.hidden);
    for (const zan::HiddenPropPixel& p : zan::g_hidden_prop_pixels) {
      EXPECT_GE(p.x, 64);
      EXPECT_EQ(p.shape, 0);
      EXPECT_EQ(p.cell, grid(3, 0));
      EXPECT_EQ(p.xz, 128);
      EXPECT_EQ(p.height, 16);
    }
    if (c.written > 0) {
      EXPECT_EQ(zan::g_layer_xz[at(61, 20)], 128);
      EXPECT_EQ(zan::g_layer_y[at(61, 20)], 16);
    }
    // The foot cell is marked even when no pixel falls in the view, as in the second case: hidden
    // pixels alone are enough.
    EXPECT_EQ(zan::g_cell_prop_flag[grid(3, 0)], c.hidden > 0 ? 1 : 0);
  }
}

// The sprite covers one of the shape's 80 pixels. The served cells still show BG1 there, so the
// pixel belongs to the shape and is listed with the foot's depth and height, while the view layers
// leave that place to the sprite.
TEST_F(Bg1Test, ShapePixelUnderASpriteIsListedHidden) {
  frame(64, 48);
  ground(1, 1, 0);
  codes_rect(30, 10, 34, 25, '1');
  served_rect(30, 10, 34, 25);
  set_code(32, 15, '4');
  build().bg1_shapes_pass();
  EXPECT_EQ(shape_pixels(0), 79u);
  ASSERT_EQ(zan::g_hidden_prop_pixels.size(), 1u);
  const zan::HiddenPropPixel& p = zan::g_hidden_prop_pixels[0];
  EXPECT_EQ(p.shape, 0);
  EXPECT_EQ(p.cell, grid(1, 1));
  EXPECT_EQ(p.x, 32);
  EXPECT_EQ(p.y, 15);
  EXPECT_EQ(p.xz, 96);
  EXPECT_EQ(p.height, 0);
  EXPECT_EQ(zan::g_layer_prop[at(32, 15)], zan::kLayerNoProp);
  EXPECT_EQ(zan::g_layer_bg1_shape[at(32, 15)], zan::kLayerNoBg1Shape);
}

// Seeds are met row by row from the top. The right shape starts at row 8 and the left one at row
// 10, so the right one gets number 0 although it lies further along the row.
TEST_F(Bg1Test, ShapesAreNumberedInSeedOrder) {
  frame(96, 48);
  ground(1, 1, 0);  // (32, 24)
  ground(3, 1, 2);  // (64, 24)
  codes_rect(62, 8, 66, 25, '1');
  codes_rect(30, 10, 34, 25, '1');
  build().bg1_shapes_pass();
  EXPECT_EQ(zan::g_layer_bg1_shape[at(64, 8)], 0u);
  EXPECT_EQ(zan::g_layer_bg1_shape[at(32, 10)], 1u);
  EXPECT_EQ(zan::g_layer_y[at(64, 20)], 32);
  EXPECT_EQ(zan::g_layer_y[at(32, 20)], 0);
}

struct FeetCase {
  const char* name;
  int width;
  // Sets up ground and codes after the frame is made. The comments in the scenes give the anchor
  // each ground cell produces.
  void (*scene)(Bg1Test&);
  const char* log;  // the shape's log line
};

// A log line gives the pixel count, the box, and for each foot its anchor, its cell and its ground
// level. In the first case the bottom row 12 is four rows from both anchors, 8 and 16, and the
// lower one wins. The counts are 5 * 13 = 65, 21 * 19 + 5 = 404 and 37 * 19 = 703.
TEST_F(Bg1Test, FeetAreFoundDedupedAndMerged) {
  const FeetCase cases[] = {
      {"two anchors on one column: the lower", 64,
       [](Bg1Test& f) {
         f.ground(0, 0, 0);  // (32, 8)
         f.ground(1, 1, 1);  // (32, 16)
         f.codes_rect(30, 0, 34, 12, '1');
       },
       "bg1_shape: n 65 box 30,0-34,12 feet 32,16@1,1 h1\n"},
      {"16 columns apart, bottoms 28 and 29: merged into the nearer fit", 64,
       [](Bg1Test& f) {
         f.ground(1, 1, 0);  // (32, 24)
         f.ground(2, 1, 0);  // (48, 32)
         f.codes_rect(30, 10, 50, 28, '1');
         f.codes_rect(46, 29, 50, 29, '1');
       },
       "bg1_shape: n 404 box 30,10-50,29 feet 32,24@1,1 h0\n"},
      {"32 columns apart: both", 96,
       [](Bg1Test& f) {
         f.ground(1, 1, 0);  // (32, 24)
         f.ground(3, 1, 2);  // (64, 24)
         f.codes_rect(30, 10, 66, 28, '1');
       },
       "bg1_shape: n 703 box 30,10-66,28 feet 32,24@1,1 h0 64,24@3,1 h2\n"},
  };
  for (const FeetCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_switch("ZAN_BG1_PROPS_LOG");
    frame(c.width, 48);
    c.scene(*this);
    testing::internal::CaptureStderr();
    build().bg1_shapes_pass();
    EXPECT_EQ(shape_lines(testing::internal::GetCapturedStderr()), c.log);
  }
}

// Both feet stand at row 24. Pixel (40, 20) is 8 columns from the left foot and 24 from the right,
// so it takes depth 96; (60, 20) is 28 and 4 away and takes 160. At (50, 28) the rows are equally
// far and the columns decide, 18 against 14, for the right foot.
TEST_F(Bg1Test, PixelsTakeTheNearestFootAtOrBelowThem) {
  frame(96, 48);
  ground(1, 1, 0);  // (32, 24), depth 96
  ground(3, 1, 2);  // (64, 24), depth 160
  codes_rect(30, 10, 66, 28, '1');
  build().bg1_shapes_pass();
  EXPECT_EQ(zan::g_layer_xz[at(40, 20)], 96);
  EXPECT_EQ(zan::g_layer_y[at(40, 20)], 0);
  EXPECT_EQ(zan::g_layer_xz[at(60, 20)], 160);
  EXPECT_EQ(zan::g_layer_y[at(60, 20)], 32);
  // Rows more than two below both feet go by distance in both directions.
  EXPECT_EQ(zan::g_layer_xz[at(50, 28)], 160);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(1, 1)], 1);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(3, 1)], 1);
}

// The middle column is (30 + 70) / 2 = 50, which is 14 from the foot at 64 and 18 from the one at
// 32. Map 50 therefore keeps the right foot alone, so even pixel (40, 20) takes depth 160 and cell
// (1, 1) is left unmarked. Map 51 has no such setting and keeps both feet.
TEST_F(Bg1Test, OneFootMapsKeepTheFootNearestTheMiddle) {
  zan::map_setting(zan::MapSettingKey::one_foot, 50);  // loads the built-in table first
  zan::map_settings_parse("one_foot 50\n", "test");
  for (int map : {50, 51}) {
    SCOPED_TRACE(map);
    frame(96, 48, 32, 0, map);
    ground(1, 1, 0);  // (32, 24)
    ground(3, 1, 2);  // (64, 24)
    codes_rect(30, 10, 70, 28, '1');  // middle column 50
    build().bg1_shapes_pass();
    EXPECT_EQ(zan::g_layer_xz[at(40, 20)], map == 50 ? 160 : 96);
    EXPECT_EQ(zan::g_cell_prop_flag[grid(1, 1)], map == 50 ? 0 : 1);
    EXPECT_EQ(zan::g_cell_prop_flag[grid(3, 1)], 1);
  }
}

struct FallbackCase {
  const char* name;
  // Last row of the shape. Its two lowest rows are three pixels wide, the rows above them five.
  int bottom;
  bool ground_below;
  int depth;  // -1: dropped
  int cell;
  const char* feet;
};

// A shape wholly below the anchor of cell (1, 1): its foot rows have no
// anchor to stand on.
TEST_F(Bg1Test, FootFallsBackOnTheGroundThenOnANearAnchor) {
  // Ground under the foot comes first: the point just below the bottom, (32, 34), lies on cell (2,
  // 2), and at ground 0 depth is four times the row, 136, not the 160 of that cell's own anchor.
  // Failing that, the anchor at row 24 serves. It is 10 rows from row 34, but 13 from row 37 when
  // the bottom is 36, and then the shape is dropped.
  const FallbackCase cases[] = {
      {"ground under the foot rows", 33, true, 136, grid(2, 2), " 32,34@2,2 h0"},
      {"anchor within 12 pixels", 33, false, 96, grid(1, 1), " 32,24@1,1 h0"},
      {"anchor 13 pixels away", 36, false, -1, 0, ""},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_switch("ZAN_BG1_PROPS_LOG");
    frame(64, 48);
    ground(1, 1, 0);
    if (c.ground_below) ground(2, 2, 0);  // its own anchor (32, 40) lies too low
    codes_rect(30, 25, 34, c.bottom - 2, '1');
    // The narrower foot rows keep this from being a solid bar widest at its foot, which would be
    // dropped for that reason instead.
    codes_rect(31, c.bottom - 1, 33, c.bottom, '1');
    testing::internal::CaptureStderr();
    build().bg1_shapes_pass();
    const std::string log = shape_lines(testing::internal::GetCapturedStderr());
    // The body runs from row 25 to bottom - 2 at five pixels a row, and the foot adds 2 * 3. For a
    // bottom of 33 that is 5 * 7 + 6 = 41. A dropped shape is still logged with its full count,
    // just without feet.
    const size_t n = static_cast<size_t>(5 * (c.bottom - 26) + 6);
    EXPECT_EQ(log, "bg1_shape: n " + std::to_string(n) + " box 30,25-34," + std::to_string(c.bottom) + " feet" + c.feet +
                       "\n");
    if (c.depth < 0) {
      EXPECT_EQ(shape_pixels(0), 0u);
      EXPECT_EQ(zan::g_layer_prop[at(32, 26)], zan::kLayerNoProp);
    } else {
      EXPECT_EQ(shape_pixels(0), n);
      EXPECT_EQ(zan::g_layer_xz[at(32, 26)], c.depth);
      EXPECT_EQ(zan::g_layer_prop_id[at(32, 26)], static_cast<uint32_t>(c.cell));
    }
  }
}

struct MarkCase {
  const char* name;
  int map;
  bool triangle;
  uint8_t marked;
};

// The mark is separate from the pixels: in the two unmarked cases the shape is still written in
// full, and only the flag of its foot cell stays 0.
TEST_F(Bg1Test, FootCellsAreMarkedExceptForNarrowingShapesAndTheBossMap) {
  const MarkCase cases[] = {
      {"a post", 102, false, 1},
      {"a post on map 57", 57, false, 0},
      {"a solid shape narrowing to its top", 102, true, 0},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    frame(64, 48, 32, 0, c.map);
    ground(1, 1, 0);
    size_t n = 0;
    if (c.triangle) {
      // Row r is 2r + 1 pixels wide, from 1 at the top to 31 at row 24, and the 16 rows add up to
      // 16 * 16 = 256.
      for (int r = 0; r < 16; ++r) codes_rect(32 - r, 9 + r, 32 + r, 9 + r, '1');
      n = 256;
    } else {
      codes_rect(30, 10, 34, 25, '1');
      n = 80;
    }
    build().bg1_shapes_pass();
    EXPECT_EQ(shape_pixels(0), n);
    EXPECT_EQ(zan::g_cell_prop_flag[grid(1, 1)], c.marked);
  }
}

// The lead shifts the served cells against the view: view pixel (x, y) is compared with map pixel
// (x + kOrigin + 3, y + kOrigin - 2). The count runs over the pixels whose code is BG1, 80 here,
// so extra served pixels do not enter it.
TEST_F(Bg1Test, AgreementLineCountsViewPixelsTheServedCellsConfirm) {
  set_switch("ZAN_BG1_PROPS_LOG");
  frame(64, 48);
  set_lead(3, -2);
  codes_rect(30, 10, 34, 25, '1');
  served_rect(30, 10, 34, 25);
  served(40, 40);  // opaque BG1 where the codes show none: not counted
  // Clears the served pixel behind view pixel (30, 10), lead included, so one of the 80 disagrees.
  // An odd map column is the high half of its byte, so the mask keeps the low half, and the other
  // way round for an even one.
  zan::g_frame_capture.bg1_tiles[static_cast<size_t>(
      (zan::g_frame_capture.map_cells.served_bg1[(10 + kOrigin - 2) / 8][(30 + kOrigin + 3) / 8] & 0x3FF) * 32 +
      4 * ((10 + kOrigin - 2) & 7) + ((30 + kOrigin + 3) & 7) / 2)] &= static_cast<uint8_t>(((30 + kOrigin + 3) & 1) ? 0x0F : 0xF0);
  testing::internal::CaptureStderr();
  build().bg1_shapes_pass();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "bg1_shape: map agrees on 79 of 80 scene BG1 pixels (lead 3,-2)\n");

  // A lead past 16 pixels: the served cells are not used, no agreement line.
  frame(64, 48);
  // The log switch is still on, so the empty output below means the agreement line was left out.
  // The served pixels lie in the left margin, where they would show up in the map if they were
  // used.
  set_lead(17, 0);
  served_rect(-10, 10, -6, 25);
  testing::internal::CaptureStderr();
  build().bg1_shapes_pass();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  size_t opaque = 0;
  for (uint8_t v : zan::bg1_shapes_detail::opaque_map()) opaque += v;
  EXPECT_EQ(opaque, 0u);
}

// ---------------------------------------------------------------------------
// The shape cache

struct Result {
  std::vector<int32_t> xz, y;
  std::vector<uint8_t> surface, prop;
  std::vector<uint32_t> prop_id, shape;
  std::vector<std::array<int32_t, 6>> hidden;
  std::array<uint8_t, 96 * 96> cells;
  bool operator==(const Result&) const = default;
};
Result result() {
  // The fields are filled in the order they are declared. Several share a type, such as the depth
  // and height layers, so a swap would still compile. The empty braces stand for the hidden list,
  // filled below.
  Result r{zan::g_layer_xz, zan::g_layer_y, zan::g_layer_surface, zan::g_layer_prop,
           zan::g_layer_prop_id, zan::g_layer_bg1_shape, {}, zan::g_cell_prop_flag};
  for (const zan::HiddenPropPixel& p : zan::g_hidden_prop_pixels) r.hidden.push_back({p.shape, p.cell, p.x, p.y, p.xz, p.height});
  return r;
}

class Bg1CacheTest : public Bg1Test {
 protected:
  // A shape reaching from the view into the right margin, standing on
  // cell (3, 0).
  void scene() {
    frame(64, 48);
    ground(3, 0, 1);
    served_rect(60, 8, 82, 25);
    codes_rect(60, 8, 82, 25, '1');
  }
  // Resets the layers but not the cache, so a replay has to write its results again and cannot
  // pass on what the previous run left.
  void run() {
    fresh_layers();
    build().bg1_shapes_pass();
  }
  static int valid_entries() {
    int n = 0;
    for (const zan::Bg1ShapeCacheEntry& e : zan::g_bg1_shape_cache.entries) n += e.valid;
    return n;
  }
};

// The shape crosses into the margin so that the hidden list is not empty and its replay is tested
// too. Moving the origin by one pixel changes the inputs: the third frame is a miss and takes a
// second entry beside the first.
TEST_F(Bg1CacheTest, SecondIdenticalFrameReplaysTheFirst) {
  scene();
  run();
  const Result first = result();
  ASSERT_FALSE(first.hidden.empty());
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 0u);
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 1u);
  EXPECT_EQ(zan::g_bg1_shape_cache.frames, 2u);
  EXPECT_TRUE(result() == first);

  build().origin_x += 1;  // the camera moves by a pixel
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 1u);
  EXPECT_EQ(zan::g_bg1_shape_cache.frames, 3u);
  EXPECT_EQ(valid_entries(), 2);
}

// The shade key is part of the cache key, so eight values fill the eight entries. Using 1 again
// leaves 2 the oldest, and 9 takes its place. Sets 1 and 3 still hit, which rules out replacement
// by age of storing. Set 2 is asked for last because its miss stores it again and pushes out
// another set.
TEST_F(Bg1CacheTest, NinthInputSetReplacesTheLeastRecentlyUsed) {
  scene();
  for (uint32_t k = 1; k <= 8; ++k) {
    build().shade_key = k;
    run();
  }
  EXPECT_EQ(valid_entries(), 8);
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 0u);
  build().shade_key = 1;  // used again: set 2 is now the oldest
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 1u);
  build().shade_key = 9;
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 1u);
  build().shade_key = 1;
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 2u);
  build().shade_key = 3;
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 3u);
  build().shade_key = 2;
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 3u) << "set 2 was replaced";
}

// The first of the 121 runs is a miss and the other 120 are hits, each computed again and
// compared. A summary line comes after every 60 checks, hence at frames 61 and 121.
TEST_F(Bg1CacheTest, CheckModeRecomputesEveryHitAndCountsDifferences) {
  set_switch("ZAN_BG1_CACHE_CHECK");
  scene();
  testing::internal::CaptureStderr();
  for (int frame_number = 0; frame_number < 121; ++frame_number) run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zan-focus: bg1 cache check frames=61 hits=60 checked=60 mismatched=0\n"
            "zan-focus: bg1 cache check frames=121 hits=120 checked=120 mismatched=0\n");
  const Result computed = result();

  // A stored result that no longer matches what the pass makes.
  for (zan::Bg1ShapeCacheEntry& e : zan::g_bg1_shape_cache.entries)
    if (e.valid) e.writes.front().depth += 1;
  // The changed entry still has the right key, so this run is hit 121. The comparison finds the
  // altered depth, counts it, and the layers get the computed result, not the stored one.
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.checked, 121u);
  EXPECT_EQ(zan::g_bg1_shape_cache.mismatched, 1u);
  EXPECT_TRUE(result() == computed) << "the scene keeps the pass's own result";
}

// Three runs with equal inputs would give two hits with the cache on. Here each is computed and no
// entry becomes valid.
TEST_F(Bg1CacheTest, CacheOffStoresNothingAndStillCountsFrames) {
  set_switch("ZAN_BG1_CACHE", "0");
  scene();
  run();
  const Result first = result();
  run();
  run();
  EXPECT_EQ(zan::g_bg1_shape_cache.frames, 3u);
  EXPECT_EQ(zan::g_bg1_shape_cache.hits, 0u);
  EXPECT_EQ(valid_entries(), 0);
  EXPECT_TRUE(result() == first);
  // Equal results would also come from runs that wrote nothing, so this makes sure the shape was
  // really placed.
  EXPECT_GT(shape_pixels(0), 0u);
}

}  // namespace
