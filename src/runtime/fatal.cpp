/*
 * Prints and flushes the message before dumping the trace, so trouble in the dump cannot lose it,
 * then aborts.
 */
#include "runtime/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/trace.h"

void runtime_fatal(uint32_t trace_events, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  runtime_trace_dump(trace_events);
  std::fflush(stderr);
  std::abort();
}
