// Running a function on a thread with a stack of a chosen size, or on a
// detached thread of its own.
//
// Generated guest code nests one native frame per guest call in progress, and
// the call-return stack admits 65,536 of them: more than the 8 MiB main-thread
// stack holds. The runner therefore runs the guest on a thread made with
// kGuestStackBytes of stack.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// 65,536 nested guest calls at up to 4 KiB of native stack each, plus 16 MiB
// for the runner and the host work done in place. Generated functions
// measure 16 bytes of frame at -O2 and 64 at -O0 (plus the return address),
// a recursive test routine with 256 bytes of locals 272 bytes a level; the
// rest is room for large unoptimised or sanitizer-built frames and for the
// interrupt handlers that run on top. Only touched pages are committed.
constexpr size_t kGuestStackBytes = (size_t{65536} * 4096) + (size_t{16} << 20);

// Runs fn on a new thread whose stack is stack_bytes (rounded up to whole
// pages) and waits for it to finish. False, with *error filled when it is
// not null, when the thread could not be made; fn has not run then.
bool run_with_stack(size_t stack_bytes, const std::function<void()>& fn, std::string* error);

// Runs fn on a new thread that nobody waits for. False, with *error filled
// when it is not null, when the thread could not be made; fn has not run
// then.
bool start_detached(std::function<void()> fn, std::string* error);

}  // namespace platform
