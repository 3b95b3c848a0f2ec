// The runtime's one way to stop on an unrecoverable error: one line on stderr,
// the last runtime trace events, then an abnormal end. Nothing throws through
// generated code, so every fatal path in the runtime goes through here.
#pragma once
#include <cstdint>

// `format` is printf-style and carries its own trailing newline.
[[noreturn]] void runtime_fatal(uint32_t trace_events, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
