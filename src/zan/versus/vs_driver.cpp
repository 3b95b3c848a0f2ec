// Each process's versus role set up at its first frame, the player's
// game's per-frame driver with its watch of the game's serial port and its
// state log, its exit handler, and the second processes' watch of their
// partner.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/ppu.h"
#include "console/sio_link.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_session.h"
#include "zan/versus/vs_state.h"

namespace zan {

namespace {

constexpr int kWatchStepMs = 250;
constexpr int64_t kWatchLinkNs = 20'000'000'000;
constexpr uint16_t kRcntGeneralPurpose = 0x8000;
constexpr uint16_t kSiocntModeMask = 0x3000;
constexpr uint16_t kSiocntMultiPlayer = 0x2000;

std::string g_vs_log_last;

bool log_switch() {
  static const bool on = env_switch("ZAN_VS_LOG", EnvSwitch::OnWhenSet);
  return on;
}

[[noreturn]] void watch_ends(const char* reason, int code) {
  std::fprintf(stderr, "vs-cpu: the copy ends: %s\n", reason);
  std::fflush(stderr);
  std::fflush(stdout);
  vsnet::dumps_flush();
  platform::exit_now(code);
}

// The parent named by ZAN_VS_PARENT_PID while it is ours: 0 when the
// variable is unusable or names another process (ids are reused, so the
// watch never opens a process by its id).
pid_t watched_parent() {
  const char* v = env_text("ZAN_VS_PARENT_PID");
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long pid = std::strtol(v, &end, 10);
  if (*end != '\0' || pid <= 0) return 0;
  return ::getppid() == static_cast<pid_t>(pid) ? static_cast<pid_t>(pid) : 0;
}

void port_watch(const VsGameValues& v) {
  bool multi = false;
  if ((v.rcnt & kRcntGeneralPurpose) == 0) multi = (v.siocnt & kSiocntModeMask) == kSiocntMultiPlayer;
  if (multi == g_vs_port_multi) return;
  g_vs_port_multi = multi;
  std::fprintf(stderr, "vs-cpu: the game's port %s Multi-Player mode (world %08X, mode %u)\n",
               multi ? "enters" : "leaves", v.world, v.link_mode);
  std::fflush(stderr);
}

void state_log(uint64_t frame, const VsGameValues& v) {
  if (!log_switch()) return;
  char text[128];
  std::snprintf(text, sizeof text, "screen=%08X cursor=%u world=%08X ef0=%02X 2830=%02X 2836=%02X multi=%d",
                v.screen, v.menu_cursor, v.world, v.byte_ef0, v.byte_2830, v.byte_2836, g_vs_port_multi ? 1 : 0);
  if (g_vs_log_last == text) return;
  g_vs_log_last = text;
  std::fprintf(stderr, "vs-log: frame %llu %s\n", static_cast<unsigned long long>(frame), text);
  std::fflush(stderr);
}

}  // namespace

void vs_install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (vs_is_opponent()) {
    std::fputs("vs-cpu: this is the computer's game (link child, AI army)\n", stderr);
    std::fflush(stderr);
    std::thread(vs_parent_watch).detach();
  } else if (vsnet::is_mirror()) {
    vsnet::mirror_install();
    std::thread(vs_parent_watch).detach();
  } else if (!g_vs_program_args.empty()) {
    g_vs_prev_key_filter = g_keyinput_filter;
    g_keyinput_filter = vs_key_filter;
    vsnet::install_pad_hook(vs_snapshot_on_read);
    std::atexit(vs_at_exit);
  }
}

void vs_parent_watch() {
  const pid_t parent = watched_parent();
  const int64_t start = vsnet::now_ns();
  bool seen = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWatchStepMs));
    gba::SioLink* link = vs_session_calls().sio_link_instance();
    const bool linked = link && link->linked();
    // Our parent gone, we are some other process's child.
    if (parent != 0 && ::getppid() != parent) watch_ends("the player's game is gone", 0);
    if (linked) {
      seen = true;
      continue;
    }
    if (seen) watch_ends("the link closed", 0);
    if (vsnet::now_ns() - start > kWatchLinkNs) watch_ends("no link in 20 s", 2);
  }
}

void vs_at_exit() {
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() == kVsIdle && g_vs_child_pid <= 0) return;
  if (g_vs_network) vs_session_calls().stop_session("the other player quit");
  vs_session_calls().sio_link_stop();
  vs_session_cleanup();
}

void vs_frame() {
  const gba::Ppu* ppu = current_ppu();
  const uint64_t frame = ppu ? ppu->frame : 0;
  // The mirror copy's frame step has nothing to do.
  if (vsnet::is_mirror()) return;
  if (vs_is_opponent() || g_vs_program_args.empty()) return;
  // A link cable configured by hand owns the port.
  if (env_text("QUILLON_LINK")) return;
  VsGameValues v;
  if (!vs_read_game_values(&v)) return;

  port_watch(v);
  bool at_connecting = false;
  bool ready = false;
  if constexpr (rel::kVsFrameStartCheck)
    vs_start_check(&at_connecting, &ready);
  else
    vs_install_connecting_hook();
  state_log(frame, v);

  switch (g_vs_phase.load()) {
    case kVsIdle:
      if constexpr (rel::kVsFrameStartCheck) vs_start_check_idle(at_connecting, ready);
      break;
    case kVsSnapshotWanted: vs_snapshot_wait_step(); break;
    case kVsLinkAwaited: vs_link_wait(); break;
    case kVsLinked:
      if (g_vs_network) vs_session_calls().play_tick(frame);
      vs_linked_check(at_connecting);
      break;
    default: break;
  }
}

}  // namespace zan
