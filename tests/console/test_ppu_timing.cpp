// Graphics unit line timing, events, margins and frame skip.
#include <gtest/gtest.h>

#include <memory>

#include "console/io.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "support/ppu_scene.h"

namespace {

using gba::Ppu;

std::unique_ptr<Ppu> fresh() {
  auto p = std::make_unique<Ppu>();
  p->reset();
  return p;
}

TEST(PpuTiming, SubDotCyclesCarryOver) {
  auto p = fresh();
  EXPECT_EQ(p->step(3, 0xFF), 0u);
  EXPECT_EQ(p->dot, 0u);
  EXPECT_EQ(p->cycle_rem, 3u);
  // The 3 cycles kept from the first call plus this one make a full dot, so the remainder returns
  // to 0.
  EXPECT_EQ(p->step(1, 0xFF), 0u);
  EXPECT_EQ(p->dot, 1u);
  EXPECT_EQ(p->cycle_rem, 0u);
}

struct StepCase {
  const char* name;
  uint32_t line, dot, rem, cycles;
  // Line to match against. Lines stop at 227, so 0xFF means no match.
  uint16_t target;
  uint32_t events, line_after, dot_after;
  uint64_t frame_after;
};

TEST(PpuTiming, EventsAtBoundaries) {
  const StepCase cases[] = {
      {"hblank", 10, 251, 0, 4, 0xFF, gba::kPpuEventHBlank, 10, 252, 0},
      {"hblank from remainder", 10, 251, 3, 1, 0xFF, gba::kPpuEventHBlank, 10, 252, 0},
      {"no event inside hblank", 10, 252, 0, 4 * 55, 0xFF, 0, 10, 307, 0},
      {"line end", 10, 307, 0, 4, 0xFF, 0, 11, 0, 0},
      {"vcount match", 10, 307, 0, 4, 11, gba::kPpuEventVCount, 11, 0, 0},
      {"vblank", 159, 307, 0, 4, 0xFF, gba::kPpuEventVBlank, 160, 0, 0},
      {"vblank and match", 159, 307, 0, 4, 160, gba::kPpuEventVBlank | gba::kPpuEventVCount, 160, 0, 0},
      {"frame wrap", 227, 307, 0, 4, 0xFF, gba::kPpuEventFrameWrap, 0, 0, 1},
      {"wrap and match 0", 227, 307, 0, 4, 0, gba::kPpuEventFrameWrap | gba::kPpuEventVCount, 0, 0, 1},
      {"vblank line is not a new vblank", 160, 307, 0, 4, 0xFF, 0, 161, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = fresh();
    p->line = c.line;
    // line and vcount are separate fields, so a start position has to set both.
    p->vcount = static_cast<uint16_t>(c.line);
    p->dot = c.dot;
    p->cycle_rem = c.rem;
    EXPECT_EQ(p->step(c.cycles, c.target), c.events);
    EXPECT_EQ(p->line, c.line_after);
    EXPECT_EQ(p->vcount, c.line_after);
    EXPECT_EQ(p->dot, c.dot_after);
    EXPECT_EQ(p->frame, c.frame_after);
  }
}

TEST(PpuTiming, CyclesToEvent) {
  struct Case {
    uint32_t dot, rem, expected;
  } cases[] = {{0, 0, 1008}, {0, 3, 1005}, {251, 0, 4}, {252, 0, 224}, {307, 0, 4}, {307, 3, 1}};
  for (const auto& c : cases) {
    auto p = fresh();
    p->dot = c.dot;
    p->cycle_rem = c.rem;
    EXPECT_EQ(p->cycles_to_event(), c.expected) << "dot " << c.dot << " rem " << c.rem;
  }
  auto p = fresh();
  p->dot = 251;
  EXPECT_EQ(p->step(4, 0xFF), gba::kPpuEventHBlank);
  // Standing exactly on an event gives the distance to the next one, not 0, so a loop that steps
  // by this value keeps advancing.
  EXPECT_EQ(p->cycles_to_event(), 224u);
}

// Drives a whole frame in the chunks the hardware catch-up would use and
// checks the event sequence and the VBlank status over every line.
TEST(PpuTiming, WholeFrameInEventChunks) {
  auto p = fresh();
  uint32_t hblanks = 0, vblanks = 0, wraps = 0, matches = 0;
  uint64_t cycles = 0;
  while (wraps == 0) {
    // Each line takes two chunks, 1008 cycles to HBlank and 224 to the line end. VCOUNT matches
    // fall on line ends, so they need no chunk of their own.
    const uint32_t chunk = p->cycles_to_event();
    const uint32_t ev = p->step(chunk, 100);
    cycles += chunk;
    if (ev & gba::kPpuEventHBlank) ++hblanks;
    if (ev & gba::kPpuEventVBlank) {
      ++vblanks;
      EXPECT_EQ(p->line, 160u);
    }
    if (ev & gba::kPpuEventVCount) {
      ++matches;
      EXPECT_EQ(p->vcount, 100u);
    }
    if (ev & gba::kPpuEventFrameWrap) ++wraps;
    // What DISPSTAT bit 0 shows: VBlank on every line 160..227.
    EXPECT_EQ(p->line > 159, p->line >= 160 && p->line <= 227);
  }
  // 228 lines of 1232 cycles make 280896.
  EXPECT_EQ(cycles, gba::kPpuCyclesPerFrame);
  // HBlank events continue through the VBlank lines, hence 228 and not 160.
  EXPECT_EQ(hblanks, 228u);
  EXPECT_EQ(vblanks, 1u);
  EXPECT_EQ(matches, 1u);
  EXPECT_EQ(p->frame, 1u);
}

// What the guest reads through the I/O block while the unit runs: VBlank on
// lines 160..227, HBlank from dot 252, the VCOUNT match, VCOUNT itself, and
// the reference-point writes marking the latches.
TEST(PpuTiming, StatusSeenThroughTheIoBlock) {
  auto p = fresh();
  auto io = std::make_unique<gba::Io>();
  io->ppu = p.get();
  io->write16(gba::kDispstat, 0xA000);  // VCOUNT target 160
  struct Case {
    uint32_t line, dot;
    uint16_t status;  // bits 0-2
  } cases[] = {{0, 0, 0}, {0, 252, 2}, {159, 251, 0}, {160, 0, 5}, {160, 300, 7}, {227, 10, 1}, {227, 307, 3}};
  for (const auto& c : cases) {
    p->line = c.line;
    p->vcount = static_cast<uint16_t>(c.line);
    p->dot = c.dot;
    EXPECT_EQ(io->read16(gba::kDispstat) & 7, c.status) << c.line << "," << c.dot;
    EXPECT_EQ(io->read16(gba::kVcount), c.line);
    EXPECT_EQ(io->read16(gba::kDispstat) >> 8, 0xA0);
  }
  // Writing a single byte or one half of a reference point is enough to mark its latch dirty.
  io->write8(gba::kBg2y, 1);
  io->write16(gba::kBg3x, 5);
  EXPECT_EQ(p->bg2y_dirty, 1);
  EXPECT_EQ(p->bg3x_dirty, 1);
  EXPECT_EQ(p->bg2x_dirty, 0);
}

TEST(PpuTiming, ResetClearsEverything) {
  auto p = fresh();
  p->line = 5;
  p->frame = 9;
  p->skip_period = 3;
  p->margin_left = 7;
  p->out_valid = 1;
  p->frame_rgb[100] = 7;
  p->reset();
  EXPECT_EQ(p->line, 0u);
  EXPECT_EQ(p->frame, 0u);
  EXPECT_EQ(p->skip_period, 0u);
  EXPECT_EQ(p->margin_left, 0u);
  EXPECT_EQ(p->out_valid, 0);
  EXPECT_EQ(p->frame_rgb[100], 0);
}

TEST(PpuTiming, InitFillsPicturesWhite) {
  auto p = fresh();
  p->line = 5;
  p->out_valid = 1;
  p->bg2x_latched = 1;
  p->init();
  EXPECT_EQ(p->line, 0u);
  EXPECT_EQ(p->out_valid, 0);
  EXPECT_EQ(p->bg2x_latched, 0);
  EXPECT_EQ(p->frame_rgb[0], 0xFF);
  // The last byte of the array shows that the fill covers the whole buffer, not just the 240 x 160
  // picture.
  EXPECT_EQ(p->out_rgb[sizeof(p->out_rgb) - 1], 0xFF);
}

TEST(PpuMargins, ClampAndKeepValidWhenUnchanged) {
  auto p = fresh();
  // Arguments run left, right, top, bottom. Left is capped at 120 and top at 60.
  p->set_margins(200, 5, 70, 0);
  EXPECT_EQ(p->margin_left, 120u);
  EXPECT_EQ(p->margin_right, 5u);
  EXPECT_EQ(p->margin_top, 60u);
  EXPECT_EQ(p->margin_bottom, 0u);
  p->out_valid = 1;
  p->out_has_overscan = 1;
  // The same oversized request must count as unchanged, so the comparison has to use the clamped
  // values: 200 against the stored 120 would look like a change and drop the valid picture.
  p->set_margins(200, 5, 70, 0);
  EXPECT_EQ(p->out_valid, 1);
  EXPECT_EQ(p->out_has_overscan, 1);
  p->set_margins(0, 5, 70, 0);
  EXPECT_EQ(p->out_valid, 0);
  EXPECT_EQ(p->out_has_overscan, 0);
}

TEST(PpuMargins, MidFrameChangeIsMarked) {
  struct Case {
    uint32_t lines_rendered;
    uint8_t marked;
  } cases[] = {{0, 0}, {1, 1}, {80, 1}, {159, 1}, {160, 0}};
  for (const auto& c : cases) {
    auto p = fresh();
    p->lines_rendered = c.lines_rendered;
    p->set_margins(10, 10, 0, 0);
    EXPECT_EQ(p->margins_changed, c.marked) << c.lines_rendered;
  }
  // A change driven by real line rendering: after line 0 yes, in VBlank no.
  ppu_test::Scene s;
  gba::render_scanline(*s.ppu, 0, 0, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  s.ppu->set_margins(4, 4, 0, 0);
  EXPECT_EQ(s.ppu->margins_changed, 1);
  s.ppu->set_margins(0, 0, 0, 0);
  // Cleared by hand so that the last check sees only the change made after all 160 lines.
  s.ppu->margins_changed = 0;
  for (uint32_t l = 0; l < 160; ++l) gba::render_scanline(*s.ppu, l, 0, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  s.ppu->set_margins(4, 4, 0, 0);
  EXPECT_EQ(s.ppu->margins_changed, 0);
}

TEST(PpuAffineReload, OnlyLayersTwoAndThree) {
  auto p = fresh();
  p->mark_affine_reload(2, false);
  p->mark_affine_reload(3, true);
  // Layers 1 and 4 have no reference point, so these two calls must be ignored.
  p->mark_affine_reload(1, false);
  p->mark_affine_reload(4, true);
  EXPECT_EQ(p->bg2x_dirty, 1);
  EXPECT_EQ(p->bg2y_dirty, 0);
  EXPECT_EQ(p->bg3x_dirty, 0);
  EXPECT_EQ(p->bg3y_dirty, 1);
}

// Frame skip: which frames are drawn and composed.
TEST(PpuFrameSkip, PeriodSelectsFrames) {
  struct Case {
    uint32_t period;
    // Periods 0 and 1 draw every frame; a larger period draws the frames whose number divides by
    // it.
    std::vector<uint64_t> drawn;  // of frames 0..9
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {2, {0, 2, 4, 6, 8}},
      {3, {0, 3, 6, 9}},
      {0xFFFFFFFFu, {0}},
  };
  for (const auto& c : cases) {
    ppu_test::Scene s;
    s.ppu->skip_period = c.period;
    std::vector<uint64_t> drawn;
    for (uint64_t f = 0; f < 10; ++f) {
      s.ppu->frame = f;
      const uint64_t before = s.ppu->compose_count;
      // Each frame gets its own backdrop colour, f + 1, so the pixel tells which frame was
      // composed last. With period 3, frame 4 still shows colour 4 from frame 3.
      s.bg_colour(0, static_cast<uint16_t>(f + 1));
      s.run_frame();
      // Frame 0 is drawn for every period listed, so drawn is not empty when back() is read below.
      if (s.ppu->compose_count != before) drawn.push_back(f);
      // A skipped frame keeps the last composed picture.
      EXPECT_EQ(s.px(0, 0), ppu_test::rgb(static_cast<uint16_t>(drawn.back() + 1)));
    }
    EXPECT_EQ(drawn, c.drawn) << "period " << c.period;
  }
}

}  // namespace
