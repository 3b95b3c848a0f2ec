/*
 * Waits on CLOCK_MONOTONIC with plain system calls and keeps no state between them.
 */
#include "platform/frame_timer.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace platform {

int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool sleep_until_monotonic_ns(int64_t deadline_ns) {
  // Such a time is already past, and its negative remainder would make tv_nsec invalid.
  if (deadline_ns < 0) return true;
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
  at.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
  for (;;) {
    // The deadline is absolute, so restarting after a signal adds no drift; errors come back as
    // rc, not in errno.
    const int rc = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    if (rc == 0) return true;
    if (rc != EINTR) return false;
  }
}

void sleep_ms_rounded_up(int64_t ns) {
  if (ns <= 0) return;
  // 1 ns gives 1 ms and 1000001 ns gives 2 ms.
  const int64_t ms = (ns + 999999) / 1000000;
  timespec left{};
  left.tv_sec = static_cast<time_t>(ms / 1000);
  left.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void yield_processor() { ::sched_yield(); }

}  // namespace platform
