// Fast loading's module state, shared by its sources (the hooks and the
// memo); nobody else includes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zan/release.h"
#include "zan/speed/fast_load.h"

namespace zan::fast_load_detail {

// The memoised routines (index = routine number) and the call sites whose
// return addresses close a recording and resume a replay.
struct MemoRoutine {
  const char* name;
  uint32_t entry;
  const char* hook;
};
inline constexpr MemoRoutine kMemoRoutines[3] = {
    {"composer", rel::kMemoComposer, "zan.fast-load-memo-composer"},
    {"grid", rel::kMemoGrid, "zan.fast-load-memo-grid"},
    {"units", rel::kMemoUnits, "zan.fast-load-memo-units"},
};
struct MemoReturnSite {
  int routine;
  uint32_t address;
  const char* hook;
};
inline constexpr MemoReturnSite kMemoReturnSiteTable[8] = {
    {0, rel::kMemoReturnSites[0], "zan.fast-load-memo-ret-0"}, {0, rel::kMemoReturnSites[1], "zan.fast-load-memo-ret-1"},
    {1, rel::kMemoReturnSites[2], "zan.fast-load-memo-ret-2"}, {1, rel::kMemoReturnSites[3], "zan.fast-load-memo-ret-3"},
    {2, rel::kMemoReturnSites[4], "zan.fast-load-memo-ret-4"}, {2, rel::kMemoReturnSites[5], "zan.fast-load-memo-ret-5"},
    {2, rel::kMemoReturnSites[6], "zan.fast-load-memo-ret-6"}, {2, rel::kMemoReturnSites[7], "zan.fast-load-memo-ret-7"},
};

// A pending comparison of check mode: the bytes the fast path would have
// written at `address`, and optionally the count word it would have left.
struct LoadCheck {
  const char* name;
  uint32_t address;
  std::vector<uint8_t> expected;
  uint32_t count_address;  // 0: none
  uint32_t final_count;
  uint32_t input0, input1;
};

// Sets one guest byte as the replaced routine left it. The video memories
// take no single byte from the CPU (a byte store there fills the halfword or
// is dropped), so there the byte goes in with its neighbour as a halfword.
void set_guest_byte(uint32_t address, uint8_t value);

struct State {
  bool installed = false;
  bool check = false;
  FastLoadCounters counters;
  std::vector<MemoEntry> memo;
  bool dirty = false;
  uint32_t frames_since_addition = 0;
  std::string memo_path;
  uint32_t last_reported_total = 0;
  // Pending recording: -1 when none.
  int pending_routine = -1;
  int pending_site = -1;
  uint32_t pending_r[4] = {};
  uint32_t pending_sp = 0;
  std::vector<uint8_t> snapshot;  // the access maps' layout, kept between recordings
  // Check mode: the entry a lookup matched (-1 none), the queued checks and
  // the clock when the watch was armed.
  int check_matched = -1;
  MemoEntry check_entry;
  std::vector<LoadCheck> checks;
  uint64_t watch_armed_clock = 0;
  bool trace_saved = false;
};
State& state();

// Installed, fast_loading on and no excursion running.
bool gate_open();
bool watch_on();
// Arms the check watch at pc.
void arm_watch(uint32_t pc);
// Loads the memo file at state().memo_path (the line it prints included).
void load_memo_file();
// Writes the memo file (failures are silent: the old file stays).
void save_memo_file();

}  // namespace zan::fast_load_detail
