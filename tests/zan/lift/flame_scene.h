// The flame-card scene shared by both programs' tests: no screen offset,
// origin (16, -16) and cells taken at the current scroll from pixel (0, 0),
// so cell (r, c) covers frame columns 8c.. and rows 8r.. and the card grid's
// parity is even.
#pragma once
#include <cstdint>

#include "props_walls_fixture.h"
#include "zan/release.h"
#include "zan/scene/cells.h"

namespace lift_test {

class FlameScene : public PropWallScene {
 public:
  FlameScene(int map, int width = 240, int height = 240) : PropWallScene(width, height) {
    set_map(map);
    origin_x = 16;
    origin_y = -16;
    zan::FrameCapture& c = zan::g_frame_capture;
    c.map_cells_ok = 1;
    c.view_scroll_set = 1;
    c.view_scroll[0] = 40;
    c.view_scroll[1] = 8;
    c.map_cells.rows = 30;
    c.map_cells.origin[0] = 0;
    c.map_cells.origin[1] = 0;
    c.map_cells.origin[2] = 40;
    c.map_cells.origin[3] = 8;
    for (auto& row : c.map_cells.guest_bg1)
      for (uint16_t& e : row) e = 0x1005;  // a palette-1 tile
    // Every drawn pixel is BG1.
    for (uint8_t& l : layers) l = 0x01;
    use_layers();
    zan::g_flame_card_x.assign(3, -1.0f);
  }
  void flame(int r, int c) { zan::g_frame_capture.map_cells.guest_bg1[r][c] = 0xF000 | 0x123; }
  void height(int x, int z, uint8_t h) {
    zan::g_frame_capture.blocks[0][zan::map_cell_offset(zan::rel::kMapCellTableOffset, x, z) + 1] = h;
  }
  void cards() { zan::flame_cards(codes.data(), W, H, box_x, box_y, origin_x, origin_y); }
};

// A raised cell on the flame's column gives the card its depth (far to
// near): its height byte, written at `height_offset` + 4 (x + 32 z) of the
// captured EWRAM, is read when the offset is the program's own; written at
// the other release's offset it changes nothing.
inline void check_flame_height_offset(uint32_t height_offset, uint32_t other_offset) {
  for (const bool own : {true, false}) {
    FlameScene t(98);
    t.flame(10, 5);
    zan::g_frame_capture.blocks[0][(own ? height_offset : other_offset) + 4 * (10 + 32 * 9)] = 8;
    t.cards();
    ASSERT_EQ(zan::flame_card_groups().size(), 1u);
    EXPECT_EQ(zan::flame_card_groups()[0].xz, own ? 640 : 384) << (own ? "own offset" : "other offset");
    EXPECT_EQ(zan::flame_card_groups()[0].height, own ? 128 : 0);
  }
}

}  // namespace lift_test
