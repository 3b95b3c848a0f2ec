/*
 * Reads the system clock, as local calendar fields or as whole seconds.
 */
#include "platform/wall_clock.h"

#include <time.h>

namespace platform {

LocalTimeFields local_time_now() {
  const time_t now = ::time(nullptr);
  struct tm parts {};
  LocalTimeFields f;
  // On failure the result keeps its defaults, 1970-01-01 00:00:00.
  if (::localtime_r(&now, &parts) == nullptr) return f;
  // tm_year counts from 1900 and tm_mon from 0.
  f.year = parts.tm_year + 1900;
  f.month = parts.tm_mon + 1;
  f.day = parts.tm_mday;
  f.hour = parts.tm_hour;
  f.minute = parts.tm_min;
  f.second = parts.tm_sec;
  return f;
}

int64_t system_seconds_now() { return static_cast<int64_t>(::time(nullptr)); }

}  // namespace platform
