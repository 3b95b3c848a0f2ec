// Running a function on a thread with a stack of a chosen size.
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

// 65,536 nested guest calls at up to 4 KiB of native stack each (a
// generated function with its dispatch frame measures a few hundred bytes;
// the rest is room for large generated frames, sanitizer builds and the
// handlers that run on top), plus 16 MiB for the runner and the host work
// done in place. Only the touched pages are ever committed.
constexpr size_t kGuestStackBytes = (size_t{65536} * 4096) + (size_t{16} << 20);

// Runs fn on a new thread whose stack is stack_bytes (rounded up to whole
// pages) and waits for it to finish. False, with *error filled when it is
// not null, when the thread could not be made; fn has not run then.
bool run_with_stack(size_t stack_bytes, const std::function<void()>& fn, std::string* error);

}  // namespace platform
