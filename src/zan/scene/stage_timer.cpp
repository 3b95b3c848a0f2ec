/*
 * Measures how long the named stages of a scene job take and prints the results to standard error.
 * The public begin, lap and end calls go through a replaceable table to the timer functions here,
 * which read the clock and pass each finished stage to `stage_time_add`. That adds the time to a
 * per-job table and to a table covering 300 jobs. `worker_time_report` must run once at the end of
 * each job, since it clears the job table and the job start that the next first timer sets.
 */
#include "zan/scene/stage_timer.h"
#include "runtime/env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zan {

namespace {
constexpr int kReportEvery = 300;
constexpr int kSlowStagesShown = 14;

// A steady clock: a wall clock can step back between two readings.
int64_t steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Replaced by `set_clock`, so readings must go through `now`, which also counts them.
stage_timer_detail::Clock g_clock = steady_now;
int64_t g_clock_reads = 0;

int64_t now() {
  ++g_clock_reads;
  return g_clock();
}

bool timing_on() {
  static const bool on = env_switch("ZAN_WORKER_TIME", EnvSwitch::OnWhenSet);
  return on;
}

float slow_threshold() {
  // Read once, at the first call. Text that is not a number gives 0, which turns the slow-job line
  // off.
  static const float value = [] {
    const char* text = env_text("ZAN_WORKER_SLOW");
    return text != nullptr && text[0] != '\0' ? static_cast<float>(std::atof(text)) : 0.0f;
  }();
  return value;
}

// Adds to the row of that name; answers its new total, or 0 when the name
// finds no room.
double table_add(StageTable& table, const char* name, double ms) {
  for (int i = 0; i < table.count; ++i) {
    // Names are compared by their text, so equal names at different addresses share a row. The row
    // keeps the first pointer, which must outlive the table.
    if (std::strcmp(table.rows[i].name, name) == 0) return table.rows[i].ms += ms;
  }
  if (table.count >= kStageTableRows) return 0.0;
  table.rows[table.count++] = StageEntry{name, ms};
  return ms;
}

void sort_largest_first(StageTable& table) {
  std::sort(table.rows, table.rows + table.count, [](const StageEntry& a, const StageEntry& b) { return a.ms > b.ms; });
}
void timer_begin(StageTimer& timer, const char* name) {
  timer.name = name;
  if (!timing_on()) {
    // A start of 0 makes the later lap and end return before reading the clock.
    timer.start = 0;
    return;
  }
  timer.start = now();
  // Only the first timer of a job sets the job start.
  if (timer.start != 0 && g_stage_totals.job_start == 0) g_stage_totals.job_start = timer.start;
}

void timer_lap(StageTimer& timer, const char* next) {
  if (timer.start == 0) return;
  // One reading ends the old stage and starts the next, so no time is lost between them.
  const int64_t t = now();
  stage_time_add(timer.name, t - timer.start);
  timer.name = next;
  timer.start = t;
}

void timer_end(StageTimer& timer) {
  if (timer.start == 0) return;
  stage_time_add(timer.name, now() - timer.start);
  // Makes a second end harmless: it adds nothing.
  timer.start = 0;
}

}  // namespace

StageTimerCalls& stage_timer_calls() {
  static StageTimerCalls calls{.begin = timer_begin, .lap = timer_lap, .end = timer_end};
  return calls;
}

void stage_timer_begin(StageTimer& timer, const char* name) { stage_timer_calls().begin(timer, name); }
void stage_timer_lap(StageTimer& timer, const char* next) { stage_timer_calls().lap(timer, next); }
void stage_timer_end(StageTimer& timer) { stage_timer_calls().end(timer); }

double stage_time_add(const char* name, int64_t nanoseconds) {
  const double ms = static_cast<double>(nanoseconds) / 1000000.0;
  table_add(g_stage_totals.job_stages, name, ms);
  return table_add(g_stage_totals.report_stages, name, ms);
}

void worker_time_report() {
  if (!timing_on()) return;
  StageTotals& totals = g_stage_totals;
  const float threshold = slow_threshold();
  if (threshold > 0.0f && totals.job_start != 0) {
    const double took = static_cast<double>(now() - totals.job_start) / 1000000.0;
    if (took > threshold) {
      sort_largest_first(totals.job_stages);
      // The count is raised further down, hence the plus one here.
      std::fprintf(stderr, "[worker-slow] job %ld took %.1f ms:", static_cast<long>(totals.job_count) + 1, took);
      const int shown = std::min(totals.job_stages.count, kSlowStagesShown);
      for (int i = 0; i < shown; ++i) std::fprintf(stderr, " %s %.1f", totals.job_stages.rows[i].name, totals.job_stages.rows[i].ms);
      std::fprintf(stderr, "\n");
    }
  }
  // Clearing the count is enough, because `table_add` overwrites the old rows.
  totals.job_stages.count = 0;
  totals.job_start = 0;
  totals.job_count += 1;
  if (totals.job_count % kReportEvery != 0) return;
  sort_largest_first(totals.report_stages);
  double sum = 0.0;
  for (int i = 0; i < totals.report_stages.count; ++i) sum += totals.report_stages.rows[i].ms;
  // Dividing by 300 gives the mean: stage times summing to 600 ms print as 2.00 ms.
  std::fprintf(stderr, "[worker-time] %ld jobs, mean per job: total %.2f ms:", static_cast<long>(totals.job_count), sum / kReportEvery);
  for (int i = 0; i < totals.report_stages.count; ++i) {
    std::fprintf(stderr, " %s %.2f", totals.report_stages.rows[i].name, totals.report_stages.rows[i].ms / kReportEvery);
  }
  std::fprintf(stderr, "\n");
  totals.report_stages.count = 0;
}

namespace stage_timer_detail {
void set_clock(Clock clock) { g_clock = clock != nullptr ? clock : steady_now; }
int64_t clock_reads() { return g_clock_reads; }
}  // namespace stage_timer_detail

}  // namespace zan
