// The frame pacer's clock and waits: the monotonic clock in nanoseconds, a
// sleep to an absolute point of that clock, and a zero-length yield of the
// processor for the final spin.
#pragma once
#include <cstdint>

namespace platform {

// The monotonic clock (the steady clock of the program), in nanoseconds.
int64_t monotonic_ns();
// Sleeps until the monotonic clock reaches deadline_ns; a signal that cuts
// the sleep short starts it again. False when the clock cannot be waited on.
bool sleep_until_monotonic_ns(int64_t deadline_ns);
// Sleeps for at least ns nanoseconds, rounded up to whole milliseconds.
void sleep_ms_rounded_up(int64_t ns);
// Gives the processor to another ready thread, if any (a zero-length sleep).
void yield_processor();

}  // namespace platform
