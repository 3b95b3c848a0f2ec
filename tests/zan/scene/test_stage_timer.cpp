// The switches are read once per process: a case with switches runs in a
// fresh child of this program.
#include "zan/scene/stage_timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../capture/scene_fixture.h"

namespace zan {
namespace {

// In the parent: run this case in a child with the given switches.
#define RUN_IN_CHILD(filter, ...)                                  \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

int64_t g_fake_now = 0;
int64_t fake_clock() { return g_fake_now; }

// Puts the fake clock in for the life of the object. It starts well above 0 because a start of 0
// marks a timer or job that is not running.
struct FakeClock {
  FakeClock() {
    g_fake_now = 1000000000;
    stage_timer_detail::set_clock(fake_clock);
  }
  ~FakeClock() { stage_timer_detail::set_clock(nullptr); }
};

// The clock counts nanoseconds, so this is one millisecond.
constexpr int64_t kMs = 1000000;

// With the switch unset, begin, lap, end and report do nothing: the timer's start stays 0, no job
// is counted, and the clock is not read. Reads are compared with the count at the start, so
// earlier ones do not matter.
TEST(StageTimerOff, ReadsNoClockAndLapKeepsTheName) {
  RUN_IN_CHILD("StageTimerOff.*", {"ZAN_WORKER_TIME", nullptr});
  const int64_t reads = stage_timer_detail::clock_reads();
  StageTimer timer;
  stage_timer_begin(timer, "scene.setup");
  stage_timer_lap(timer, "setup.cells");
  EXPECT_STREQ(timer.name, "scene.setup");
  EXPECT_EQ(timer.start, 0);
  stage_timer_end(timer);
  worker_time_report();
  EXPECT_EQ(stage_timer_detail::clock_reads(), reads);
  EXPECT_EQ(g_stage_totals.job_count, 0);
}

// A job lasts 9 ms: 5 in a.stage, then 4 more. In every third job the last 3 of those go to c+d;
// in the others they stay with b.stage.
TEST(StageTimerOn, MeansEveryThreeHundredJobsWithoutSlowLine) {
  RUN_IN_CHILD("StageTimerOn.MeansEveryThreeHundredJobsWithoutSlowLine", {"ZAN_WORKER_TIME", ""}, {"ZAN_WORKER_SLOW", nullptr});
  FakeClock clock;
  testing::internal::CaptureStderr();
  for (int job = 0; job < 300; ++job) {
    StageTimer timer;
    stage_timer_begin(timer, "a.stage");
    g_fake_now += 5 * kMs;
    stage_timer_lap(timer, "b.stage");
    EXPECT_STREQ(timer.name, "b.stage");
    g_fake_now += 1 * kMs;
    // Runs in every third job only; still divided by 300.
    if (job % 3 == 0) stage_timer_lap(timer, "c+d");
    g_fake_now += 3 * kMs;
    stage_timer_end(timer);
    worker_time_report();
    // After 299 jobs nothing may have been printed. Fetching the text ends the capture, so a new
    // one must start before job 300 reports.
    if (job == 298) {
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      testing::internal::CaptureStderr();
    }
  }
  // b: 300 x 1 ms + 200 x 3 ms = 900 ms -> 3.00; c+d: 100 x 3 ms -> 1.00.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[worker-time] 300 jobs, mean per job: total 9.00 ms: a.stage 5.00 b.stage 3.00 c+d 1.00\n");
  // The report empties the stage table for the next 300 jobs, but the job count runs on.
  EXPECT_EQ(g_stage_totals.report_stages.count, 0);
  EXPECT_EQ(g_stage_totals.job_count, 300);
}

// Sets the slow limit to 50 ms. The quick job of 10 ms prints nothing but still counts, so the
// slow one is job 2.
TEST(StageTimerOn, SlowJobListsItsFourteenSlowestStages) {
  RUN_IN_CHILD("StageTimerOn.SlowJobListsItsFourteenSlowestStages", {"ZAN_WORKER_TIME", "1"}, {"ZAN_WORKER_SLOW", "50"});
  FakeClock clock;
  static const char* const names[20] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9",
                                        "s10", "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"};
  // A fast job first: no line.
  StageTimer timer;
  stage_timer_begin(timer, "quick");
  g_fake_now += 10 * kMs;
  stage_timer_end(timer);
  testing::internal::CaptureStderr();
  worker_time_report();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Stage i takes i + 1 ms: 210 ms in all.
  stage_timer_begin(timer, names[0]);
  for (int i = 0; i < 20; ++i) {
    g_fake_now += (i + 1) * kMs;
    // A lap closes the running stage and opens the next. The last stage has no successor, so
    // stage_timer_end closes it.
    if (i < 19) stage_timer_lap(timer, names[i + 1]);
  }
  stage_timer_end(timer);
  testing::internal::CaptureStderr();
  worker_time_report();
  std::string expected = "[worker-slow] job 2 took 210.0 ms:";
  // Slowest first, and only fourteen of the twenty: s19 with 20 ms down to s6 with 7 ms. The total
  // of 210 ms still includes the six left out.
  for (int i = 19; i >= 6; --i) expected += " s" + std::to_string(i) + " " + std::to_string(i + 1) + ".0";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "\n");
  EXPECT_EQ(g_stage_totals.job_stages.count, 0);
  EXPECT_EQ(g_stage_totals.job_start, 0);
}

// Calls stage_time_add directly, which adds up times even with the switch unset. Both tables hold
// 96 names.
TEST(StageTimerTables, NinetySeventhNameIsDropped) {
  RUN_IN_CHILD("StageTimerTables.*", {"ZAN_WORKER_TIME", nullptr});
  static char names[97][8];
  for (int i = 0; i < 97; ++i) std::snprintf(names[i], sizeof names[i], "n%d", i);
  for (int i = 0; i < 97; ++i) stage_time_add(names[i], kMs);
  EXPECT_EQ(g_stage_totals.report_stages.count, 96);
  // A name that found no room returns 0.0 however often it is added.
  EXPECT_EQ(stage_time_add(names[96], kMs), 0.0);
  // The return value is the name's sum so far in milliseconds: 1 from the loop and 2 now.
  EXPECT_DOUBLE_EQ(stage_time_add(names[3], 2 * kMs), 3.0);
  // Names match by text, not by pointer.
  char copy[8];
  std::snprintf(copy, sizeof copy, "n5");
  EXPECT_DOUBLE_EQ(stage_time_add(copy, kMs), 2.0);
  EXPECT_EQ(g_stage_totals.job_stages.count, 96);
}

}  // namespace
}  // namespace zan
