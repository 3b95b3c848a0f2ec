// The frame pacer: holds the guest to the console's frame rate (59.7275 Hz,
// or 60 Hz when the settings ask for it) by waiting, after every presented
// frame, until that frame's deadline. The bulk of a wait is a sleep to the
// deadline; a short spin that yields the processor finishes it. More than
// 100 ms of lateness is never caught up.
#pragma once
#include <atomic>
#include <cstdint>

// The console's frame rate and period.
inline constexpr double kConsoleFrameRate = 59.72750056960583;
inline constexpr int64_t kConsoleFramePeriodNs = 16742706;

// What a pacer reads and waits with: the system's monotonic clock and sleeps
// by default, a scripted clock in tests.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  virtual int64_t now_ns() = 0;
  // Sleeps until the deadline on the high-resolution timer; false when the
  // timer could not be set (the pacer then sleeps for the time left).
  virtual bool timer_wait_until(int64_t deadline_ns) = 0;
  virtual void sleep_for(int64_t ns) = 0;
  // One zero-length sleep of the final spin.
  virtual void yield() = 0;
};

PacerClock& system_pacer_clock();

class FramePacer {
 public:
  // A rate not above 0 means the console's rate.
  explicit FramePacer(double rate, PacerClock* clock = nullptr);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Blocks until the deadline of the frame n frames on (n 0 or 1: the next).
  void wait(uint32_t n);
  // The next frame is due one period from now (after a pause, a load, a rewind).
  void reset();

  int64_t period_ns;
  double rate_hz;
  int64_t deadline_ns;  // steady-clock time at which the next frame is due
  // No system call raises the timer resolution here: the sleep to an absolute
  // deadline already has the clock's own resolution.
  uint8_t timer_resolution_raised;
  uint8_t timer;  // 1: the absolute-deadline sleep is used

 private:
  PacerClock* clock_;
};

// The target rate: rate when above 0, else the console's (0). Pacers take it
// at their next wait. Called by the settings' 60 Hz switch from any thread.
void frame_pacer_set_rate(double rate);
// The target rate in Hz (the console's when no override is set).
double frame_pacer_rate();

// Process-wide statistics, read by the audio probe.
extern std::atomic<double> g_pacer_rate_override;
extern std::atomic<uint64_t> g_pacer_extra_frames;
extern std::atomic<uint64_t> g_pacer_unpaced_frames;
extern std::atomic<uint64_t> g_pacer_resyncs;
extern std::atomic<uint64_t> g_pacer_max_late_us;

uint64_t pacer_resyncs();
uint64_t pacer_unpaced_frames();
uint64_t pacer_extra_frames();
// The largest lateness since the last call, in milliseconds; resets it.
double pacer_take_max_late_ms();
