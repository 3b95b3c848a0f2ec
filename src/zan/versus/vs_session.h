// The versus session of the player's game: from the game's Multi-Player
// Connecting step through the snapshot, the start of the other game (the
// computer's game, or a network search and the mirror copy of the other
// player's game), the link wait and the linked match, to its end and the
// clean-up of the child and the folder. Also the per-frame driver that runs
// it and the second processes' watch of their partner.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_input.h"
#include "runtime/generated_abi.h"
#include "zan/versus/versus.h"

namespace gba {
class SioLink;
}

namespace zan {

struct VsChildLaunch;
namespace vsnet {
struct VsHello;
}

// The session's calls into its neighbours: the runner's state requests, the
// link cable, the start of the other game, the notices, the versus mode and
// the shared settings, the loopback listens and the network session. Filled
// with the real ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct VsSessionCalls {
  void (*request_state_drain_save)(int slot);
  void (*request_state_load)(int slot);
  gba::SioLink* (*sio_link_instance)();
  void (*sio_link_stop)();
  int (*sio_link_start_parent)(uint64_t clock, int port, const std::string& token);
  bool (*sio_link_start_child)(int port, uint64_t clock, const std::string& token);
  bool (*vs_start_child)(VsChildLaunch& launch);
  void (*vs_notice)(const char* text);
  uint32_t (*settings_vs_mode)();
  bool (*feature_flag)(uint32_t flag);
  int (*tcp_listen_loopback)(int port, int backlog);
  // The network session.
  bool (*start_session)(vsnet::VsHello own);
  int (*net_state)();
  std::string (*net_message)();
  std::shared_ptr<const vsnet::VsHello> (*peer_hello)();
  bool (*session_ended)(std::string* text);
  void (*stop_session)(const char* text);
  void (*set_channel)(int socket);
  void (*match_begin)(uint16_t buttons, const std::string& dump_folder);
  void (*match_end)();
  bool (*match_running)();
  uint16_t (*swap_keys)(uint16_t live);
  void (*reads_start)();
  void (*prime_delay)();
  void (*play_tick)(uint64_t frame);
  bool (*desync_text)(std::string* out);
};
VsSessionCalls& vs_session_calls();

// The runner's save-state slot of the versus snapshot.
constexpr int kVsSnapshotSlot = 22099;

// Session record fields of the phases (kept from one session to the next
// until overwritten).
extern bool g_vs_desync;                          // ended with a desync: the folder is kept
extern std::atomic<bool> g_vs_snapshot_requested;  // the drain save of this session was asked for
extern bool g_vs_gave_up;                         // no new attempt until the Connecting step is left
extern int g_vs_snapshot_wait;                    // frames in phase 1
extern int g_vs_port_quiet_frames;                // linked frames with the port out of Multi-Player
extern int g_vs_session_count;                    // sessions prepared by this process
extern bool g_vs_entry_hook_installed;
extern RuntimeFnEntryHook g_vs_prev_entry_hook;
// The session token of the link between the player's game and the child
// it started last (32 hex digits); never printed.
extern std::string g_vs_link_token;

// The network search.
extern int64_t g_vs_search_start;      // now_ns() clock
extern int64_t g_vs_next_look_notice;  // now_ns() clock
extern bool g_vs_b_held;
extern KeyinputFilterFn g_vs_prev_key_filter;

// The game's Connecting step was seen (this frame's at-Connecting flag)
// and the folder made: phase 1. With g_vs_mutex held.
bool vs_session_prepare(bool network, bool exchange);
// The function-entry observer that starts an Exchange (and, in a release
// without the frame check, a VS session) at the game's Connecting routine.
void vs_connecting_hook(uint32_t pc);
// After each of the game's main-loop pad reads.
void vs_snapshot_on_read();
// Phase 3: the other game's link coming up, or its end, or 20 s.
void vs_link_wait();
// Ends the session with `reason`. With g_vs_mutex held.
void vs_session_end(const char* reason);
// Ends the child and removes the session folder.
void vs_session_cleanup();

// The player's game's key filter: the network search while the guest is
// held, the link wait, and the match's button exchange.
uint16_t vs_key_filter(uint16_t keys);

// The per-frame driver's pieces (vs_frame runs them).
// The USA start check's first steps: this frame's at-Connecting and ready
// flags, and the entry hook's installation in Network mode.
void vs_start_check(bool* at_connecting, bool* ready);
// The phase-0 step of the start check.
void vs_start_check_idle(bool at_connecting, bool ready);
// The phase-1 wait for the snapshot.
void vs_snapshot_wait_step();
// The phase-4 check of the linked match.
void vs_linked_check(bool at_connecting);
// Installs vs_connecting_hook in front of the entry observer there (once).
void vs_install_connecting_hook();

// The second processes' watch of their partner: ends the process once the
// player's game or the link is gone, or no link came in 20 s. Never returns.
[[noreturn]] void vs_parent_watch();
// The player's game's exit handler: the session's child and folder go.
void vs_at_exit();

}  // namespace zan
