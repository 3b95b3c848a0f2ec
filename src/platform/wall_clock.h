// The host's calendar time: the local date and time as fields and the system
// clock in whole seconds (for the cartridge clock).
#pragma once
#include <cstdint>

namespace platform {

struct LocalTimeFields {
  int32_t year = 1970;  // e.g. 2026
  int32_t month = 1;    // 1-12
  int32_t day = 1;      // 1-31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;   // 0-60 (a leap second may show as 60)
};

// The local wall time now.
LocalTimeFields local_time_now();
// Seconds since 1970-01-01 00:00:00 UTC.
int64_t system_seconds_now();

}  // namespace platform
