// The versus session's phases: the Connecting step's detection, the session
// folder, the snapshot request and its save-state slot, the link wait, the
// checks of the linked match, every end and the clean-up.
#include "zan/versus/vs_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "console/sio_link.h"
#include "host/host_globals.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/versus/vs_child.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_state.h"

namespace zan {

// Takes a versus session through its phases: snapshot wanted, link awaited, linked, and back to
// idle. A start comes from the frame check or from a hook on the Connecting routine's entry; both
// go through vs_session_prepare, and a save into the snapshot slot is then requested. In network
// play, loading that slot starts the link; vs_link_wait then waits for it and vs_linked_check
// watches the match. Ends go through vs_session_end, which stops the parts and cleans up before
// the phase returns to idle. Steps that take g_vs_mutex read the phase again once they hold it,
// since another thread may have moved it.
bool g_vs_desync = false;
// Keeps the save to one request per session, whether the entry hook or vs_snapshot_on_read gets
// there first.
std::atomic<bool> g_vs_snapshot_requested{false};
bool g_vs_gave_up = false;
int g_vs_snapshot_wait = 0;
int g_vs_port_quiet_frames = 0;
int g_vs_session_count = 0;
bool g_vs_entry_hook_installed = false;
RuntimeFnEntryHook g_vs_prev_entry_hook = nullptr;
std::string g_vs_link_token;

// Returns one table by mutable reference, so replacing an entry changes what the calls made
// through it reach.
VsSessionCalls& vs_session_calls() {
  static VsSessionCalls calls{.request_state_drain_save = ::request_state_drain_save,
                              .request_state_load = ::request_state_load,
                              .sio_link_instance = gba::sio_link_instance,
                              .sio_link_stop = gba::sio_link_stop,
                              .sio_link_start_parent = gba::sio_link_start_parent,
                              .sio_link_start_child = gba::sio_link_start_child,
                              .vs_start_child = zan::vs_start_child,
                              .vs_notice = zan::vs_notice,
                              .settings_vs_mode = zan::settings_vs_mode,
                              .feature_flag = zan::feature_flag,
                              .tcp_listen_loopback = platform::tcp_listen_loopback,
                              .start_session = vsnet::start_session,
                              .net_state = vsnet::net_state,
                              .net_message = vsnet::net_message,
                              .peer_hello = vsnet::peer_hello,
                              .session_ended = vsnet::session_ended,
                              .stop_session = vsnet::stop_session,
                              .set_channel = vsnet::set_channel,
                              .match_begin = vsnet::match_begin,
                              .match_end = vsnet::match_end,
                              .match_running = vsnet::match_running,
                              .swap_keys = vsnet::swap_keys,
                              .reads_start = vsnet::reads_start,
                              .prime_delay = vsnet::prime_delay,
                              .play_tick = vsnet::play_tick,
                              .desync_text = vsnet::desync_text};
  return calls;
}

namespace {

constexpr int kSnapshotWaitFrames = 300;
constexpr int kQuietFramesMax = 180;
constexpr int64_t kLinkWaitNs = 20'000'000'000;
// A game in this link mode starts no session, neither from the entry hook nor from the frame
// check.
constexpr uint8_t kLinkModeIgnored = 4;

// A failed or ended session blocks the next start until the game leaves
// its Connecting step; the release without the frame check has no such rule.
void give_up(bool on = true) {
  if constexpr (rel::kVsFrameStartCheck) g_vs_gave_up = on;
}

bool link_up() {
  gba::SioLink* link = vs_session_calls().sio_link_instance();
  return link && link->linked();
}

bool network_mode() { return vs_session_calls().settings_vs_mode() == 1; }

std::string temporary_folder() {
  const char* v = env_text("TMPDIR");
  // An empty TMPDIR counts as unset.
  return v && *v ? v : "/tmp";
}

}  // namespace

// The callers hold g_vs_mutex and have seen the idle phase. On failure the phase stays idle and
// the earlier session values are left as they were, apart from the count.
bool vs_session_prepare(bool network, bool exchange) {
  ++g_vs_session_count;
  const std::string base = temporary_folder();
  platform::make_private_folders(base);
  // A folder of our own with a name nobody can guess, mode 0700: a fixed
  // name in a shared folder would let another user put files in our way.
  std::string name = base + "/zan-vs-" + std::to_string(platform::own_process_id()) + "-" +
                     std::to_string(g_vs_session_count) + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a null.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  if (!::mkdtemp(path.data())) {
    std::fprintf(stderr, "vs-cpu: no folder for the session (%s)\n", std::strerror(errno));
    std::fflush(stderr);
    return false;
  }
  g_vs_network = network;
  g_vs_exchange = exchange;
  g_vs_desync = false;
  g_vs_session_dir = path.data();
  g_vs_snapshot_path = g_vs_session_dir + "/vs.state";
  g_vs_snapshot_wait = 0;
  g_vs_snapshot_requested.store(false);
  // Stored after the paths and flags, because vs_snapshot_path reads the phase without the mutex
  // and then uses them.
  g_vs_phase.store(kVsSnapshotWanted);
  std::fprintf(stderr, "vs-cpu: %s's Connecting (%s): a snapshot (%s)\n", exchange ? "Exchange" : "VS",
               network ? "network" : "computer", g_vs_session_dir.c_str());
  std::fflush(stderr);
  return true;
}

void vs_connecting_hook(uint32_t pc) {
  // The earlier hook runs first and for whatever pc arrives, so installing this one doesn't cut it
  // off.
  if (g_vs_prev_entry_hook) g_vs_prev_entry_hook(pc);
  // Bit 0 marks Thumb code and is no part of the address: 0x08001235 is compared as 0x08001234.
  if ((pc & ~1u) != rel::kVsConnectingRoutine) return;
  // R14 is the link register, so its return address tells which call site entered the routine.
  const uint32_t from = g_cpu.R[14] & ~1u;
  // A constant of 0 means there is no VS call to match; without the first test, a zero return
  // address would match it.
  const bool vs_call = rel::kVsConnectingVsCall != 0 && from == rel::kVsConnectingVsCall;
  const bool exchange_call = from == rel::kVsConnectingExchangeCall;
  if (!vs_call && !exchange_call) return;
  const bool network = network_mode();
  // Where only the Exchange starts here, it does so in Network mode only.
  if (!vs_call && !network) return;
  if (g_vs_phase.load() != kVsIdle || vs_session_calls().sio_link_instance()) return;
  VsGameValues v;
  if (!vs_read_game_values(&v) || !vs_connecting_screen(v) || v.link_mode == kLinkModeIgnored) return;
  bool start_network = false;
  bool exchange = false;
  if (vs_call && v.menu_cursor == 1) {
    start_network = network;
  } else if (exchange_call && v.menu_cursor == 2 && network) {
    start_network = true;
    exchange = true;
  } else {
    return;
  }
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  // Checked again under the lock, as a session may have started since the check above.
  if (g_vs_phase.load() != kVsIdle) return;
  if (vs_session_prepare(start_network, exchange)) {
    g_vs_snapshot_requested.store(true);
    vs_session_calls().request_state_drain_save(kVsSnapshotSlot);
  }
}

void vs_install_connecting_hook() {
  // A second installation would save this hook as its own predecessor, and it would then call
  // itself without end.
  if (g_vs_entry_hook_installed) return;
  g_vs_prev_entry_hook = g_runtime_fn_entry_hook;
  g_runtime_fn_entry_hook = vs_connecting_hook;
  g_vs_entry_hook_installed = true;
  const uint32_t pcs[1] = {rel::kVsConnectingRoutine};
  runtime_fn_entry_filter_install(vs_connecting_hook, g_vs_prev_entry_hook, pcs, 1);
}

void vs_snapshot_on_read() {
  if (g_vs_phase.load() != kVsSnapshotWanted) return;
  // The first read after the preparation makes the request; later reads see true and return.
  if (g_vs_snapshot_requested.exchange(true)) return;
  vs_session_calls().request_state_drain_save(kVsSnapshotSlot);
}

// Null means this slot and phase are not the session's. A save gets the path while the snapshot is
// wanted; a load gets it in a network session awaiting its link, and that load also starts the
// link, so the call is more than a lookup.
const char* vs_snapshot_path(int slot, int saving) {
  if (slot != kVsSnapshotSlot) return nullptr;
  const int phase = g_vs_phase.load();
  if (saving) return phase == kVsSnapshotWanted ? g_vs_snapshot_path.c_str() : nullptr;
  if (!g_vs_network || phase != kVsLinkAwaited) return nullptr;
  // The player's game goes back to its snapshot: the load sets the console
  // back to the snapshot's clock, which becomes the link's local time.
  vs_session_calls().reads_start();
  if (g_vs_link_parent)
    vs_session_calls().sio_link_start_parent(g_vs_snapshot_clock, g_vs_link_port, g_vs_link_token);
  else
    vs_session_calls().sio_link_start_child(g_vs_link_port, g_vs_snapshot_clock, g_vs_link_token);
  return g_vs_snapshot_path.c_str();
}

void vs_link_wait() {
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() != kVsLinkAwaited) return;
  const int64_t now = vsnet::now_ns();
  // Looked at before the failures, so a link that is already up wins over a late time-out.
  if (link_up()) {
    std::fprintf(stderr, "vs-cpu: linked to %s after %lld ms\n",
                 g_vs_network ? "the other player's game" : "the computer's game",
                 static_cast<long long>((now - g_vs_link_wait_start) / 1'000'000));
    std::fflush(stderr);
    g_vs_phase.store(kVsLinked);
    g_vs_port_quiet_frames = 0;
    g_host_hold = 0;
    return;
  }
  std::string text;
  // A child that ended by itself is reaped here, never signalled.
  int code = 0;
  if (g_vs_child_pid > 0 && g_vs_child_process >= 0 && vs_child_ended(&code)) {
    // If the network session has ended too, its text gives a better reason than the copy's exit.
    const bool ended = g_vs_network && vs_session_calls().session_ended(&text);
    vs_session_end(ended ? text.c_str() : "the copy ended before linking");
    give_up();
    return;
  }
  if (g_vs_network && vs_session_calls().session_ended(&text)) {
    vs_session_end(text.c_str());
    give_up();
    return;
  }
  if (now - g_vs_link_wait_start > kLinkWaitNs) {
    vs_session_end("no link in 20 s");
    give_up();
  }
}

void vs_start_check(bool* at_connecting, bool* ready) {
  *at_connecting = false;
  *ready = false;
  const bool network = network_mode();
  VsGameValues v;
  // In Network mode the Exchange entry counts as being at Connecting but is never ready here. The
  // frame check therefore doesn't start it, and g_vs_gave_up isn't cleared while the game stays
  // there.
  if (vs_read_game_values(&v) && vs_connecting_screen(v) && v.link_mode != kLinkModeIgnored) {
    if (v.menu_cursor == 1) {
      *at_connecting = true;
      *ready = v.byte_2830 == 0x24 && v.byte_2836 == 0x1A;
    } else if (v.menu_cursor == 2 && network) {
      *at_connecting = true;  // the Exchange starts from the entry hook
    }
  }
  // Once installed the hook stays, so it asks for the mode again at each matching entry.
  if (network) vs_install_connecting_hook();
}

void vs_start_check_idle(bool at_connecting, bool ready) {
  if (!at_connecting) {
    // Leaving the Connecting step is what allows a new try after a failed one.
    g_vs_gave_up = false;
    return;
  }
  if (g_vs_gave_up || !ready || vs_session_calls().sio_link_instance()) return;
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() != kVsIdle) return;
  // Without this, a folder that can't be made would be tried again at each check.
  if (!vs_session_prepare(network_mode(), false)) g_vs_gave_up = true;
}

void vs_snapshot_wait_step() {
  // The first 300 calls of a session return here; call 301 ends it if the snapshot is still
  // wanted.
  if (++g_vs_snapshot_wait <= kSnapshotWaitFrames) return;
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() != kVsSnapshotWanted) return;
  vs_session_end("the snapshot was not written");
  give_up();
}

void vs_linked_check(bool at_connecting) {
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() != kVsLinked) return;
  std::string text;
  // Asked before the link check, since a player who leaves can take the link down too, and the
  // notice should name the real cause.
  if (g_vs_network && vs_session_calls().session_ended(&text)) {
    vs_session_calls().vs_notice("The other player left.");
    vs_session_end(text.c_str());
    return;
  }
  if (!link_up()) {
    vs_session_end(g_vs_network ? "the link to the other player's game was lost"
                                : "the link to the computer's game was lost");
    // Blocks a restart if the game is still at Connecting; otherwise it clears the block.
    give_up(at_connecting);
    return;
  }
  if (g_vs_network && vs_session_calls().desync_text(&text) && !env_text("ZAN_VS_NET_DESYNC_GO_ON")) {
    vs_session_calls().vs_notice("The two games went out of step.");
    // The word "desync" matters: vs_session_end looks for it in the reason to decide whether the
    // folder is kept.
    vs_session_end(("desync: " + text).c_str());
    return;
  }
  // One check in multi-player mode resets the count, so it takes 181 quiet checks in a row to end
  // the session.
  if (g_vs_port_multi) {
    g_vs_port_quiet_frames = 0;
  } else if (++g_vs_port_quiet_frames > kQuietFramesMax) {
    vs_session_end("the game closed its link");
  }
}

void vs_session_end(const char* reason) {
  const std::string why = reason ? reason : "";
  std::fprintf(stderr, "vs-cpu: session ends: %s\n", why.c_str());
  std::fflush(stderr);
  // The reason also goes to the peer as its farewell text, so a peer that ends on "the other
  // player: desync: ..." keeps its folder as well.
  if (why.find("desync") != std::string::npos) g_vs_desync = true;
  if (g_vs_network) {
    vs_session_calls().stop_session(why.c_str());
    vs_session_calls().set_channel(-1);
    vs_session_calls().match_end();
  }
  vs_session_calls().sio_link_stop();
  vs_session_cleanup();
  g_host_hold = 0;
  // Stored last, because the start checks wait for idle and a new session must not begin while the
  // old folder and link are being cleared.
  g_vs_phase.store(kVsIdle);
}

void vs_session_cleanup() {
  // The copy is ended first, so it isn't still running when its session folder is removed.
  if (g_vs_child_pid > 0) vs_child_end();
  // The RAM dumps still queued are written before their folder is kept or
  // removed; none is written after.
  vsnet::dumps_close();
  if (!g_vs_session_dir.empty()) {
    if (g_vs_desync) {
      std::fprintf(stderr, "vs-cpu: the session's folder is kept (the games went out of step): %s\n",
                   g_vs_session_dir.c_str());
      std::fflush(stderr);
    }
    if (!env_text("ZAN_VS_KEEP") && !g_vs_desync) {
      // remove_all takes a symbolic link inside away as a link; it never
      // follows one out of the folder.
      std::error_code ec;
      // With an error code the removal doesn't throw; a folder that can't be removed is left
      // behind and the session still ends.
      std::filesystem::remove_all(g_vs_session_dir, ec);
    }
  }
  // Cleared even when the folder is kept, so a later clean-up doesn't remove it.
  g_vs_session_dir.clear();
  g_vs_snapshot_path.clear();
}

}  // namespace zan
