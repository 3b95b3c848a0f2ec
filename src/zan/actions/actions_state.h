// State the action hooks share between their sources (actions, next unit,
// navigation messages, world-map automation): the posted requests with their
// stamps, the call counter and the switches. Only the actions module
// includes it.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/gba_cpu_state.h"
#include "zan/actions/actions.h"

namespace zan::actions_detail {

constexpr int64_t kRequestWindowMs = 400;

// One posted request: the stamp is stored first, then the payload (0 = none)
// with release order; a hook takes it with an acquire compare-and-swap.
struct Request {
  std::atomic<int64_t> stamp{0};
  std::atomic<uint32_t> payload{0};

  void post(uint32_t value, int64_t now);
  // The payload when one is there and at most window_ms old, cleared so no
  // other taker acts on it; else 0.
  uint32_t take(int64_t now, int64_t window_ms = kRequestWindowMs);
  // Without taking it: the payload when fresh, else 0.
  uint32_t peek(int64_t now, int64_t window_ms = kRequestWindowMs) const;
  void clear() { payload.store(0, std::memory_order_release); }
  void reset() {
    payload.store(0);
    stamp.store(0);
  }
};

struct Requests {
  Request cursor;       // slot + 1
  Request status;       // unit record address
  Request command;      // menu item | command code << 16
  Request profile_key;  // choice + 1
  Request shortcut;     // 1 for +1, 2 for -1
  std::atomic<int> held_button{0};  // 0, 1 first, 2 second
};
Requests& requests();

// A shortcut press: direction +1 (first button) or -1 (second).
void post_shortcut(int direction);
// The direction of a fresh shortcut (clearing a stale one), 0 for none.
int shortcut_direction(int64_t now);

// The switches, read once (again after actions_reset_for_tests).
struct Switches {
  bool no_world_profile = false;
  bool no_status_switch = false;
  bool profile_trace = false;
  bool status_trace = false;
  bool shortcut_at = false;
  bool next_unit_at = false;
  bool list_tap = false;
  bool map_load_log = false;
  bool shortcut_force = false;
  int shortcut_force_command = 0;
};
const Switches& switches();
// The neighbours set_actions_neighbours chose.
const ActionsNeighbours& neighbours();

// Adds 1 to the call counter and runs the scripted presses; the next-unit
// hook and the two status-screen hooks call it first.
void count_call();
int call_counter();

// The status unit as the status and roster hooks last saw it.
void publish_status_unit(uint32_t record, int64_t now);

// Returns to the caller: PC = LR with bit 0 cleared.
inline int return_to_caller(GbaCpuState* cpu) {
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}
inline uint32_t return_site(const GbaCpuState* cpu) { return cpu->R[14] & ~1u; }

// Each source's part of actions_reset_for_tests.
void reset_actions_state();
void reset_next_unit();
void reset_navi();
void reset_map_hooks();
void reset_viewer();
void reset_world_profile();

}  // namespace zan::actions_detail
