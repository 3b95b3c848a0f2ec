// Versus play over the network: the session with the other player's program
// (its own thread from the search through the hellos to the end of play),
// the operations the rest of the game layer reaches it by, the button
// exchange at the game's pad reads with its delay and state hashes, and the
// mirror copy's side of the same pad reads.
//
// The session object is held only by shared references: the current one is
// published under a lock of its own, and every access copies that reference
// first, so a session can be stopped or replaced at any moment.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gba_cpu_state.h"
#include "zan/versus/vs_wire.h"

namespace zan::vsnet {

enum class VsNetState : int { Searching = 1, Hello = 2, Playing = 3, Failed = 4 };

// Bounds on what a peer can make this program hold.
constexpr size_t kVsPendingReadsMax = 4096;
constexpr uint32_t kVsHelloTextMax = 1023;
constexpr uint32_t kVsSaveMax = 131072;
constexpr uint32_t kVsSettingsMax = 65536;
constexpr size_t kVsPeerHashesMax = 256;
constexpr int kVsSendTimeoutMs = 5000;
constexpr int64_t kVsSilenceNs = 15'000'000'000;

// Stops the current session ("a new try"), makes a new one with `own` as
// this side's hello and runs it on a detached thread. Always true.
bool start_session(VsHello own);
// The current session's VsNetState, 0 without one.
int net_state();
// A copy of the failed search's or hello's text; empty without a session.
std::string net_message();
// The other side's hello while the session plays, else an empty hello.
// The result keeps the session alive while it is held.
std::shared_ptr<const VsHello> peer_hello();
// True once play has ended (the session thread saw it, or 15 s without a
// message are found here); *text gets the reason.
bool session_ended(std::string* text);
// Takes the session out, tells a connected peer `text` (may be null) and
// shuts its connection and channel.
void stop_session(const char* text);
// The socket of the local channel to the mirror copy (-1 closes it);
// button reads that came before it are written to it first, in order.
void set_channel(int socket);
void send_buttons(uint64_t read, uint16_t buttons);
void send_hash(uint64_t read, uint64_t hash);
// The other game's hash of `read`, removed when found.
bool take_peer_hash(uint64_t read, uint64_t* hash);
// Called once on the session thread when play ends other than by a stop.
void set_on_end(void (*fn)());
// Appends what the mirror channel holds now, at most max_bytes, without
// waiting; the bytes appended.
size_t drain_channel(std::vector<uint8_t>& bytes, size_t max_bytes);

// Steady-clock nanoseconds as the session sees them; tests put in their own
// clock (null restores the real one).
using VsClockFn = int64_t (*)();
void set_clock(VsClockFn clock);
int64_t now_ns();

// The peer's name as lines and notices show it: at most 64 bytes, bytes
// outside 0x20-0x7E replaced by '?'.
std::string printable_name(const std::string& name);

// ---- The button exchange of the player's game ----

// Reads between holding buttons and their effect: ZAN_VS_NET_DELAY (1..60)
// or 4, taken once per process.
uint64_t net_delay();
// Registers and enables the pad hook once per process; the callback is
// stored at every call (null allowed) and runs after every hooked read.
void install_pad_hook(void (*on_read)());
void match_begin(uint16_t buttons, const std::string& dump_folder);
void reads_start();
void prime_delay();
int pad_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// The key filter's exchange: takes the host's buttons, gives the applied ones.
uint16_t swap_keys(uint16_t live);
bool match_running();
void play_tick(uint64_t frame);
bool desync_text(std::string* out);
void match_end();
// FNV-1a of EWRAM then IWRAM of the current console; 0 without one.
uint64_t state_hash();
void keep_ram_dump(const char* name, const std::string& folder, uint64_t read);
void debug_ram_dump(const char* name, uint64_t read);
// The read the exchange counted last (player's game) or the copy awaits
// next minus one (copy).
uint64_t exchange_read();

// Sets KEYINPUT of the current console (when there is one) and remembers
// the value as the applied buttons.
void apply_buttons(uint16_t buttons);
uint16_t applied_keys();
// The once-per-process registration of the pad hook, without a callback.
void attempt_pad_hook();

// ---- Where the exchange waits ----

// Time spent in one kind of wait on the game thread, counted since the last
// report; read only by the thread that adds to it.
struct VsWait {
  uint64_t count = 0;
  int64_t total_ns = 0;
  int64_t longest_ns = 0;
  void add(int64_t ns) {
    ++count;
    total_ns += ns;
    if (ns > longest_ns) longest_ns = ns;
  }
};
// One line "vs-net: <who> waits: <name> N total T ms longest L ms; ..."
// over the given waits, which are then cleared.
void report_waits(const char* who, VsWait* const* waits, const char* const* names, size_t n);
// The disk writes of RAM dumps (player's game and copy alike).
VsWait& disk_wait();

// ---- The mirror copy ----

// From main in a copy: the settings store from ZAN_VS_MIRROR_CFG and
// ZAN_VS_MIRROR_PANEL, the hardware sound mix. Never the player's folder.
void mirror_configure();
// At the copy's first frame hook: the channel to the player's game, the key
// filter, rewind and settings locks, the pad hook.
void mirror_install();
// The copy's branch of the pad hook, after the call-site check.
void mirror_pad_read();

}  // namespace zan::vsnet
