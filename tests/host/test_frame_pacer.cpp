// The frame pacer against a scripted clock: periods and the rate override,
// multi-frame waits, the lateness resync, reset after a pause, the sleep and
// spin fallbacks, and the statistics counters.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/frame_pacer.h"

namespace {

// Nanoseconds in a millisecond; the clock and the deadlines count in nanoseconds.
constexpr int64_t kMs = 1000000;

// Time moves only when the pacer waits: the timer wakes exactly at its
// deadline (plus `timer_late`), a sleep lasts what it was asked minus
// `sleep_short`, and each yield takes 100 ns.
class ScriptedClock final : public PacerClock {
 public:
  int64_t now_ns() override { return now; }
  bool timer_wait_until(int64_t deadline) override {
    // Counted before the failure check, so a refused wait still shows as one attempt. A refusal
    // leaves the time unchanged, and a deadline already past does not move it back.
    ++timer_waits;
    last_timer_deadline = deadline;
    if (!timer_works) return false;
    if (deadline > now) now = deadline + timer_late;
    return true;
  }
  void sleep_for(int64_t ns) override {
    ++sleeps;
    now += ns - sleep_short;
  }
  void yield() override {
    ++yields;
    // Each yield must advance the time, or a spin towards a deadline would never end.
    now += 100;
  }

  // Starting at 1000 rather than 0 shows that the first deadline is counted from the clock's
  // reading.
  int64_t now = 1000;
  int64_t timer_late = 0;
  int64_t sleep_short = 0;
  bool timer_works = true;
  int timer_waits = 0;
  int64_t last_timer_deadline = 0;
  int sleeps = 0;
  int yields = 0;
};

class FramePacerTest : public ::testing::Test {
 protected:
  // The rate override is shared by all pacers, so it is cleared before and after each test to keep
  // one test's rate out of the next.
  void SetUp() override { frame_pacer_set_rate(0); }
  void TearDown() override { frame_pacer_set_rate(0); }
  ScriptedClock clock;
};

TEST_F(FramePacerTest, PeriodFollowsTheRateOverrideAtTheNextWait) {
  FramePacer pacer(0, &clock);
  EXPECT_EQ(pacer.period_ns, 16742706);
  EXPECT_DOUBLE_EQ(pacer.rate_hz, 59.72750056960583);
  EXPECT_EQ(pacer.deadline_ns, 1000 + 16742706);
  EXPECT_EQ(pacer.timer_resolution_raised, 0);

  struct Step {
    double rate;
    int64_t period;
    double reported;
  };
  // Periods are rounded to whole nanoseconds: 1e9 / 60 gives 16666667. A rate of 0 or below
  // removes the override.
  const Step steps[] = {{60, 16666667, 60}, {0, 16742706, 59.72750056960583}, {75, 13333333, 75},
                        {-1, 16742706, 59.72750056960583}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rate);
    frame_pacer_set_rate(step.rate);
    EXPECT_DOUBLE_EQ(frame_pacer_rate(), step.reported);
    // Read before the wait, because the new rate does not move a deadline already set. The first
    // pass wakes at 16743706 and only then adds 16666667.
    const int64_t due = pacer.deadline_ns;
    pacer.wait(1);
    EXPECT_EQ(pacer.period_ns, step.period);
    EXPECT_EQ(clock.now, due) << "woken at the deadline of the frame";
    EXPECT_EQ(pacer.deadline_ns, due + step.period) << "the next deadline counts from the last one";
  }
  // The last step left no override, so here the constructor's own rate decides, and a negative one
  // means the default.
  EXPECT_EQ(FramePacer(60, &clock).period_ns, 16666667);
  EXPECT_EQ(FramePacer(-3, &clock).period_ns, 16742706);
}

TEST_F(FramePacerTest, MultiFrameWaitsMoveTheDeadlineOrCountUnpacedFrames) {
  FramePacer pacer(0, &clock);
  const int64_t p = pacer.period_ns;
  // The counters run on across pacers and tests, so only differences from these starting values
  // are compared.
  const uint64_t extra = pacer_extra_frames();
  const uint64_t unpaced = pacer_unpaced_frames();

  int64_t due = pacer.deadline_ns;
  pacer.wait(3);
  // Three frames wait once, at the deadline of the third: two periods are added before the wait
  // and one after it.
  EXPECT_EQ(clock.last_timer_deadline, due + 2 * p);
  EXPECT_EQ(pacer.deadline_ns, due + 3 * p);
  EXPECT_EQ(pacer_extra_frames() - extra, 2u);

  due = pacer.deadline_ns;
  pacer.wait(200);
  EXPECT_EQ(clock.last_timer_deadline, due) << "the deadline does not move for 200 frames";
  EXPECT_EQ(pacer.deadline_ns, due + p);
  EXPECT_EQ(pacer_unpaced_frames() - unpaced, 199u);
  EXPECT_EQ(pacer_extra_frames() - extra, 2u);

  // Zero frames count as one, so the deadline still moves by a period.
  for (uint32_t n : {0u, 1u}) {
    due = pacer.deadline_ns;
    pacer.wait(n);
    EXPECT_EQ(pacer.deadline_ns, due + p) << n;
  }
  EXPECT_EQ(pacer_extra_frames() - extra, 2u);
  EXPECT_EQ(pacer_unpaced_frames() - unpaced, 199u);
}

TEST_F(FramePacerTest, MoreThan100MsLateResyncsWithoutWaiting) {
  FramePacer pacer(0, &clock);
  // Taking the maximum also clears it, which drops any lateness left by earlier tests.
  pacer_take_max_late_ms();
  const uint64_t resyncs = pacer_resyncs();
  clock.now = pacer.deadline_ns + 150 * kMs;
  pacer.wait(1);
  EXPECT_EQ(clock.timer_waits, 0);
  EXPECT_EQ(clock.yields, 0);
  EXPECT_EQ(pacer_resyncs() - resyncs, 1u);
  EXPECT_EQ(pacer.deadline_ns, clock.now + pacer.period_ns) << "the next frame one period from now";
  EXPECT_DOUBLE_EQ(pacer_take_max_late_ms(), 150.0);
  EXPECT_DOUBLE_EQ(pacer_take_max_late_ms(), 0.0);

  // 100 ms late exactly is caught up: no resync, no wait, the schedule holds.
  const int64_t due = pacer.deadline_ns;
  clock.now = due + 100 * kMs;
  pacer.wait(1);
  EXPECT_EQ(pacer_resyncs() - resyncs, 1u);
  // The new deadline is still about 83 ms behind the clock, whereas a resync would have put it
  // ahead.
  EXPECT_EQ(pacer.deadline_ns, due + pacer.period_ns);
  EXPECT_DOUBLE_EQ(pacer_take_max_late_ms(), 100.0);
}

TEST_F(FramePacerTest, ResetAfterAPauseMakesTheNextFrameDueOnePeriodLater) {
  FramePacer pacer(0, &clock);
  pacer.wait(1);
  // Five seconds is far beyond the 100 ms limit, so without the reset the next wait would resync
  // and return at once.
  clock.now += 5000 * kMs;
  pacer.reset();
  const uint64_t resyncs = pacer_resyncs();
  const int64_t before = clock.now;
  pacer.wait(1);
  EXPECT_EQ(clock.now, before + pacer.period_ns);
  EXPECT_EQ(pacer_resyncs(), resyncs);
}

TEST_F(FramePacerTest, WithoutATimerItSleepsAndTheSpinFinishesTheWait) {
  clock.timer_works = false;
  clock.sleep_short = 2000;  // the sleep wakes 2 us early
  FramePacer pacer(0, &clock);
  const int64_t due = pacer.deadline_ns;
  pacer.wait(1);
  EXPECT_EQ(clock.timer_waits, 1);
  EXPECT_EQ(clock.sleeps, 1);
  // The sleep was asked for the whole remaining time and fell 2000 ns short, which takes 20 yields
  // to cover.
  EXPECT_EQ(clock.yields, 20) << "2 us of 100 ns yields";
  EXPECT_GE(clock.now, due);

  // A timer that wakes late leaves nothing for the spin.
  clock.timer_works = true;
  clock.timer_late = 40000;
  // The count carries over from the first wait, so the check is that it does not grow. Waking 40
  // us past the deadline is also well under the resync limit.
  const int yields = clock.yields;
  pacer.wait(1);
  EXPECT_EQ(clock.yields, yields);
}

}  // namespace
