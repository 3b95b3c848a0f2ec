// Stage timers: a `StageTimer` names the stage its owner is in and, when
// ZAN_WORKER_TIME is set, adds each finished stage's time to two tables of
// named totals. `worker_time_report` closes one scene job and prints the
// slow-job and mean-time lines. No lock: timers and totals are used only on
// the thread that runs the scene job, never inside row bodies.
#pragma once
#include <cstdint>

namespace zan {

struct StageTimer {
  const char* name = nullptr;  // static lifetime
  int64_t start = 0;           // clock in nanoseconds; 0 while timing is off
};

struct StageEntry {
  const char* name;
  double ms;
};

constexpr int kStageTableRows = 96;

struct StageTable {
  int32_t count;
  StageEntry rows[kStageTableRows];
};

struct StageTotals {
  int64_t job_start;
  StageTable job_stages;
  int32_t job_count;
  StageTable report_stages;
};

inline StageTotals g_stage_totals{};

void stage_timer_begin(StageTimer& timer, const char* name);
void stage_timer_lap(StageTimer& timer, const char* next);
void stage_timer_end(StageTimer& timer);
// The three calls above as the stages reach them; tests record the laps
// with ScopedCalls (runtime/scoped_calls.h).
struct StageTimerCalls {
  void (*begin)(StageTimer& timer, const char* name);
  void (*lap)(StageTimer& timer, const char* next);
  void (*end)(StageTimer& timer);
};
StageTimerCalls& stage_timer_calls();
// Adds a stage time to both tables; answers the name's new total in the
// report table (0 when that table is full).
double stage_time_add(const char* name, int64_t nanoseconds);
// Closes the current job: the "[worker-slow]" line for a job slower than
// ZAN_WORKER_SLOW ms and, every 300 jobs, the "[worker-time]" means.
void worker_time_report();

namespace stage_timer_detail {
using Clock = int64_t (*)();
// Tests drive the timers on a clock of their own; null restores the steady clock.
void set_clock(Clock clock);
// Clock readings taken by the timers and the report so far.
int64_t clock_reads();
}  // namespace stage_timer_detail

}  // namespace zan
