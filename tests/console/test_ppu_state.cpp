// "PPU0" save-state payload: round trips with and without margins, loading
// into another geometry, and short payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_inputs.h"
#include "support/ppu_scene.h"
#include "tools/state_bytes.h"

namespace {

using ppu_test::Scene;

// Saves one unit's timing and centre picture to bytes, loads them into another unit and compares
// the results. The usual path is to set the timing here, paint a known pattern, call save_state
// and then read back either the payload or the loaded unit. The frame number needs more than 32
// bits, so a truncated field would show. Loading also changes globals outside the unit, such as
// the bitmap override and the blanking flags, and the tests check those too.
void set_timing(gba::Ppu& p) {
  p.line = 123;
  p.dot = 250;
  p.cycle_rem = 3;
  p.vcount = 123;
  p.frame = 0x1122334455ull;
}

// Fills the console's 240 x 160 area of out_rgb with a pattern.
void paint_picture(gba::Ppu& p, uint8_t seed) {
  // A row includes the side margins, so each picture row starts margin_left * 3 bytes in and the
  // margin bytes are left untouched.
  const uint32_t stride = p.view_width() * 3;
  for (uint32_t r = 0; r < 160; ++r)
    for (uint32_t i = 0; i < 720; ++i)
      p.out_rgb[(p.margin_top + r) * stride + p.margin_left * 3 + i] = static_cast<uint8_t>(r * 31 + i * 7 + seed);
}

// Must keep the same formula as paint_picture. The sum wraps at 256: row 159, byte 719, seed 1
// gives 9963, stored as 235.
uint8_t pattern(uint32_t r, uint32_t i, uint8_t seed) { return static_cast<uint8_t>(r * 31 + i * 7 + seed); }

TEST(PpuState, PayloadLayout) {
  Scene s;
  set_timing(*s.ppu);
  s.ppu->out_valid = 1;
  paint_picture(*s.ppu, 1);
  std::vector<uint8_t> out = {0xEE};  // appends after what is there
  s.ppu->save_state(out);
  ASSERT_EQ(out.size(), 1 + gba::kPpuStateBytes);
  ASSERT_EQ(gba::kPpuStateBytes, 115223u);
  // Little-endian fields without padding: line, dot and cycle_rem take 4 bytes each, vcount 2,
  // frame 8 and the valid flag 1, 23 in total.
  const uint8_t head[23] = {123, 0, 0, 0, 250, 0, 0, 0, 3, 0, 0, 0, 123, 0,
                            0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(out.data() + 1, head, 23), 0);
  EXPECT_EQ(out[1 + 23], pattern(0, 0, 1));
  EXPECT_EQ(out[1 + 23 + 159 * 720 + 719], pattern(159, 719, 1));
}

TEST(PpuState, RoundTripWithoutMargins) {
  Scene a;
  set_timing(*a.ppu);
  a.ppu->out_valid = 1;
  paint_picture(*a.ppu, 9);
  std::vector<uint8_t> bytes;
  a.ppu->save_state(bytes);

  Scene b;
  // Leftovers in the target that the load has to clear. compose_count is the exception and must
  // keep its 42.
  b.ppu->bg2x_latched = 1;
  b.ppu->bg3y_dirty = 1;
  b.ppu->skip_frame = 1;
  b.ppu->compose_count = 42;
  static const uint16_t picture[240 * 160] = {};
  gba::ppu_set_bitmap_override(picture);
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  b.ppu->load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(b.ppu->line, 123u);
  EXPECT_EQ(b.ppu->dot, 250u);
  EXPECT_EQ(b.ppu->cycle_rem, 3u);
  EXPECT_EQ(b.ppu->vcount, 123);
  EXPECT_EQ(b.ppu->frame, 0x1122334455ull);
  EXPECT_EQ(b.ppu->out_valid, 1);
  // Without margins the picture rows lie back to back, so a single memcmp covers the whole
  // picture.
  EXPECT_EQ(std::memcmp(b.ppu->out_rgb, a.ppu->out_rgb, gba::kPpuStatePictureBytes), 0);
  EXPECT_EQ(std::memcmp(b.ppu->frame_rgb, a.ppu->out_rgb, gba::kPpuStatePictureBytes), 0);
  EXPECT_EQ(b.ppu->bg2x_latched, 0);
  EXPECT_EQ(b.ppu->bg3y_dirty, 0);
  EXPECT_EQ(b.ppu->skip_frame, 0);
  EXPECT_EQ(b.ppu->compose_count, 42u);
  EXPECT_EQ(gba::ppu_get_bitmap_override(), nullptr);
}

TEST(PpuState, FlagByteAnyNonZeroIsValid) {
  Scene a;
  std::vector<uint8_t> bytes;
  a.ppu->save_state(bytes);
  // Offset 22 is the valid flag, after 4 + 4 + 4 + 2 + 8 bytes of timing.
  bytes[22] = 0x80;
  Scene b;
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  b.ppu->load_state(in);
  EXPECT_EQ(b.ppu->out_valid, 1);
}

TEST(PpuState, WithMarginsLoadsIntoTheLiveFrameCentre) {
  struct Case {
    bool saved_with_margins;
    int32_t margins_live;
  } cases[] = {{true, 0}, {false, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved_with_margins);
    Scene a;
    if (c.saved_with_margins) a.ppu->set_margins(30, 10, 20, 5);
    set_timing(*a.ppu);
    a.ppu->out_valid = 1;
    paint_picture(*a.ppu, 3);
    std::vector<uint8_t> bytes;
    a.ppu->save_state(bytes);

    Scene b;
    b.ppu->set_margins(16, 8, 4, 12);
    b.ppu->out_valid = 1;
    g_ppu_margins_live = c.margins_live;
    // Set beforehand so that the zeros expected below prove the load cleared them.
    g_ppu_blank_left = g_ppu_blank_right = 1;
    ByteReader in(bytes.data(), bytes.data() + bytes.size());
    b.ppu->load_state(in);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(b.ppu->frame, 0x1122334455ull);
    // The present path must draw from the registers until the next frame.
    EXPECT_EQ(b.ppu->out_valid, 0);
    EXPECT_EQ(g_ppu_pillarbox, c.margins_live ? 0 : 1);
    EXPECT_EQ(g_ppu_blank_left, 0);
    EXPECT_EQ(g_ppu_blank_right, 0);
    const uint32_t stride = b.ppu->frame_width() * 3;
    for (uint32_t r = 0; r < 160; r += 17)
      for (uint32_t i = 0; i < 720; i += 5)
        ASSERT_EQ(b.ppu->frame_rgb[(4 + r) * stride + 16 * 3 + i], pattern(r, i, 3)) << r << "," << i;
    ppu_hooks_run_start();
  }
}

TEST(PpuState, PayloadDoesNotDependOnMargins) {
  Scene a, b;
  b.ppu->set_margins(40, 2, 7, 60);
  for (Scene* s : {&a, &b}) {
    set_timing(*s->ppu);
    s->ppu->out_valid = 1;
    paint_picture(*s->ppu, 5);
  }
  std::vector<uint8_t> x, y;
  a.ppu->save_state(x);
  b.ppu->save_state(y);
  EXPECT_EQ(x, y);
}

TEST(PpuState, ShortPayloads) {
  Scene a;
  set_timing(*a.ppu);
  a.ppu->out_valid = 1;
  paint_picture(*a.ppu, 7);
  std::vector<uint8_t> bytes;
  a.ppu->save_state(bytes);

  struct Case {
    size_t length;
    bool timing_complete;
  } cases[] = {{22, true}, {23 + 115199, true}, {10, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Scene b;
    // A non-black fill, so the zeros checked below must come from the load. Even one missing
    // picture byte blackens the whole picture instead of keeping the part that arrived.
    std::memset(b.ppu->out_rgb, 0x5A, sizeof(b.ppu->out_rgb));
    b.ppu->out_valid = 1;
    ByteReader in(bytes.data(), bytes.data() + c.length);
    b.ppu->load_state(in);
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(b.ppu->frame, c.timing_complete ? 0x1122334455ull : 0u);
    EXPECT_EQ(b.ppu->line, c.length >= 4 ? 123u : 0u);
    // The flag byte is missing below 23 bytes; the picture loads black.
    EXPECT_EQ(b.ppu->out_valid, c.length >= 23 ? 1 : 0);
    for (size_t i = 0; i < gba::kPpuStatePictureBytes; i += 97) ASSERT_EQ(b.ppu->out_rgb[i], 0) << i;
    ASSERT_EQ(b.ppu->frame_rgb[gba::kPpuStatePictureBytes - 1], 0);
  }
}

}  // namespace
