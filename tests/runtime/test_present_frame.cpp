// The per-VBlank present of a windowed run on a console of its own (no window
// open: the present itself is tested with the window): the new-frame test,
// the draw decision with fast forward and the speed factor, the fallback
// render, frame dumps and the frame limit, pacing with the stall debt, the
// pause hold and the composition skip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_globals.h"
#include "runtime/clock.h"
#include "runtime/runner.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

// The host step and the view check of this test: counted, scripted.
int g_host_steps = 0;
std::function<void(quillon::RunState&)> g_on_host_step;
bool g_view_changes = false;
void host_step(quillon::RunState& run) {
  ++g_host_steps;
  if (g_on_host_step) g_on_host_step(run);
}
bool apply_resize_driven_view(quillon::RunState&) {
  const bool changed = g_view_changes;
  g_view_changes = false;
  return changed;
}

namespace {

using env_test::ScopedEnv;

// A clock that moves only when the pacer sleeps, recording each wait.
class StepClock final : public PacerClock {
 public:
  int64_t now_ns() override { return now; }
  bool timer_wait_until(int64_t deadline) override {
    ++waits;
    if (deadline > now) now = deadline;
    return true;
  }
  void sleep_for(int64_t ns) override { now += ns; }
  void yield() override { now += 100; }
  int64_t now = 1'000'000'000;
  int waits = 0;
};

class PresentFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    run.bus = std::make_unique<gba::GbaBus>();
    run.ppu = std::make_unique<gba::Ppu>();
    run.ppu->reset();
    run.bus->io.bus = run.bus.get();
    run.bus->io.ppu = run.ppu.get();
    run.config.window = 1;
    run.config.frames = -1;
    run.window_in_place = true;
    std::memset(run.ppu->out_rgb, 0xAB, 240 * 160 * 3);
    run.ppu->out_valid = 1;
    g_vblank_starts = 0;
    g_host_steps = 0;
    g_on_host_step = nullptr;
    g_view_changes = false;
    g_speed_factor = 1;
    g_host_hold = 0;
    quillon::present_frame_reload_for_test();
  }
  void TearDown() override {
    g_on_host_step = nullptr;
    g_speed_factor = 1;
    g_host_hold = 0;
    quillon::present_frame_reload_for_test();
  }

  // The VBlank of frame f starts: the unit composed it (when `composed`)
  // and the callback comes at line 160.
  bool vblank(uint64_t f, bool composed = true) {
    gba::Ppu& ppu = *run.ppu;
    ppu.frame = f;
    ppu.line = 160;
    ++g_vblank_starts;
    if (composed) ++ppu.compose_count;
    return quillon::present_frame(run);
  }

  quillon::RunState run;
  StepClock clock;
};

TEST_F(PresentFrame, OneDrawPerNewVBlank) {
  run.pacer.emplace(0, &clock);
  EXPECT_FALSE(vblank(7));
  EXPECT_FALSE(quillon::present_frame(run)) << "a second callback in the same frame";
  EXPECT_EQ(run.loop.presented_frames, 1);
  EXPECT_EQ(g_host_steps, 1);
  EXPECT_EQ(clock.waits, 1);
  EXPECT_EQ(g_run_frame, 7u);
  EXPECT_EQ(run.frame_phases.count, 1u);
  EXPECT_EQ(run.picture[0], 0xAB) << "the composed picture is shown";

  // A callback that comes only after line 0 of the next frame presents the
  // frame whose VBlank passed.
  run.ppu->frame = 9;
  run.ppu->line = 10;
  ++g_vblank_starts;
  quillon::present_frame(run);
  EXPECT_EQ(g_run_frame, 8u);
  EXPECT_EQ(run.loop.presented_frames, 2);
}

TEST_F(PresentFrame, FrameLimitEndsTheRunAfterTheLastDrawnFrame) {
  run.config.frames = 3;
  EXPECT_FALSE(vblank(1));
  EXPECT_FALSE(vblank(2));
  EXPECT_TRUE(vblank(3));
  EXPECT_EQ(run.loop.presented_frames, 3);
}

TEST_F(PresentFrame, FrameDumpsEndTheRunAtTheirCount) {
  TempFolder folder;
  run.frame_dump.folder = folder.path();
  run.frame_dump.first = 123;
  run.frame_dump.count = 3;
  for (uint64_t f = 120; f < 125; ++f) EXPECT_FALSE(vblank(f)) << f;
  EXPECT_TRUE(vblank(125));
  for (const char* name : {"f_000123.png", "f_000124.png", "f_000125.png"})
    EXPECT_TRUE(std::filesystem::exists(folder.file(name))) << name;
  EXPECT_FALSE(std::filesystem::exists(folder.file("f_000122.png")));
  EXPECT_EQ(run.frame_dump.written, 3);

  // The dump holds the picture shown: the composed frame, byte for byte.
  const std::string raw = folder.file("expected.rgb");
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(run.ppu->out_rgb), 240 * 160 * 3);
  const std::string check = std::string("python3 ") + ASHGROVE_SOURCE_DIR + "/tests/support/png_check.py " +
                            folder.file("f_000124.png") + " " + raw + " 240 160";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(PresentFrame, FastForwardDrawsAndPacesOneFrameInTheMultiplier) {
  run.pacer.emplace(0, &clock);
  run.loop.fast_forward = 1;
  run.loop.ff_render_skip = 0;
  run.loop.ff_multiplier = 4;
  for (uint64_t f = 1; f <= 8; ++f) vblank(f);
  EXPECT_EQ(run.loop.presented_frames, 2) << "frames 4 and 8";
  EXPECT_EQ(clock.waits, 2);
  EXPECT_EQ(g_host_steps, 8) << "the host step runs every frame";
  EXPECT_EQ(run.ppu->skip_period, 0u);

  // With the render skip on, only newly composed frames are drawn, and the
  // graphics unit composes one frame in four.
  run.loop.ff_render_skip = 1;
  vblank(9, false);
  vblank(10, true);
  vblank(11, false);
  EXPECT_EQ(run.loop.presented_frames, 3);
  EXPECT_EQ(run.ppu->skip_period, 4u);

  // The speed factor of a fast action: the same compose test, skip min(f, 4).
  run.loop.fast_forward = 0;
  g_speed_factor = 6;
  vblank(12, false);
  vblank(13, true);
  EXPECT_EQ(run.loop.presented_frames, 4);
  EXPECT_EQ(run.ppu->skip_period, 4u);
}

TEST_F(PresentFrame, PacedFramesCountTheAdvanceLessTheStallDebt) {
  run.pacer.emplace(0, &clock);
  struct Case {
    uint64_t vblanks;  // VBlank starts since the previous present
    uint64_t debt;     // frames the stall present already paced
    int speed;
    uint64_t extra;    // frames the wait skips over (n - 1)
  };
  const Case cases[] = {{1, 0, 1, 0}, {3, 0, 1, 2}, {3, 1, 1, 1}, {3, 5, 1, 0}, {4, 0, 2, 1}, {9, 0, 9, 1}};
  uint64_t frame = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vblanks) + " vblanks, debt " + std::to_string(c.debt));
    g_speed_factor = c.speed;
    run.loop.pace_debt = c.debt;
    g_vblank_starts += c.vblanks - 1;
    const uint64_t extra = pacer_extra_frames();
    vblank(frame += c.vblanks);
    EXPECT_EQ(pacer_extra_frames() - extra, c.extra);
    EXPECT_EQ(run.loop.pace_debt, 0u);
  }
}

TEST_F(PresentFrame, UnseenDrawsNothingAndComposesNothing) {
  ScopedEnv unseen("QUILLON_UNSEEN", "1");
  quillon::present_frame_reload_for_test();
  run.pacer.emplace(0, &clock);
  for (uint64_t f = 1; f <= 3; ++f) vblank(f);
  EXPECT_EQ(run.loop.presented_frames, 0);
  EXPECT_EQ(clock.waits, 0);
  EXPECT_EQ(run.ppu->skip_period, 0xFFFFFFFFu);
  EXPECT_EQ(g_host_steps, 3);
}

TEST_F(PresentFrame, AViewChangeOrNoComposedPictureRendersTheFrame) {
  ScopedEnv trace("QUILLON_PRESENT_TRACE", "1");
  testing::internal::CaptureStderr();
  g_view_changes = true;
  vblank(5);
  EXPECT_EQ(run.picture[0], 0xFF) << "rendered from the registers: forced blank at power-on is white";
  vblank(6);
  EXPECT_EQ(run.picture[0], 0xAB);
  run.ppu->out_valid = 0;
  vblank(7);
  EXPECT_EQ(run.picture[0], 0xFF);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("present: FALLBACK render frame=5 latch=1 view_changed=1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("present: FALLBACK render frame=7 latch=0 view_changed=0\n"), std::string::npos) << err;
}

TEST_F(PresentFrame, HoldKeepsPollingUntilReleasedThenRestartsThePacer) {
  run.pacer.emplace(0, &clock);
  int steps_left = 3;
  g_on_host_step = [&](quillon::RunState&) {
    clock.now += 20'000'000;  // 20 ms pass per host step
    if (--steps_left == 0) g_host_hold = 0;
  };
  g_host_hold = 1;
  vblank(1);
  EXPECT_EQ(g_host_steps, 3) << "the frame's host step, then one per 10 ms until released";
  // 60 ms held: without the restart the frame would be late and not waited
  // for; with it the frame is due one period after the hold.
  EXPECT_EQ(clock.waits, 1);
  EXPECT_EQ(clock.now, 1'000'000'000 + 60'000'000 + 16742706);
  EXPECT_EQ(run.pacer->deadline_ns, clock.now + 16742706);

  // A save request ends the hold at once; the runtime's unwind serves it.
  g_host_steps = 0;
  g_host_hold = 1;
  g_on_host_step = [](quillon::RunState& r) { r.loop.save_request = 3; };
  vblank(2);
  EXPECT_EQ(g_host_steps, 2);
  EXPECT_EQ(run.loop.save_request, 3);
}

TEST_F(PresentFrame, CompositionSkipForEveryMode) {
  struct Case {
    uint8_t fast_forward, render_skip_on;
    int multiplier, speed;
    uint8_t window;
    int render_skip;
    uint32_t expected;
  };
  const Case cases[] = {
      {1, 1, 5, 1, 1, 0, 5}, {1, 0, 5, 1, 1, 0, 0}, {0, 1, 5, 3, 1, 0, 3}, {0, 1, 5, 7, 1, 0, 4},
      {0, 0, 5, 3, 1, 0, 0}, {0, 1, 5, 1, 0, 6, 6}, {0, 1, 5, 1, 1, 6, 0},
  };
  for (const Case& c : cases) {
    run.loop.fast_forward = c.fast_forward;
    run.loop.ff_render_skip = c.render_skip_on;
    run.loop.ff_multiplier = c.multiplier;
    g_speed_factor = c.speed;
    run.config.window = c.window;
    run.loop.render_skip = c.render_skip;
    EXPECT_EQ(quillon::present_composition_skip(run), c.expected);
  }
}

}  // namespace
