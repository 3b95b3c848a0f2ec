/*
 * Holds frames to a rate by an absolute deadline: the constructor and reset() put it one period
 * from now, and wait() sleeps up to it, spins out the rest and moves it on. The rate override and
 * the statistics are relaxed atomics, readable from other threads; a pacer's own fields are plain
 * and belong to one thread.
 */
#include "host/frame_pacer.h"

#include "platform/frame_timer.h"

std::atomic<double> g_pacer_rate_override{0.0};
std::atomic<uint64_t> g_pacer_extra_frames{0};
std::atomic<uint64_t> g_pacer_unpaced_frames{0};
std::atomic<uint64_t> g_pacer_resyncs{0};
std::atomic<uint64_t> g_pacer_max_late_us{0};

namespace {

constexpr int64_t kResyncLateNs = 100000000;  // 100 ms

class SystemPacerClock final : public PacerClock {
 public:
  int64_t now_ns() override { return platform::monotonic_ns(); }
  bool timer_wait_until(int64_t deadline_ns) override { return platform::sleep_until_monotonic_ns(deadline_ns); }
  void sleep_for(int64_t ns) override { platform::sleep_ms_rounded_up(ns); }
  void yield() override { platform::yield_processor(); }
};

// Rounds to the nearest nanosecond, so 60 Hz gives 16666667. The rate must be above 0.
int64_t period_of(double rate) { return static_cast<int64_t>(1e9 / rate + 0.5); }

// A failed exchange reloads `seen`, so the loop ends once another thread has stored an equal or
// larger value.
void raise_max_late(uint64_t late_us) {
  uint64_t seen = g_pacer_max_late_us.load(std::memory_order_relaxed);
  while (late_us > seen &&
         !g_pacer_max_late_us.compare_exchange_weak(seen, late_us, std::memory_order_relaxed)) {
  }
}

}  // namespace

PacerClock& system_pacer_clock() {
  static SystemPacerClock clock;
  return clock;
}

FramePacer::FramePacer(double rate, PacerClock* clock)
    : timer_resolution_raised(0), timer(0), clock_(clock ? clock : &system_pacer_clock()) {
  if (rate > 0) {
    period_ns = period_of(rate);
    rate_hz = rate;
  } else {
    period_ns = kConsoleFramePeriodNs;
    rate_hz = kConsoleFrameRate;
  }
  timer = 1;
  deadline_ns = clock_->now_ns() + period_ns;
}

FramePacer::~FramePacer() = default;

void FramePacer::reset() { deadline_ns = clock_->now_ns() + period_ns; }

void FramePacer::wait(uint32_t n) {
  const double override_rate = g_pacer_rate_override.load(std::memory_order_relaxed);
  if (override_rate > 0) {
    if (override_rate != rate_hz) {
      rate_hz = override_rate;
      period_ns = period_of(override_rate);
    }
  } else if (rate_hz != kConsoleFrameRate) {
    rate_hz = kConsoleFrameRate;
    period_ns = kConsoleFramePeriodNs;
  }

  // The last wait already moved the deadline one period on, so n = 3 adds two more. Above 120 the
  // deadline stays and the frames are merely counted.
  if (n >= 2 && n <= 120) {
    deadline_ns += static_cast<int64_t>(n - 1) * period_ns;
    g_pacer_extra_frames.fetch_add(n - 1, std::memory_order_relaxed);
  } else if (n > 120) {
    g_pacer_unpaced_frames.fetch_add(n - 1, std::memory_order_relaxed);
  }

  const int64_t now = clock_->now_ns();
  if (now > deadline_ns) raise_max_late(static_cast<uint64_t>((now - deadline_ns) / 1000));
  // Past 100 ms the schedule restarts from now without a sleep. Smaller lateness keeps the old
  // deadlines, so the next frames run short until it is made up.
  if (now - deadline_ns > kResyncLateNs) {
    deadline_ns = now + period_ns;
    g_pacer_resyncs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (deadline_ns > now) {
    if (!timer || !clock_->timer_wait_until(deadline_ns)) clock_->sleep_for(deadline_ns - now);
  }
  while (clock_->now_ns() < deadline_ns) clock_->yield();
  // Stepping from the deadline, not from the clock, keeps wake-up errors from adding up.
  deadline_ns += period_ns;
}

double frame_pacer_rate() {
  const double rate = g_pacer_rate_override.load(std::memory_order_relaxed);
  return rate > 0 ? rate : kConsoleFrameRate;
}

uint64_t pacer_resyncs() { return g_pacer_resyncs.load(std::memory_order_relaxed); }
uint64_t pacer_unpaced_frames() { return g_pacer_unpaced_frames.load(std::memory_order_relaxed); }
uint64_t pacer_extra_frames() { return g_pacer_extra_frames.load(std::memory_order_relaxed); }

double pacer_take_max_late_ms() {
  return static_cast<double>(g_pacer_max_late_us.exchange(0, std::memory_order_relaxed)) / 1000.0;
}
