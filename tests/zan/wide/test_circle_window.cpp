// The spell-circle window fitted from an HBlank WIN0H table in work RAM,
// and the smooth box animation over a sequence of synthetic BG3 pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "console/io_registers.h"
#include "support/runtime_console.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/wide/circle_window.h"

namespace {

// The address lies in work RAM, which starts at 0x02000000; line() subtracts that start to reach
// the same bytes in the bus's ewram array.
constexpr uint32_t kTable = 0x02001000;

// The fixture sets up what the fit looks at, the DMA 0 registers and the table in work RAM, and
// then asks line by line as a renderer would. The fit keeps state between calls, so each test
// starts from a reset.
class CircleWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::circle_window_reset_for_tests();
    // 0xA000 is the enable bit (bit 15) with start timing 2 in bits 12-13, a transfer at each
    // HBlank.
    dma(kTable, gba::kIoBase + gba::kWin0h, 0xA000);
  }
  void dma(uint32_t source, uint32_t destination, uint16_t control) {
    console_->bus->io.set_reg32(gba::kDma0sad, source);
    console_->bus->io.set_reg32(gba::kDma0dad, destination);
    console_->bus->io.set_reg16(gba::kDma0cntH, control);
  }
  // Entry i of the table is line i - 2.
  void line(int j, int left, int right) {
    uint8_t* at = console_->bus->ewram + (kTable - 0x02000000) + (j + 2) * 2;
    // WIN0H keeps the right edge in its low byte and the left edge in its high byte.
    at[0] = static_cast<uint8_t>(right);
    at[1] = static_cast<uint8_t>(left);
  }
  // Asks for the first window. The answer is 2 for a fitted circle, 1 for a window over the full
  // width and 0 when the table gives neither.
  int ask(int j, int32_t* x0, int32_t* x1) { return zan::circle_window_fit(0, j, x0, x1); }

  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(CircleWindow, FitsTheCircleTheTableWasDrawnFrom) {
  const double cx = 150, cy = 80, r = 60;
  for (int j = -2; j <= 156; ++j) {
    const double d = r * r - (j - cy) * (j - cy);
    if (d > 0)
      line(j, static_cast<int>(std::lround(cx - std::sqrt(d))), static_cast<int>(std::lround(cx + std::sqrt(d))));
    else
      line(j, 0, 0);
  }
  for (int j = 0; j < 160; ++j) {
    int32_t x0 = -1, x1 = -1;
    ASSERT_EQ(ask(j, &x0, &x1), 2) << j;
    const double d = r * r - (j - cy) * (j - cy);
    if (d > 4) {
      EXPECT_NEAR(x0, cx - std::sqrt(d), 1.0) << j;
      EXPECT_NEAR(x1, cx + std::sqrt(d), 1.0) << j;
    } else if (d < -4) {
      EXPECT_EQ(x0, 0) << j;
      EXPECT_EQ(x1, 0) << j;
    }
  }
  float fit[3];
  int serial = 0;
  // All 160 lines were asked by now, so a serial of 1 shows that the later lines reuse the fit of
  // the first.
  ASSERT_TRUE(zan::circle_fit_latest(fit, &serial));
  EXPECT_EQ(serial, 1);  // one fit per frame
  EXPECT_NEAR(fit[0], 150, 0.5);
  EXPECT_NEAR(fit[1], 80, 0.5);
  EXPECT_NEAR(fit[2], 60, 0.5);

  // The capture takes each fit once.
  float taken[3] = {};
  ASSERT_TRUE(zan::take_circle_window(taken));
  EXPECT_FLOAT_EQ(taken[0], fit[0]);
  EXPECT_FLOAT_EQ(taken[2], fit[2]);
  EXPECT_FALSE(zan::take_circle_window(taken));  // the same fit again

  // A new frame (the line goes back) refits.
  int32_t x0, x1;
  ask(0, &x0, &x1);
  zan::circle_fit_latest(fit, &serial);
  EXPECT_EQ(serial, 2);
  // A null output is accepted, and the new fit still counts as not yet taken.
  EXPECT_TRUE(zan::take_circle_window(nullptr));
}

TEST_F(CircleWindow, FullWidthTableAndTheCasesWithoutAFit) {
  EXPECT_FALSE(zan::take_circle_window(nullptr));  // no fit yet
  for (int j = -2; j <= 156; ++j) line(j, 0, 240);
  int32_t x0 = 0, x1 = 0;
  // The answer is 1 with edges far beyond the 240 pixels of the screen, not the 0 and 240 that the
  // table holds.
  EXPECT_EQ(ask(10, &x0, &x1), 1);
  EXPECT_EQ(x0, -4096);
  EXPECT_EQ(x1, 4096);
  EXPECT_EQ(zan::circle_window_fit(1, 10, &x0, &x1), 0);  // only the first window

  // One bad line spoils the full width.
  line(40, 30, 20);
  EXPECT_EQ(ask(0, &x0, &x1), 0);

  // Seven edge points and bad lines elsewhere: no fit.
  for (int j = -2; j <= 156; ++j) line(j, j >= 50 && j < 57 ? 100 : 0, j >= 50 && j < 57 ? 255 : 0);
  EXPECT_EQ(ask(0, &x0, &x1), 0);
  EXPECT_FALSE(zan::circle_fit_latest(nullptr, nullptr));
}

TEST_F(CircleWindow, OnlyAnHBlankDmaFromWorkRamIntoWin0h) {
  // This table answers 1 under the right registers, as the test above shows, so in the cases that
  // keep kTable the 0 comes from the changed destination or control.
  for (int j = -2; j <= 156; ++j) line(j, 0, 240);
  struct Case {
    const char* name;
    uint32_t source, destination;
    uint16_t control;
  };
  // Against the good 0xA000, 0x2000 lacks the enable bit and 0x9000 has start timing 1, VBlank.
  const Case cases[] = {
      {"into WIN0V", kTable, gba::kIoBase + gba::kWin0v, 0xA000},
      {"not enabled", kTable, gba::kIoBase + gba::kWin0h, 0x2000},
      {"VBlank start", kTable, gba::kIoBase + gba::kWin0h, 0x9000},
      {"from the cartridge", 0x08001000, gba::kIoBase + gba::kWin0h, 0xA000},
      {"past the end of work RAM", 0x0203FE00, gba::kIoBase + gba::kWin0h, 0xA000},
  };
  for (const Case& c : cases) {
    // Without the reset a case could be answered from what the case before it left behind.
    zan::circle_window_reset_for_tests();
    dma(c.source, c.destination, c.control);
    int32_t x0, x1;
    EXPECT_EQ(ask(0, &x0, &x1), 0) << c.name;
  }
}

// --- Smooth boxes ---

constexpr uint32_t kBg3Base = 24;
constexpr uint32_t kBlock = 0x02010000;
// The release's box pointer word (EWRAM offset), the descriptor's distance
// from the block, and the last block address whose descriptor fits
// (test_circle_window_jp.cpp runs these cases in the Japanese program).
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint32_t kBoxPointerWord = 0x297B0, kBoxDescriptor = 0x1B91, kLastBlock = 0x0203FFFF - 0x1B95;
#else
constexpr uint32_t kBoxPointerWord = 0x283C, kBoxDescriptor = 0x1B93, kLastBlock = 0x0203FFFF - 0x1B97;
#endif

// The fixture puts a box descriptor in work RAM and draws BG3 pictures by hand. box_anim_update
// compares the picture of each frame with the box to find the phase, so the order of the frame()
// calls is what a test really feeds in.
class BoxAnim : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::circle_window_reset_for_tests();
    zan::settings_set_feature_flag(zan::FeatureFlag::smooth_boxes, true);
    // Bytes 0x0E and 0x0F are BG3CNT: screen base 24 and size 0, one 32x32 map at VRAM offset
    // 0xC000.
    io_[0x0E] = 0x00, io_[0x0F] = kBg3Base;
    zan::g_ws_io = io_.data();
    zan::g_ws_vram = console_->bus->vram;
    // box_anim_source takes x with these 40 added margin columns, while box_anim_rects answers
    // without them; the tests add g_ws_left for the former only.
    zan::g_ws_left = 40;
    zan::g_ws_hud_anchor = false;
    zan::g_ws_ui_shift_valid = false;
    // The box: first column 4, 8 tiles wide, middle row 10, 6 tiles tall
    // (x1 13, rows 7..14).
    uint8_t* e = console_->bus->ewram;
    const uint32_t p = kBlock;
    for (int i = 0; i < 4; ++i) e[kBoxPointerWord + i] = static_cast<uint8_t>(p >> (8 * i));
    uint8_t* d = e + (kBlock - 0x02000000) + kBoxDescriptor;
    // The frame adds a tile on each side of the 8 x 6 inside, so the box covers 80 x 64 pixels: x
    // 32 to 112 and y 56 to 120, with its middle at (72, 88).
    d[0] = 4, d[1] = 8, d[2] = 10, d[3] = 6;
  }
  void TearDown() override {
    zan::settings_set_feature_flag(zan::FeatureFlag::smooth_boxes, false);
    zan::g_ws_io = nullptr;
    zan::g_ws_vram = nullptr;
    zan::g_ws_left = 0;
  }
  // One frame whose BG3 shows frame tiles over columns c0..c1, rows r0..r1
  // (none when c0 < 0).
  void frame(int c0, int r0, int c1, int r1) {
    uint8_t* map = console_->bus->vram + kBg3Base * 0x800;
    std::fill(map, map + 0x800, 0);
    for (int r = r0; c0 >= 0 && r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) map[(r * 32 + c) * 2] = static_cast<uint8_t>(25 + (r + c) % 8);
    // The serial must move before the update, since a second update under the same serial does
    // nothing.
    ++zan::g_ws_frame_serial;
    zan::box_anim_update();
  }
  void nothing() { frame(-1, 0, 0, 0); }
  // Four tiles by two around the middle of the box, x 56 to 88 and y 80 to 96: the smallest
  // picture of an opening or closing box.
  void strip4() { frame(7, 10, 10, 11); }
  void strip_full() { frame(4, 10, 13, 11); }
  void full_box() { frame(4, 7, 13, 14); }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> io_ = std::vector<uint8_t>(1024);
};

// Phase 1 widens the strip, phase 2 grows it in height, phase 3 shrinks the height and phase 4 the
// width. Phase 0 means no animation. The strip pictures are the same both ways, so the frame
// before decides between opening and closing.
TEST_F(BoxAnim, OpensAndClosesThroughThePhases) {
  nothing();
  EXPECT_EQ(zan::g_box_anim_phase, 0);
  strip4();
  EXPECT_EQ(zan::g_box_anim_phase, 1);
  EXPECT_EQ(zan::g_box_anim_step, 0);
  zan::BoxAnimRects r = zan::box_anim_rects();
  // W 80: width lroundf(0.2 x 48) + 32 = 42 around the box's middle x 72.
  EXPECT_EQ(r.dx0, 72 - 21);
  EXPECT_EQ(r.dx1 - r.dx0, 42);
  EXPECT_EQ(r.dy1 - r.dy0, 16);
  EXPECT_EQ(r.dy0, (7 + 14 + 1) * 4 - 8);
  EXPECT_EQ(r.sx0, 56);
  EXPECT_EQ(r.sx1, 88);
  EXPECT_EQ(r.sy0, 80);
  EXPECT_EQ(r.sy1, 96);

  strip4();
  EXPECT_EQ(zan::g_box_anim_phase, 1);
  EXPECT_EQ(zan::g_box_anim_step, 1);
  EXPECT_EQ(zan::box_anim_rects().dx1 - zan::box_anim_rects().dx0, 32 + 19);  // lroundf(0.4 x 48)

  strip_full();
  EXPECT_EQ(zan::g_box_anim_phase, 2);
  EXPECT_EQ(zan::g_box_anim_step, 0);
  // The 48 pixels to grow are the 64 of the box less the 16 of the strip; the middle stays at y
  // 88.
  r = zan::box_anim_rects();
  EXPECT_EQ(r.dx1 - r.dx0, 80);
  EXPECT_EQ(r.dy1 - r.dy0, 24);  // lroundf(48 / 6) + 16
  EXPECT_EQ(r.dy0, 88 - 12);

  full_box();
  EXPECT_EQ(zan::g_box_anim_phase, 0);

  strip_full();
  EXPECT_EQ(zan::g_box_anim_phase, 3);
  // The first closing frame is already 10 pixels lower than the full 64.
  EXPECT_EQ(zan::box_anim_rects().dy1 - zan::box_anim_rects().dy0, 64 - 10);

  strip4();
  EXPECT_EQ(zan::g_box_anim_phase, 4);
  EXPECT_EQ(zan::box_anim_rects().dx1 - zan::box_anim_rects().dx0, 80 - 16);
  for (int k = 1; k <= 4; ++k) {
    strip4();
    ASSERT_EQ(zan::g_box_anim_phase, 4);
    EXPECT_EQ(zan::g_box_anim_step, k);
    // Steps 1 and 2 give 48 and 32 pixels. Step 3 reaches 16, and step 4, where the formula would
    // give 0, stays at 16 while the step still counts on.
    const int expected = k >= 3 ? 80 - 64 : 80 - static_cast<int>(std::lroundf((k + 1) / 5.0f * 80));
    EXPECT_EQ(zan::box_anim_rects().dx1 - zan::box_anim_rects().dx0, expected) << k;
  }
  nothing();
  EXPECT_EQ(zan::g_box_anim_phase, 0);
}

TEST_F(BoxAnim, OnceAFrameAndOffWithoutFlagOrDescriptor) {
  // No empty frame is needed first: after the reset the animation behaves as if no box had been
  // shown.
  strip4();
  strip4();
  zan::box_anim_update();  // the same frame serial: no step
  EXPECT_EQ(zan::g_box_anim_step, 1);

  zan::settings_set_feature_flag(zan::FeatureFlag::smooth_boxes, false);
  strip4();
  EXPECT_EQ(zan::g_box_anim_phase, 0);
  zan::settings_set_feature_flag(zan::FeatureFlag::smooth_boxes, true);

  struct Case {
    const char* name;
    uint32_t pointer;
    uint8_t x0, w, mid, h;
  };
  // The limits in numbers: the second pointer puts the descriptor beyond 0x0203FFFF, columns 22 +
  // 9 + 1 end at 32, and middle row 2 less half of 6 starts at row -1.
  const Case cases[] = {
      {"pointer below work RAM", 0x01FF0000, 4, 8, 10, 6},
      {"descriptor past the end", 0x0203F000, 4, 8, 10, 6},
      {"one tile wide", kBlock, 4, 1, 10, 6},
      {"past column 31", kBlock, 22, 9, 10, 6},
      {"above row 0", kBlock, 4, 8, 2, 6},
  };
  for (const Case& c : cases) {
    // Each case starts from a running phase 1, so the drop to 0 can only come from the box it
    // changes.
    nothing();
    strip4();
    ASSERT_EQ(zan::g_box_anim_phase, 1);
    uint8_t* e = console_->bus->ewram;
    for (int i = 0; i < 4; ++i) e[kBoxPointerWord + i] = static_cast<uint8_t>(c.pointer >> (8 * i));
    uint8_t* d = e + (kBlock - 0x02000000) + kBoxDescriptor;
    // The good descriptor is kept and put back with the pointer, or the next case could not start
    // its phase 1.
    const uint8_t keep[4] = {d[0], d[1], d[2], d[3]};
    d[0] = c.x0, d[1] = c.w, d[2] = c.mid, d[3] = c.h;
    strip4();
    EXPECT_EQ(zan::g_box_anim_phase, 0) << c.name;
    for (int i = 0; i < 4; ++i) e[kBoxPointerWord + i] = static_cast<uint8_t>(kBlock >> (8 * i));
    std::copy(keep, keep + 4, d);
  }
}

TEST_F(BoxAnim, TheLastBlockWhoseDescriptorFitsIsTaken) {
  uint8_t* e = console_->bus->ewram;
  // With the offsets of the #else branch the last block is 0x0203E468 and its descriptor fills
  // 0x0203FFFB to 0x0203FFFE. The block one byte further is refused.
  for (uint32_t block : {kLastBlock, kLastBlock + 1}) {
    for (int i = 0; i < 4; ++i) e[kBoxPointerWord + i] = static_cast<uint8_t>(block >> (8 * i));
    // The descriptor's last byte stays inside work RAM for both.
    uint8_t* d = e + (block - 0x02000000) + kBoxDescriptor;
    d[0] = 4, d[1] = 8, d[2] = 10, d[3] = 6;
    nothing();
    strip4();
    EXPECT_EQ(zan::g_box_anim_phase, block == kLastBlock ? 1 : 0) << std::hex << block;
  }
}

TEST_F(BoxAnim, NineSliceOfTheGameBox) {
  strip_full();  // after nothing: not a phase
  EXPECT_EQ(zan::g_box_anim_phase, 0);
  nothing();
  strip4();
  strip4();
  strip_full();  // phase 2: 80 x 24 at (32, 76), source 32..112 x 80..96
  ASSERT_EQ(zan::g_box_anim_phase, 2);
  const int left = zan::g_ws_left;
  struct Case {
    const char* name;
    int u, v, answer, sx, sy;
  };
  // Corners and edges keep their distance from the nearer side; the middle repeats. Column 57 is
  // 17 past 40, and 17 mod 8 is 1, so it reads 41. Row 90 is 6 below row 84, which reads 88; 94
  // less two repeats of 4 is 86.
  const Case cases[] = {
      {"top-left corner", 32, 76, 1, 32, 80},
      {"last corner column", 39, 76, 1, 39, 80},
      {"first middle column", 40, 76, 1, 40, 80},
      {"middle columns repeat by 8", 57, 76, 1, 41, 80},
      {"right edge", 111, 76, 1, 111, 80},
      {"eight from the right", 104, 76, 1, 104, 80},
      {"bottom edge", 32, 99, 1, 32, 95},
      {"first middle row", 32, 84, 1, 32, 88},
      {"middle rows repeat by 4", 32, 90, 1, 32, 86},
      {"outside both", 20, 76, 0, 0, 0},
      {"below the drawn box", 60, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int sx = -1, sy = -1;
    EXPECT_EQ(zan::box_anim_source(c.u + left, c.v, &sx, &sy), c.answer) << c.name;
    if (c.answer == 1) {
      EXPECT_EQ(sx, c.sx) << c.name;
      EXPECT_EQ(sy, c.sy) << c.name;
    }
  }
  EXPECT_TRUE(zan::box_anim_touches_line(76));
  EXPECT_FALSE(zan::box_anim_touches_line(75));

  // Closing across at its narrowest: the game's strip outside it is not drawn.
  full_box();
  strip_full();
  strip4();
  for (int k = 0; k < 3; ++k) strip4();
  ASSERT_EQ(zan::g_box_anim_phase, 4);
  const zan::BoxAnimRects r = zan::box_anim_rects();
  EXPECT_EQ(r.dx0, 64);
  int sx, sy;
  // Column 60 is inside the game's strip (56 to 88) but outside the drawn 64 to 80, so the answer
  // is -1, hide the pixel, and not 0, leave it alone.
  EXPECT_EQ(zan::box_anim_source(60 + left, 84, &sx, &sy), -1);
  EXPECT_EQ(zan::box_anim_source(64 + left, 84, &sx, &sy), 1);
  EXPECT_EQ(sx, 56);
}

TEST_F(BoxAnim, FollowsTheBoxsUiShift) {
  zan::g_ws_hud_anchor = zan::g_ws_ui_shift_valid = true;
  // Row 10, column 7 is the top-left cell of the strip that strip4 draws.
  zan::g_ws_ui_occupied[1][10][7] = 1;
  zan::g_ws_ui_hshift[1][10][7] = -40;
  zan::g_ws_ui_vshift[1][10][7] = 30;
  nothing();
  strip4();
  int sx, sy;
  // 51 is the left edge of the 42 pixel wide first step. Only the place on screen moves by the
  // shift; the source stays at (56, 80).
  EXPECT_EQ(zan::box_anim_source(51 - 40 + zan::g_ws_left, 80 + 30, &sx, &sy), 1);
  EXPECT_EQ(sx, 56);
  EXPECT_EQ(sy, 80);
  EXPECT_EQ(zan::box_anim_source(51 + zan::g_ws_left, 80, &sx, &sy), 0);
  // The occupied cell is a global that TearDown does not put back, so it is cleared here.
  zan::g_ws_ui_occupied[1][10][7] = 0;
  zan::g_ws_hud_anchor = zan::g_ws_ui_shift_valid = false;
}

}  // namespace
