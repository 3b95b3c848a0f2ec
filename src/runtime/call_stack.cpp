/*
 * Keeps the guest return addresses that native calls expect back, as an array with a depth, and
 * decides whether a guest return can be taken natively. A push appends an address; a return or a
 * cancel searches down from the top to the floor and cuts the stack at the match. The routines
 * here share their state with inline fast paths, whose limits are recomputed whenever the
 * settings, the high-water mark or the floor change. The settings come from the environment on
 * first use, and until then those limits stay closed.
 */
#include "runtime/call_stack.h"

#include <cstdio>
#include <cstring>

#include "runtime/call_stack_fast.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"

extern "C" {
uint32_t g_runtime_call_stack[kCallStackCapacity];
uint32_t g_runtime_call_depth = 0;
uint32_t g_runtime_call_floor = 0;
uint32_t g_runtime_call_base = 0;
uint32_t g_runtime_call_high_water = 0;
gba::GbaBus* g_runtime_bus = nullptr;
// The same closed values that refresh_push_limit stores when a watch or a trace switch is on.
RuntimeCallFast g_runtime_call_fast = {0, 0, ~0u};
}

namespace {

enum CallAux : uint32_t { kPush = 1, kMatchTop = 2, kMiss = 3, kCancel = 4, kMatchDeeper = 5 };

uint32_t read_abort_threshold() {
  const uint32_t v = env_u32("QUILLON_CALL_STACK_ABORT_AT", kCallStackCapacity);
  // Zero or anything above 65535 falls back to the capacity, so the threshold never exceeds the
  // array size.
  return v >= 1 && v <= 65535 ? v : kCallStackCapacity;
}

struct Settings {
  uint32_t abort_at;
  uint32_t watch_pc;  // 0 = off
  bool return_diag;
};

Settings read_settings() {
  Settings s{};
  s.abort_at = read_abort_threshold();
  // Stored addresses have bit 0 clear, so the watched one must too; a setting of 1 therefore also
  // means off.
  s.watch_pc = env_u32("QUILLON_CALL_WATCH_PC", 0) & ~1u;
  const char* diag = env_text("QUILLON_CALL_RETURN_DIAG");
  s.return_diag = diag && diag[0] != '\0' && std::strcmp(diag, "0") != 0;
  return s;
}

Settings s_settings{};
bool s_settings_read = false;

// An inline push stays below the high-water mark as well as the abort
// threshold, so that it has no mark to raise: the push that raises it comes
// here (the mark only grows). While a trace-ring stop switch is on or
// unread nothing goes inline, so the inline events need not test them.
void refresh_push_limit() {
  const bool plain = s_settings.watch_pc == 0 && g_runtime_trace_switches == 0;
  const uint32_t limit = s_settings.abort_at < g_runtime_call_high_water ? s_settings.abort_at : g_runtime_call_high_water;
  g_runtime_call_fast.push_limit = plain ? limit : 0;
  g_runtime_call_fast.plain = plain ? 1 : 0;
  // No depth reaches ~0u, so no entry can count as at or above this floor.
  g_runtime_call_fast.return_floor = plain ? g_runtime_call_floor : ~0u;
}

// Read on first use; the inline fast paths take over once they are known.
const Settings& settings() {
  if (__builtin_expect(!s_settings_read, 0)) {
    s_settings = read_settings();
    s_settings_read = true;
    refresh_push_limit();
  }
  return s_settings;
}

struct Watch {
  uint32_t pushes, matches, cancels;
  uint32_t events;
};
Watch s_watch = {};
uint32_t s_stranded_lines = 0;

[[gnu::cold]] void watch_line(const char* what, uint32_t pc, uint32_t depth) {
  const uint32_t n = ++s_watch.events;
  // Prints events 1 to 60, then only 250, 500 and so on.
  if (n > 60 && n % 250 != 0) return;
  std::fprintf(stderr,
               "runtime_arm: WATCH 0x%08X %-6s depth=%u  push=%u match=%u cancel=%u (push-match is NOT a leak "
               "count; watch depth)\n",
               pc, what, depth, s_watch.pushes, s_watch.matches, s_watch.cancels);
}

[[gnu::cold]] void stranded_floor_check(uint32_t pc) {
  // Searches only the entries hidden by the floor, from floor - 1 down to 0; a floor of 0 leaves
  // nothing to search.
  for (uint32_t i = g_runtime_call_floor; i-- > 0;) {
    if (g_runtime_call_stack[i] != pc) continue;
    if (s_stranded_lines < 40) {
      ++s_stranded_lines;
      std::fprintf(stderr,
                   "runtime_arm: STRANDED-FLOOR return miss pc=0x%08X matches slot=%u but floor=%u depth=%u "
                   "irq_nest=%u\n",
                   pc, i, g_runtime_call_floor, g_runtime_call_depth, g_runtime_irq_depth);
    }
    return;
  }
}

// Index of the topmost entry equal to pc at or above the floor, or -1.
inline int64_t find_visible(uint32_t pc) {
  // With depth 3 and floor 1 this tests slots 2 and 1. A depth at or below the floor finds
  // nothing.
  for (uint32_t i = g_runtime_call_depth; i-- > g_runtime_call_floor;) {
    if (g_runtime_call_stack[i] == pc) return i;
  }
  return -1;
}

}  // namespace

extern "C" {

void runtime_call_push_return(uint32_t return_pc) {
  const Settings& s = settings();
  // Tested before the store, which keeps the index inside the array. With a threshold of 3, the
  // fourth push is fatal.
  if (__builtin_expect(g_runtime_call_depth >= s.abort_at, 0)) {
    runtime_fatal(96, "runtime_arm: generated call-return stack overflow at return_pc=0x%08X (threshold=%u)\n",
                  return_pc, s.abort_at);
  }
  const uint32_t pc = return_pc & ~1u;
  g_runtime_call_stack[g_runtime_call_depth++] = pc;
  if (__builtin_expect(s.watch_pc != 0 && pc == s.watch_pc, 0)) {
    ++s_watch.pushes;
    watch_line("push", pc, g_runtime_call_depth);
  }
  if (g_runtime_call_depth > g_runtime_call_high_water) {
    g_runtime_call_high_water = g_runtime_call_depth;
    refresh_push_limit();
  }
  runtime_trace_event(RUNTIME_TRACE_CALL, return_pc, return_pc, g_runtime_call_depth, kPush);
}

int runtime_call_should_return(uint32_t pc) {
  pc &= ~1u;
  const Settings& s = settings();
  const int64_t found = find_visible(pc);
  if (found >= 0) {
    const uint32_t i = static_cast<uint32_t>(found);
    const uint32_t before = g_runtime_call_depth;
    // With depth 5, a match in slot 4 is the top; one in slot 2 is deeper and also drops slots 3
    // and 4.
    runtime_trace_event(RUNTIME_TRACE_CALL, pc, pc, before, i + 1 == before ? kMatchTop : kMatchDeeper);
    if (__builtin_expect(s.watch_pc != 0 && pc == s.watch_pc, 0)) {
      ++s_watch.matches;
      watch_line("match", pc, i);
    }
    // Drops the matched entry and all above it: returning to B in A, B, C leaves only A.
    g_runtime_call_depth = i;
    return 1;
  }
  if (__builtin_expect(s.return_diag, 0)) stranded_floor_check(pc);
  const uint32_t top = g_runtime_call_depth ? g_runtime_call_stack[g_runtime_call_depth - 1] : 0xFFFFFFFFu;
  runtime_trace_event(RUNTIME_TRACE_CALL, pc, top, g_runtime_call_depth, kMiss);
  return 0;
}

void runtime_call_cancel_return(uint32_t return_pc) {
  const uint32_t pc = return_pc & ~1u;
  const int64_t found = find_visible(pc);
  // An address that is absent or below the floor leaves the stack as it is.
  if (found < 0) return;
  const uint32_t i = static_cast<uint32_t>(found);
  runtime_trace_event(RUNTIME_TRACE_CALL, pc, pc, g_runtime_call_depth, kCancel);
  const Settings& s = settings();
  if (__builtin_expect(s.watch_pc != 0 && pc == s.watch_pc, 0)) {
    ++s_watch.cancels;
    watch_line("cancel", pc, i);
  }
  g_runtime_call_depth = i;
}

void runtime_call_fast_refresh(void) {
  // Before the first read s_settings is all zero, which would look like no watch and open the
  // inline return test too early; settings() refreshes the limits itself once it has read them.
  if (s_settings_read) refresh_push_limit();
}

uint32_t runtime_call_depth(void) { return g_runtime_call_depth; }

void runtime_call_truncate(uint32_t depth) {
  if (depth < g_runtime_call_depth) g_runtime_call_depth = depth;
}

uint32_t runtime_call_high_water(void) { return g_runtime_call_high_water; }

const uint32_t* runtime_call_stack_data(void) { return g_runtime_call_stack; }

void runtime_call_stack_restore(const uint32_t* values, uint32_t count) {
  if (count > kCallStackCapacity) count = kCallStackCapacity;
  if (!values) count = 0;
  // memmove allows values to point into the stack itself. A null pointer empties the stack, and a
  // count beyond the capacity is cut to it.
  if (count) std::memmove(g_runtime_call_stack, values, count * sizeof(uint32_t));
  g_runtime_call_depth = count;
}

void runtime_call_floor_set(uint32_t floor) {
  g_runtime_call_floor = floor;
  // While the inline paths are closed the copy stays ~0u; refresh_push_limit picks up the new
  // floor when they open.
  g_runtime_call_fast.return_floor = g_runtime_call_fast.plain ? floor : ~0u;
}

void runtime_call_clear_floor(void) { runtime_call_floor_set(0); }

void runtime_attach_bus(gba::GbaBus* console) {
  g_runtime_bus = console;
  g_runtime_call_depth = 0;
}

void runtime_detach_bus(void) {
  g_runtime_bus = nullptr;
  g_runtime_call_depth = 0;
}

}  // extern "C"
