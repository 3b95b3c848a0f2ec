// The rewind history on a guest program run in this process: its capacity,
// the capture cadence and the dropped oldest entry, restores 60 frames back
// and what follows them, the game layer's switch, the assist gate, a restore
// outside a safe boundary and one whose image is refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_globals.h"
#include "runtime/clock.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/rewind.h"
#include "runtime/runner.h"
#include "runtime/yield.h"
#include "support/booted_run.h"
#include "tools/mod_state.h"
#include "tools/state_bytes.h"

namespace {

using test_support::BootedRun;

// A mod-state provider that can be told to refuse what it is given back.
bool g_refuse = false;
// Makes the provider's save step fail, which in turn makes a whole rewind capture fail.
bool g_fail_save = false;
// Registers the provider during static initialisation, before any test boots a run. The provider
// is static because its address is handed to the registry and must stay valid afterwards.
const bool g_registered = [] {
  static ModStateProvider p;
  p.id = "rewind-test";
  p.schema = 1;
  p.save = [](void*, std::vector<uint8_t>* out, std::string* error) {
    if (g_fail_save) {
      *error = "rewind-test: nothing to save";
      return false;
    }
    // Saves a single byte. validate and load each read exactly one byte back, so the three must be
    // changed together or the reader ends up at the wrong position.
    out->push_back(7);
    return true;
  };
  p.validate = [](void*, ByteReader* in, std::string* error) {
    in->u8();
    if (g_refuse) *error = "rewind-test: refused";
    return !g_refuse;
  };
  p.load = [](void*, ByteReader* in) { in->u8(); };
  std::string error;
  return register_mod_state_provider(&p, &error);
}();

std::vector<uint64_t> frames_of(const quillon::RewindHistory& h) {
  std::vector<uint64_t> out;
  for (const quillon::RewindEntry& e : h.entries) out.push_back(e.frame);
  return out;
}

class Rewind : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the provider, the refusal and failed-save tests would have nothing to act on, so a
    // failed registration stops each test here.
    ASSERT_TRUE(g_registered);
    g_refuse = false;
    g_fail_save = false;
    g_rewind_disabled = 0;
  }
  // These switches are globals that outlive the fixture; a test that stops early must not leave
  // them set for other tests in the process.
  void TearDown() override {
    g_refuse = false;
    g_fail_save = false;
    g_rewind_disabled = 0;
  }

  // Loop iterations until the frame, remembering the picture each frame
  // showed first.
  void loop_to(uint64_t frame) {
    while (booted.run.ppu->frame < frame) {
      // A changed compose_count means that this iteration drew a new picture. Its hash goes under
      // the frame number reached after the iteration, so a frame replayed after a rewind gains a
      // second hash next to its first.
      const uint64_t composed = booted.run.ppu->compose_count;
      booted.loop_iteration();
      if (booted.run.ppu->compose_count != composed) {
        const std::vector<uint8_t> p = booted.picture();
        shown[booted.run.ppu->frame].push_back(test_support::fnv1a64(p.data(), p.size()));
      }
    }
  }

  BootedRun booted{"keypad_frames"};
  std::map<uint64_t, std::vector<uint64_t>> shown;  // frame -> hashes of its pictures, in order
};

// The expected values follow seconds * 60 / interval, rounded up, plus one entry. 1 second at
// interval 7 gives 60 / 7, rounded up to 9, plus 1 = 10. An interval of 0 counts as 1, and 0
// seconds gives no capacity at all.
TEST(RewindCapacity, FromSecondsAndInterval) {
  struct Case {
    uint8_t seconds, interval;
    uint64_t capacity;
  };
  for (const Case c : {Case{20, 15, 81}, Case{0, 15, 0}, Case{20, 0, 1201}, Case{20, 1, 1201}, Case{1, 15, 5},
                       Case{1, 7, 10}, Case{255, 255, 61}}) {
    EXPECT_EQ(quillon::rewind_capacity(c.seconds, c.interval), c.capacity) << int(c.seconds) << "/" << int(c.interval);
  }
}

TEST_F(Rewind, CapturesEveryIntervalAndKeepsTheCapacity) {
  EXPECT_EQ(booted.run.rewind.capacity, 81u);
  loop_to(100);
  EXPECT_EQ(frames_of(booted.run.rewind), (std::vector<uint64_t>{0, 15, 30, 45, 60, 75, 90}));
  EXPECT_EQ(booted.run.rewind.next_capture_frame, 105u);

  // The 82nd capture drops the oldest entry.
  booted.run.rewind.entries.clear();
  for (uint64_t i = 0; i < 82; ++i) {
    // Moves the frame counter by hand so that 82 captures are made without running over a thousand
    // guest frames. Entry 81 (i = 80) fills the history; the next one, at frame 2215, pushes out
    // frame 1000 and leaves 1015 in front.
    booted.run.ppu->frame = 1000 + 15 * i;
    rewind_capture(booted.run);
    if (i == 80) {
      EXPECT_EQ(booted.run.rewind.entries.size(), 81u);
      EXPECT_EQ(booted.run.rewind.entries.front().frame, 1000u);
    }
  }
  EXPECT_EQ(booted.run.rewind.entries.size(), 81u);
  EXPECT_EQ(booted.run.rewind.entries.front().frame, 1015u);
  EXPECT_EQ(booted.run.rewind.entries.back().frame, 1000u + 15 * 81);
}

// After frame 20 the history holds 0 and 15, and the next capture is due at 30. That one fails,
// yet the next moves on to 45; otherwise the capture would be tried again at once and the message,
// expected exactly once, would repeat.
TEST_F(Rewind, FailedCaptureStillMovesTheNextCaptureOn) {
  loop_to(20);
  const size_t count = booted.run.rewind.entries.size();
  g_fail_save = true;
  testing::internal::CaptureStderr();
  loop_to(31);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quillon:runtime] rewind capture failed: rewind-test: nothing to save\n");
  EXPECT_EQ(booted.run.rewind.entries.size(), count);
  EXPECT_EQ(booted.run.rewind.next_capture_frame, 45u);
}

TEST_F(Rewind, RestoresGoAtLeast60FramesBackAndReplayTheSamePictures) {
  loop_to(200);
  const uint64_t epoch = g_guest_state_epoch;
  testing::internal::CaptureStdout();
  // From frame 200 the target is 140, and the newest capture not after it is 135, so the jump is
  // 65 frames rather than exactly 60.
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rewind_loaded frame=135\n");
  EXPECT_EQ(booted.run.ppu->frame, 135u);
  EXPECT_EQ(booted.iwram_word(0), 135u);
  EXPECT_EQ(g_guest_state_epoch, epoch + 1);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(frames_of(booted.run.rewind).back(), 135u) << "newer entries dropped, the restored one kept";
  // Both loop counters are set one behind the current values, so the loop sees the restored frame
  // as not yet presented.
  EXPECT_EQ(booted.run.loop.last_presented_frame, 134u);
  EXPECT_EQ(booted.run.loop.last_vblank_count, g_vblank_starts - 1);
  EXPECT_EQ(booted.run.rewind.next_capture_frame, 150u);
  // The restored picture is the one frame 135 showed.
  const std::vector<uint8_t> p = booted.picture();
  EXPECT_EQ(test_support::fnv1a64(p.data(), p.size()), shown[135].front());

  // Again at once: another 60 frames back.
  testing::internal::CaptureStdout();
  // 135 - 60 = 75 is itself a capture frame, so this time the jump is exactly 60. It also shows
  // that the first restore left the older entries usable.
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rewind_loaded frame=75\n");

  // Frames after the rewind are those first shown after frame 75.
  loop_to(200);
  // Each frame from 76 to 200 has been composed once before the rewinds and once after, hence two
  // hashes. Equal pairs show that the replay drew the same pictures.
  for (uint64_t f = 76; f <= 200; ++f) {
    ASSERT_EQ(shown[f].size(), 2u) << f;
    EXPECT_EQ(shown[f][0], shown[f][1]) << f;
  }
}

TEST_F(Rewind, TheFirst60Frames) {
  loop_to(40);
  testing::internal::CaptureStdout();
  // Frame 40 has no capture 60 frames back, so the restore falls back to the one at frame 0, the
  // start of the run.
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rewind_loaded frame=0\n") << "only the capture at frame 0";

  // A history that does not begin at frame 0 is not ready yet.
  booted.run.rewind.entries.clear();
  // The restore put the guest at frame 0. Emptying the history and delaying the next capture to
  // frame 5 builds one whose oldest entry is neither the start nor 60 frames before frame 50.
  booted.run.rewind.next_capture_frame = 5;
  loop_to(50);
  ASSERT_EQ(frames_of(booted.run.rewind).front(), 5u);
  testing::internal::CaptureStderr();
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[quillon:runtime] rewind history is not ready yet\n");
  EXPECT_EQ(booted.run.ppu->frame, 50u);
}

TEST_F(Rewind, DisabledEmptiesAndRestartsTheHistory) {
  loop_to(50);
  ASSERT_EQ(booted.run.rewind.entries.size(), 4u);
  g_rewind_disabled = 1;
  loop_to(80);
  EXPECT_TRUE(booted.run.rewind.entries.empty());
  testing::internal::CaptureStderr();
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "rewind is off";
  EXPECT_EQ(booted.run.ppu->frame, 80u);
  g_rewind_disabled = 0;
  loop_to(130);
  const std::vector<uint64_t> frames = frames_of(booted.run.rewind);
  ASSERT_FALSE(frames.empty());
  EXPECT_GE(frames.front(), 80u) << "nothing from before the switch";
  // A history restarted at frame 80 would hold 80, 95, 110 and 125 by frame 130, which is four
  // entries.
  EXPECT_EQ(frames.size(), 4u);
}

// The gate blocks captures only while assist_tools is 0. The option is changed in the middle of
// the run, so it has to be read again as the loop goes on.
TEST_F(Rewind, AssistGateKeepsRewindOff) {
  booted.options.assist_gated = 1;
  booted.options.assist_tools = 0;
  loop_to(40);
  EXPECT_TRUE(booted.run.rewind.entries.empty());
  booted.options.assist_tools = 1;
  loop_to(50);
  EXPECT_FALSE(booted.run.rewind.entries.empty());
}

TEST_F(Rewind, RestoreOutsideASafeBoundaryWaitsForOne) {
  loop_to(100);
  const uint32_t cpsr = g_cpu.cpsr;
  // Replaces the five mode bits of the CPSR with 0x12, the ARM IRQ mode, and keeps the flags. A
  // restore must not happen in the middle of an interrupt handler, so the call only leaves a
  // request and asks guest code to unwind to the loop.
  g_cpu.cpsr = (cpsr & ~0x1Fu) | 0x12;
  rewind_restore(booted.run);
  EXPECT_EQ(booted.run.ppu->frame, 100u);
  EXPECT_EQ(booted.run.loop.rewind_step_request, 1);
  EXPECT_EQ(g_runtime_unwind_request, 1);
  quillon::rewind_loop_step(booted.run);
  EXPECT_EQ(booted.run.loop.rewind_step_request, 1) << "still unsafe: pending";
  g_cpu.cpsr = cpsr;
  testing::internal::CaptureStdout();
  // With the old mode back, the pending request is carried out from frame 100: the target is 40
  // and the newest capture not after it is 30. Both request flags are then cleared, so the restore
  // happens only once.
  quillon::rewind_loop_step(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rewind_loaded frame=30\n");
  EXPECT_EQ(booted.run.loop.rewind_step_request, 0);
  EXPECT_EQ(g_runtime_unwind_request, 0);
}

TEST_F(Rewind, RefusedImageChangesNothing) {
  loop_to(100);
  const std::vector<uint64_t> frames = frames_of(booted.run.rewind);
  const std::vector<uint8_t> before = booted.image();
  const uint64_t epoch = g_guest_state_epoch;
  // Makes validate reject the provider's byte. The refusal must take effect before any guest state
  // is replaced, so the history, the epoch and the full image are all compared with their values
  // from before.
  g_refuse = true;
  testing::internal::CaptureStderr();
  rewind_restore(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[quillon:runtime] rewind failed: rewind-test: refused\n");
  EXPECT_EQ(frames_of(booted.run.rewind), frames);
  EXPECT_EQ(g_guest_state_epoch, epoch);
  g_refuse = false;
  EXPECT_TRUE(booted.image() == before);
}

}  // namespace
