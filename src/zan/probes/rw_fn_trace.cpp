// The function-entry hook of the routine trace and of the frame driver's
// call recording: entries go to the call log while recording runs, and the
// watched routine's first entry starts access recording until it returns.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "runtime/insn_trace.h"
#include "runtime/memory.h"
#include "zan/probes/debug_probes.h"

namespace zan {
namespace {

struct RwFnState {
  bool recording = false;
  bool installed = false;
  bool fired = false;
  uint32_t routine = 0;
  std::string path;
  RuntimeFnEntryHook previous = nullptr;
};
RwFnState g_rw;

// The watched routine is the only entry the trace needs while the call log
// is off; `calls_on` names what the filter's bits already stand for.
void list_watched(RuntimeFnEntryHook calls_on) {
  if (g_runtime_fn_entry_hook != rw_fn_trace) return;
  runtime_fn_entry_filter_install(rw_fn_trace, calls_on, &g_rw.routine, g_rw.routine != 0 ? 1 : 0);
}

}  // namespace

std::vector<CallRecord>& rw_fn_call_log() {
  static std::vector<CallRecord>* log = new std::vector<CallRecord>();  // never destroyed: the hook may outlive exit
  return *log;
}

void rw_fn_set_recording(bool on) {
  g_rw.recording = on;
  runtime_fn_entry_filter_wide(kFnEntryWideCallLog, on);
}

void rw_fn_watch(uint32_t routine, const std::string& path) {
  g_rw.routine = routine;
  g_rw.path = path;
  g_rw.fired = false;
  if (g_rw.installed) list_watched(rw_fn_trace);
}

void rw_fn_install() {
  if (g_rw.installed && g_runtime_fn_entry_hook == rw_fn_trace) return;
  if (g_runtime_fn_entry_hook == rw_fn_trace) {
    g_rw.installed = true;
    return;
  }
  g_rw.previous = g_runtime_fn_entry_hook;
  g_runtime_fn_entry_hook = rw_fn_trace;
  g_rw.installed = true;
  list_watched(g_rw.previous);
}

void rw_fn_trace(uint32_t pc) {
  if (g_rw.recording) {
    std::vector<CallRecord>& log = rw_fn_call_log();
    if (log.size() * sizeof(CallRecord) < kCallLogByteCap)
      log.push_back(CallRecord{pc, g_runtime_irq_depth, g_cpu.R[13], g_runtime_clock});
  }
  if (g_rw.routine != 0 && pc == g_rw.routine && !g_rw.fired) {
    g_rw.fired = true;
    access_record_start(1, g_runtime_irq_depth);
    const uint32_t lr = g_cpu.R[14];
    runtime_set_pc_callback(lr & ~1u, rw_fn_returned, nullptr);
    std::fprintf(stderr, "rw_fn: %08X entered at depth %u, lr %08X\n", pc, g_runtime_irq_depth, lr);
    std::fflush(stderr);
  }
  if (g_rw.previous) g_rw.previous(pc);
}

void rw_fn_returned(void*) {
  access_record_save(g_rw.path.c_str());
  std::fprintf(stderr, "rw_fn: %08X returned, sets -> %s\n", g_rw.routine, g_rw.path.c_str());
  std::fflush(stderr);
}

void rw_fn_reset_for_test() {
  if (g_runtime_fn_entry_hook == rw_fn_trace) g_runtime_fn_entry_hook = g_rw.previous;
  runtime_fn_entry_filter_wide(kFnEntryWideCallLog, false);
  g_rw = RwFnState{};
  rw_fn_call_log().clear();
}

}  // namespace zan
