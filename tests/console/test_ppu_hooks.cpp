// The hook block's start values and what a new run resets; the optional
// renderer inputs (region record, overlay, bitmap override).
#include <gtest/gtest.h>

#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_inputs.h"
#include "support/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;

// Process-wide state is the subject here: the g_ppu_* hook slots and the three renderer inputs set
// through ppu_set_*. That state outlives a test, so a test that changes it puts it back, by hand
// or through ppu_clear_inputs(), before it ends. The region record is followed from its validity
// check, through the mapping of one OBJ, to a composed frame, with good_region() as the common
// starting record. Frame tests fill a Scene's memories, set an input, run a frame and read pixels
// back.
int32_t some_entry(uint32_t, int32_t, int32_t, uint16_t*) { return 1; }
int32_t some_repeat(int32_t, uint16_t, uint16_t, uint16_t) { return 1; }

// Must run before any other test touches the block (first in this file).
TEST(PpuHooks, StartValues) {
  EXPECT_EQ(g_ppu_highlight_alpha, 8);
  EXPECT_EQ(g_ppu_highlight_palette, 1);
  EXPECT_EQ(g_ppu_bg_row_layers, 15);
  EXPECT_EQ(g_ppu_obj_clip, 0);
  EXPECT_EQ(g_ppu_scene_layers, 0);
  EXPECT_EQ(g_debug_layer_hide_mask, 0);
  EXPECT_EQ(g_ppu_margin_pixel_entry, nullptr);
  EXPECT_EQ(g_ppu_obj_repeat, nullptr);
  EXPECT_EQ(g_ppu_line_trim, nullptr);
  for (int32_t o : g_ppu_overscan) EXPECT_EQ(o, 0);
  EXPECT_EQ(gba::ppu_get_region(), nullptr);
  EXPECT_EQ(gba::ppu_get_overlay(), nullptr);
  EXPECT_EQ(gba::ppu_get_bitmap_override(), nullptr);
}

TEST(PpuHooks, RunStartResetsItsSlotsOnly) {
  // Give each slot a value other than its start value, so that a reset shows. This slot returns to
  // 15, not to zero.
  g_ppu_bg_row_layers = 3;
  g_ppu_margin_layers = 5;
  g_ppu_margin_flags = 12;
  g_ppu_affine_filter_on = 1;
  g_ppu_margins_live = 1;
  g_ppu_pillarbox = 1;
  g_ppu_blank_left = 1;
  g_ppu_blank_right = 1;
  g_ppu_margin_pixel_entry = some_entry;
  g_ppu_margin_map_entry = some_entry;
  g_ppu_obj_repeat = some_repeat;
  g_ppu_highlight_alpha = 3;
  g_ppu_obj_y_slack = 80;
  ppu_hooks_run_start();
  EXPECT_EQ(g_ppu_bg_row_layers, 15);
  EXPECT_EQ(g_ppu_margin_layers, 0);
  EXPECT_EQ(g_ppu_margin_flags, 0);
  EXPECT_EQ(g_ppu_affine_filter_on, 0);
  EXPECT_EQ(g_ppu_margins_live, 0);
  EXPECT_EQ(g_ppu_pillarbox, 0);
  EXPECT_EQ(g_ppu_blank_left, 0);
  EXPECT_EQ(g_ppu_blank_right, 0);
  EXPECT_EQ(g_ppu_margin_pixel_entry, nullptr);
  EXPECT_EQ(g_ppu_margin_map_entry, nullptr);
  // Slots without a run-start value keep theirs.
  EXPECT_EQ(g_ppu_obj_repeat, some_repeat);
  EXPECT_EQ(g_ppu_highlight_alpha, 3);
  EXPECT_EQ(g_ppu_obj_y_slack, 80);
  // Run start leaves these three alone, so they are put back by hand; otherwise later tests in the
  // process would still see the hook and the changed values.
  g_ppu_obj_repeat = nullptr;
  g_ppu_highlight_alpha = 8;
  g_ppu_obj_y_slack = 0;
}

TEST(PpuInputs, ClearInputs) {
  static const uint16_t picture[240 * 160] = {};
  gba::RegionRecord region{};
  gba::OverlayImage overlay{};
  gba::ppu_set_bitmap_override(picture);
  gba::ppu_set_region(&region);
  gba::ppu_set_overlay(&overlay);
  EXPECT_EQ(gba::ppu_get_region(), &region);
  gba::ppu_clear_inputs();
  EXPECT_EQ(gba::ppu_get_bitmap_override(), nullptr);
  EXPECT_EQ(gba::ppu_get_region(), nullptr);
  EXPECT_EQ(gba::ppu_get_overlay(), nullptr);
  auto p = std::make_unique<gba::Ppu>();
  // Set the region again so that the null below can only come from init(). An input meant for a
  // frame therefore has to be set after init().
  gba::ppu_set_region(&region);
  p->init();
  EXPECT_EQ(gba::ppu_get_region(), nullptr);
}

// Fields not assigned here stay zero: no flags, ranges, scale, masks or tile rectangle. The box
// centre (120, 80) goes to (60, 40), so an unscaled move shifts an OBJ by -60 across and -40 down.
gba::RegionRecord good_region() {
  gba::RegionRecord r{};
  r.version = 9;
  r.src_cx = 120;
  r.src_cy = 80;
  r.dst_x = 60;
  r.dst_y = 40;
  r.half_w = 40;
  r.half_h = 30;
  r.screen_x = 0;
  r.screen_y = 0;
  r.screen_w = 240;
  r.screen_h = 160;
  return r;
}

TEST(PpuInputs, RegionRecordChecks) {
  // Range ends may reach 1024 but not pass it: 1000 + 24 is accepted, 1000 + 25 and 1023 + 2 are
  // not. The tile rectangle works the same way with 64: 60 + 4 fits, 61 + 4 does not. A scale of 0
  // is valid both with and without bit 2.
  struct Case {
    const char* name;
    void (*edit)(gba::RegionRecord&);
    bool valid;
  } cases[] = {
      {"good", [](gba::RegionRecord&) {}, true},
      {"version", [](gba::RegionRecord& r) { r.version = 8; }, false},
      {"half width", [](gba::RegionRecord& r) { r.half_w = 241; }, false},
      {"flags", [](gba::RegionRecord& r) { r.flags = 64; }, false},
      {"bit 5 needs bit 2", [](gba::RegionRecord& r) { r.flags = 0x20; }, false},
      {"bit 2 needs a range", [](gba::RegionRecord& r) { r.flags = 0x04; }, false},
      {"bit 2 with range", [](gba::RegionRecord& r) { r.flags = 0x04; r.range0_start = 1000; r.range0_count = 24; }, true},
      {"range past 1024", [](gba::RegionRecord& r) { r.flags = 0x04; r.range0_start = 1000; r.range0_count = 25; }, false},
      {"second range", [](gba::RegionRecord& r) { r.flags = 0x04; r.range0_count = 1; r.range1_start = 1023; r.range1_count = 2; }, false},
      {"scale needs bit 2", [](gba::RegionRecord& r) { r.scale = 200; }, false},
      {"scale range", [](gba::RegionRecord& r) { r.flags = 0x04; r.range0_count = 1; r.scale = 127; }, false},
      {"scale ok", [](gba::RegionRecord& r) { r.flags = 0x04; r.range0_count = 1; r.scale = 256; }, true},
      {"reserved", [](gba::RegionRecord& r) { r.reserved1 = 1; }, false},
      {"bg mask without rectangle", [](gba::RegionRecord& r) { r.bg_mask = 1; }, false},
      {"rectangle", [](gba::RegionRecord& r) { r.tile_rect_on = 1; r.bg_mask = 3; r.tile_x = 60; r.tile_w = 4; r.tile_h = 64; }, true},
      {"rectangle too wide", [](gba::RegionRecord& r) { r.tile_rect_on = 1; r.tile_x = 61; r.tile_w = 4; r.tile_h = 1; }, false},
      {"rectangle fields while off", [](gba::RegionRecord& r) { r.tile_w = 1; }, false},
      {"screen rectangle", [](gba::RegionRecord& r) { r.screen_x = 1; }, false},
      {"screen size", [](gba::RegionRecord& r) { r.screen_h = 0; }, false},
  };
  for (const auto& c : cases) {
    // A fresh record for each case keeps one edit from leaking into the next.
    gba::RegionRecord r = good_region();
    c.edit(r);
    EXPECT_EQ(gba::region_record_valid(&r), c.valid) << c.name;
  }
  EXPECT_FALSE(gba::region_record_valid(nullptr));
}

TEST(PpuInputs, RegionMovesAndScalesObjs) {
  gba::RegionRecord r = good_region();  // source box x 80..159, y 50..109
  // An OBJ with its corner inside is moved: v -> dst + (v - centre).
  auto a = gba::region_map_obj(r, 100, 60, 16, 16, 5, true, 0);
  EXPECT_FALSE(a.hidden);
  // The corner is 20 left of and 20 above the centre, and keeps that offset from the new centre:
  // (40, 20).
  EXPECT_EQ(a.x, 60 - 20);
  EXPECT_EQ(a.y, 40 - 20);
  // Corner and centre outside: unchanged.
  auto b = gba::region_map_obj(r, 10, 10, 16, 16, 5, true, 1);
  // The corner (10, 10) and the centre (18, 18) both lie left of and above the box.
  EXPECT_EQ(b.x, 10);
  EXPECT_EQ(b.y, 10);
  // In range with a scale of 128: positions halve (rounded away from zero)
  // and a 16-pixel OBJ is drawn 8 pixels wide.
  r.flags = 0x04;
  // The range holds just the value 5, which is matched against the sixth argument: 5 is in range,
  // and the 6 used further down is not.
  r.range0_start = 5;
  r.range0_count = 1;
  r.scale = 128;
  auto c = gba::region_map_obj(r, 100, 61, 16, 16, 5, true, 2);
  // (100 - 120) / 2 = -10. The odd distance in y is what shows the rounding: dropping the fraction
  // would give 31 instead of 30.
  EXPECT_EQ(c.x, 60 - 10);
  EXPECT_EQ(c.y, 40 - 10);  // (61 - 80) / 2 = -9.5 -> -10
  EXPECT_EQ(c.draw_w, 8);
  // Out of range with bit 2: hidden by bit 4 when the corner is inside.
  r.flags = 0x04 | 0x10;
  auto d = gba::region_map_obj(r, 100, 60, 16, 16, 6, true, 3);
  EXPECT_TRUE(d.hidden);
  // With bit 5, the OBJ mask decides.
  r.flags = 0x04 | 0x20;
  // The last argument picks the mask bit. OBJ 70 is bit 6 of the high word, so it stays visible,
  // while 71 has its bit clear and is hidden.
  r.obj_mask_hi = 1ull << (70 - 64);
  EXPECT_FALSE(gba::region_map_obj(r, 100, 60, 16, 16, 6, true, 70).hidden);
  EXPECT_TRUE(gba::region_map_obj(r, 100, 60, 16, 16, 6, true, 71).hidden);
}

// With a valid region record, the renderer draws the moved OBJ.
TEST(PpuInputs, RegionRecordInTheRenderer) {
  Scene s;
  s.bg_colour(0, bgr(1, 2, 3));
  s.obj_colour(1, bgr(31, 0, 0));
  for (int t = 0; t < 4; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  // A 16 x 16 OBJ at (100, 60), which uses tiles 0 to 3 in the 1D mapping selected below.
  s.obj(0, 60, 100 | (1 << 14), 0);
  s.reg16(gba::kDispcnt, 0x1040);
  gba::RegionRecord r = good_region();
  // The pointer itself is kept, so the record must stay alive until the inputs are cleared after
  // the frame.
  gba::ppu_set_region(&r);
  s.run_frame();
  gba::ppu_clear_inputs();
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      // The shift of (-60, -40) takes the OBJ from (100, 60) to (40, 20). Checking the whole
      // screen also proves that nothing is left at the old place.
      const bool on = x >= 40 && x < 56 && y >= 20 && y < 36;
      ASSERT_EQ(s.px(x, y), on ? rgb(bgr(31, 0, 0)) : rgb(bgr(1, 2, 3))) << x << "," << y;
    }
}

TEST(PpuInputs, BitmapOverrideAndOverlay) {
  Scene s;
  s.bg_colour(0, bgr(1, 2, 3));
  s.obj_colour(1, bgr(0, 31, 0));
  s.solid_tile4(0x10000, 0, 1);
  s.obj(0, 10, 10, 0);
  s.reg16(gba::kDispcnt, 0x1006);  // mode 6: no BG at all
  std::vector<uint16_t> picture(240 * 160);
  for (int i = 0; i < 240 * 160; ++i) picture[i] = static_cast<uint16_t>(i % 240 < 120 ? bgr(31, 0, 0) : bgr(0, 0, 31));
  gba::ppu_set_bitmap_override(picture.data());
  s.run_frame();
  EXPECT_EQ(s.px(5, 5), rgb(bgr(31, 0, 0)));
  EXPECT_EQ(s.px(200, 5), rgb(bgr(0, 0, 31)));
  EXPECT_EQ(s.px(12, 12), rgb(bgr(0, 31, 0)));  // OBJs still in front
  // Without this the picture would still cover the backdrop that the overlay is blended with next.
  gba::ppu_clear_inputs();

  // Overlay: coverage 8 over the backdrop gives the half-way colour.
  std::vector<uint16_t> colour(4 * 4, bgr(31, 31, 31));
  std::vector<uint8_t> coverage(4 * 4, 8);
  // One uncovered texel, at the overlay's top-left corner, must let the backdrop through
  // unchanged.
  coverage[0] = 0;
  gba::OverlayImage ov{1, colour.data(), coverage.data(), 100, 50, 4, 4, 4, 0, 0};
  gba::ppu_set_overlay(&ov);
  s.bg_colour(0, bgr(1, 1, 1));
  s.run_frame();
  gba::ppu_clear_inputs();
  // (8 x 31 + 8 x 1 + 8) >> 4 = 16; green at six bits (62 and 2) gives 32 -> 16.
  EXPECT_EQ(s.px(101, 50), rgb(bgr(16, 16, 16)));
  EXPECT_EQ(s.px(100, 50), rgb(bgr(1, 1, 1)));
  // The overlay covers x 100..103 and y 50..53, so this pixel and the next one checked lie just
  // past its right and bottom edges.
  EXPECT_EQ(s.px(104, 50), rgb(bgr(1, 1, 1)));
  EXPECT_EQ(s.px(101, 54), rgb(bgr(1, 1, 1)));
}

}  // namespace
