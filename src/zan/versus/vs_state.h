// What every part of versus play shares: the process's role, the player's
// argument list, the session's phase with its lock and record, the record of
// the child process, the notice to the player, whole-file helpers and the
// game's values the session reads.
//
// One program plays three roles, one per process: the player's game, the
// computer's game (ZAN_VS_OPPONENT) and the mirror copy of another player's
// game (ZAN_VS_MIRROR). Only the player's game starts children.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zan {

// True in the computer's game: ZAN_VS_OPPONENT begins with '1' (read once).
bool vs_is_opponent();
namespace vsnet {
// True in the mirror copy: ZAN_VS_MIRROR begins with '1' (read once).
bool is_mirror();
}  // namespace vsnet

// The argument list main hands the runner in the player's game; empty in
// the other roles, and every versus feature of the player's game needs it.
extern std::vector<std::string> g_vs_program_args;
void vs_set_program_args(const std::vector<std::string>& args);
// The value after the first `option` in the list (the last element is never
// an option's value), made absolute; unchanged when that fails, empty when
// the option is absent or has no value.
std::string vs_program_option(const char* option);
// The same value as it was given, not made absolute.
std::string vs_program_option_raw(const char* option);
// True when an element of the list is exactly `option`.
bool vs_program_flag(const char* option);

enum VsPhase : int {
  kVsIdle = 0,
  kVsSnapshotWanted = 1,
  kVsSearching = 2,    // network play only
  kVsLinkAwaited = 3,  // the other game started, its link not yet up
  kVsLinked = 4,
};

// Every change of the phase, the session record and the child record is made
// with g_vs_mutex held. Quick checks read the phase without it and read it
// again under it before they act.
extern std::atomic<int> g_vs_phase;
extern std::mutex g_vs_mutex;

// The current session, kept until the next one overwrites it.
extern bool g_vs_network;
extern bool g_vs_exchange;
extern std::string g_vs_session_dir;    // empty outside a session
extern std::string g_vs_snapshot_path;  // g_vs_session_dir + "/vs.state"
extern uint64_t g_vs_snapshot_frame;
extern uint64_t g_vs_snapshot_clock;  // cycles: the link's local time at its start
extern uint64_t g_vs_nonce;
extern int64_t g_vs_link_wait_start;  // steady-clock nanoseconds
extern bool g_vs_link_parent;
extern int g_vs_link_port;  // -1: none
extern bool g_vs_port_multi;

// The child started last. g_vs_child_process is its process handle (-1:
// none); g_vs_child_pid its id (-1: none) and g_vs_child_pid_shared a copy
// for other threads. Reaping, clearing and every kill happen under
// g_vs_child_lock, never g_vs_mutex, so no signal can reach a process that
// was given a reaped child's id.
extern int g_vs_child_process;
extern int g_vs_child_pid;
extern std::atomic<int> g_vs_child_pid_shared;
extern std::mutex g_vs_child_lock;

// Records a started child's handle, replacing the one before: an old child
// that has ended is reaped, a running one is no longer tracked.
void vs_child_set_process(int handle);
// Records its id: g_vs_child_pid, then g_vs_child_pid_shared.
void vs_child_set_pid(int pid);
// Kills the recorded child (SIGKILL); nothing when none is recorded. Any
// thread may call it.
void vs_kill_child();
// Reaps the recorded child when it has ended and clears the record; true
// then (*exit_code its status, -1 for a signal) and when none is recorded.
// False while it runs.
bool vs_child_ended(int* exit_code);
// Kills the recorded child (unless it has ended), waits up to 2000 ms for
// its end and clears the record.
void vs_child_end();

// "vs-cpu: notice: <text>" on standard error, and the text as a notice card
// titled "Exchange" or "VS Mode" after the current session's kind.
void vs_notice(const char* text);

// The whole file; empty when it cannot be opened. Opened without blocking
// and read only when it is a regular file no larger than the largest state.
std::vector<uint8_t> read_whole_file(const std::string& path);
// Replaces the file whole with the bytes (written to a temporary name and
// moved over it); false on any failure.
bool write_whole_file(const std::string& path, const uint8_t* data, size_t size);

// The game's values the session reads, straight from the console's memory
// and I/O registers (no side effects, no cycles).
struct VsGameValues {
  uint32_t screen = 0;       // the game's screen word
  uint8_t menu_cursor = 0;   // Multi-Player menu: 1 VS, 2 Exchange
  uint8_t link_mode = 0;     // "mode"; 4 on a Connecting step is ignored
  uint32_t world = 0;        // "world"
  uint8_t byte_ef0 = 0;      // "ef0"
  uint8_t byte_2830 = 0;     // "2830"
  uint8_t byte_2836 = 0;     // "2836"
  uint8_t link_state = 0;
  uint16_t siocnt = 0;
  uint16_t rcnt = 0;
  uint16_t keyinput = 0x3FF;
};
// False (out untouched) when there is no console.
bool vs_read_game_values(VsGameValues* out);
// The screen word shows the game's Multi-Player Connecting step.
bool vs_connecting_screen(const VsGameValues& values);

}  // namespace zan
