// The versus session's start once its snapshot is written: the computer's
// game as the link's child, or a network session with the search that the
// key filter shows and ends; once a player is found, the mirror copy of
// that player's game, its loopback channel and the player's game's return
// to its snapshot.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/sio_link.h"
#include "host/host_globals.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/socket.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/view_sizes.h"
#include "zan/versus/vs_child.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_session.h"
#include "zan/versus/vs_state.h"

namespace zan {

// Set together with g_vs_next_look_notice when the search begins, so the first filter call already
// finds the notice due.
int64_t g_vs_search_start = 0;
int64_t g_vs_next_look_notice = 0;
bool g_vs_b_held = false;
KeyinputFilterFn g_vs_prev_key_filter = nullptr;

namespace {

// The three cycle counts nest: 4 cycles a dot, 308 dots a line (1232), 228 lines a frame (280896).
// vs_session_start adds them up to turn the PPU's position into one clock value.
constexpr uint64_t kFrameCycles = 280896;
constexpr uint64_t kLineCycles = 1232;
constexpr uint64_t kDotCycles = 4;
constexpr int64_t kSearchNs = 120'000'000'000;
constexpr int64_t kLookNoticeNs = 5'000'000'000;
constexpr int kChannelWaitMs = 20000;
constexpr int kTokenWaitMs = 5000;
// KEYINPUT is active low: a clear bit 1 means that B is down.
constexpr uint16_t kButtonB = 1u << 1;

// The play-affecting settings the computer's game runs with as well.
constexpr FeatureFlag kSharedFlags[] = {FeatureFlag::fast_loading, FeatureFlag::fast_actions,
                                        FeatureFlag::fast_walk,    FeatureFlag::quick_enemy,
                                        FeatureFlag::fast_attack,  FeatureFlag::fast_spells,
                                        FeatureFlag::smooth_pacing};

// Which start of the mirror copy a channel thread serves: a thread of an
// earlier start hands nothing to a later session.
std::atomic<int> g_channel_serial{0};

// Callers run this after vs_session_end, so a failed or stopped start is not tried again while the
// game still sits at its Connecting step. In a release without the frame check it compiles to
// nothing.
void give_up() {
  if constexpr (rel::kVsFrameStartCheck) g_vs_gave_up = true;
}

// Turns 32 hex digits of either case into 16 bytes, high digit first: "a7" gives 10 << 4 | 7 =
// 0xA7. On false, `out` may already hold the bytes before the bad digit, so callers must not use
// it.
bool hex_token(const std::string& text, std::array<uint8_t, 16>* out) {
  if (text.size() != 32) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// The first 16 bytes of a connection, within `ms`; false when they do not come.
bool read_first_record(int fd, uint8_t* bytes, int ms) {
  // One deadline covers the whole record, so a sender that delivers a byte at a time cannot
  // stretch the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  size_t got = 0;
  while (got < vsnet::kVsRecordBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !platform::socket_poll_readable(fd, static_cast<int>(left))) return false;
    const long n = platform::socket_recv_retry(fd, bytes + got, vsnet::kVsRecordBytes - got);
    // Zero means the other end closed and a negative count is an error; either way the record
    // stays incomplete.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Takes the listening socket. The copy's connection is the one whose first
// record is the copy's token; others are refused and the wait goes on.
void channel_thread(int listener, std::array<uint8_t, 16> token, int serial) {
  // The deadline is fixed before the loop, so refused connections use up the 20 s instead of
  // renewing it. Each may take up to kTokenWaitMs of it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChannelWaitMs);
  int channel = -1;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !platform::socket_poll_readable(listener, static_cast<int>(left))) break;
    const int fd = platform::tcp_accept(listener);
    if (fd < 0) break;
    uint8_t first[vsnet::kVsRecordBytes];
    if (read_first_record(fd, first, kTokenWaitMs) && std::memcmp(first, token.data(), token.size()) == 0) {
      channel = fd;
      break;
    }
    std::fputs("vs-cpu: a connection to the channel without the copy's token was refused\n", stderr);
    std::fflush(stderr);
    platform::socket_close(fd);
  }
  // The thread owns the listener, and both ways out of the loop come through here. Once the copy
  // is connected, or the time is up, no further connection is wanted.
  platform::socket_close(listener);
  if (channel < 0) {
    std::fputs("vs-cpu: the other player's game never took its channel\n", stderr);
    std::fflush(stderr);
    return;
  }
  platform::socket_set_nodelay(channel);
  // The wait runs without g_vs_mutex, so the session may have ended or been replaced meanwhile. A
  // thread started with serial 3 that now reads 4 closes its socket rather than hand it to the
  // newer session.
  const int phase = g_vs_phase.load();
  if (g_channel_serial.load() != serial || (phase != kVsLinkAwaited && phase != kVsLinked)) {
    platform::socket_close(channel);
    return;
  }
  vs_session_calls().set_channel(channel);
}

// A free loopback port: bound, read back and let go; -1 when none.
int free_loopback_port() {
  // Port 0 lets the system choose. The socket is closed again because the number is all that is
  // needed here: one of the two games will listen on it for the link.
  const int fd = vs_session_calls().tcp_listen_loopback(0, 1);
  if (fd < 0) return -1;
  const int port = platform::socket_bound_port(fd);
  platform::socket_close(fd);
  return port;
}

// Once the other player's hello, snapshot, save and settings are here.
// With g_vs_mutex held, in phase 2.
void start_other_game() {
  // The shared pointer keeps the hello alive for the whole function, which reads its bytes, name,
  // nonce and frame at different steps.
  const std::shared_ptr<const vsnet::VsHello> hello = vs_session_calls().peer_hello();
  const std::string state_path = g_vs_session_dir + "/other.state";
  const std::string save_path = g_vs_session_dir + "/other.sav";
  const std::string cfg_folder = g_vs_session_dir + "/other";
  platform::make_private_folders(cfg_folder);

  // The files must be complete before the copy starts, since it is launched with their paths.
  // Empty settings write no file, but the folder exists and is still passed on.
  bool written = write_whole_file(state_path, hello->snapshot_bytes.data(), hello->snapshot_bytes.size()) &&
                 write_whole_file(save_path, hello->save_bytes.data(), hello->save_bytes.size());
  if (written && !hello->settings_text.empty())
    written = write_whole_file(cfg_folder + "/enhancements.cfg",
                               reinterpret_cast<const uint8_t*>(hello->settings_text.data()),
                               hello->settings_text.size());
  if (!written) {
    vs_session_end("the other player's game could not be written here");
    return;
  }

  // Listening starts before the copy does, so its port can go into the copy's environment and an
  // early connection waits in the backlog.
  const int listener = vs_session_calls().tcp_listen_loopback(0, 1);
  const int channel_port = listener < 0 ? -1 : platform::socket_bound_port(listener);
  if (listener < 0 || channel_port <= 0) {
    if (listener >= 0) platform::socket_close(listener);
    vs_session_end("no channel to the other player's game");
    return;
  }
  // The copy proves with its first record that it is the one started here.
  const std::string token = vs_new_token();
  std::array<uint8_t, 16> token_bytes{};
  if (!hex_token(token, &token_bytes)) {
    platform::socket_close(listener);
    vs_session_end("the other player's game could not be started");
    return;
  }
  // From here on, channel threads of earlier starts see a different serial and drop whatever they
  // accepted.
  const int serial = ++g_channel_serial;
  // The thread gets its own copy of the token bytes and takes over the listener, which is why the
  // failure paths below do not close it.
  std::thread(channel_thread, listener, token_bytes, serial).detach();

  VsChildLaunch launch;
  launch.load_state = state_path;
  launch.save_path = save_path;
  launch.label = "the other player's game";
  launch.token = token;
  char panel[32];
  std::snprintf(panel, sizeof panel, "%ux%u", hello->panel_w, hello->panel_h);
  launch.env = {"ZAN_VS_MIRROR=1", "ZAN_VS_MIRROR_CHANNEL=" + std::to_string(channel_port),
                "ZAN_VS_MIRROR_CFG=" + cfg_folder, std::string("ZAN_VS_MIRROR_PANEL=") + panel,
                "ZAN_VS_MIRROR_FRAME0=" + std::to_string(static_cast<unsigned long long>(hello->frame))};
  if (const char* delay = env_text("ZAN_VS_NET_DELAY")) launch.env.push_back(std::string("ZAN_VS_NET_DELAY=") + delay);

  // Both machines compare the same two nonces from opposite sides. With 5 here and 9 there, this
  // game is the link's parent, while the other machine finds 9 < 5 false and makes its player's
  // game the child.
  g_vs_link_parent = g_vs_nonce < hello->nonce;
  g_vs_link_port = free_loopback_port();
  if (g_vs_link_port <= 0) {
    vs_session_end("the other player's game could not be started");
    return;
  }
  // The copy takes the role opposite to the local game's: when this game is the parent and the
  // port is 40001, the copy gets "child:40001".
  launch.link = (g_vs_link_parent ? "child:" : "parent:") + std::to_string(g_vs_link_port);
  if (!vs_session_calls().vs_start_child(launch)) {
    vs_session_end("the other player's game could not be started");
    return;
  }
  g_vs_link_token = token;
  // The player's game has to go back to its snapshot because that is the moment the other machine
  // received and starts its copy from.
  vs_session_calls().request_state_load(kVsSnapshotSlot);
  vs_session_calls().prime_delay();
  g_vs_link_wait_start = vsnet::now_ns();
  // The phase changes only after the token, port and start time are set. vs_key_filter reads it
  // again further down and enters the link wait in the same call.
  g_vs_phase.store(kVsLinkAwaited);
  const std::string name = hello->name.empty() ? "a player" : vsnet::printable_name(hello->name);
  vs_session_calls().vs_notice(((g_vs_exchange ? "Exchanging with " : "Playing ") + name).c_str());
}

// The link's parent side is started before the child, because the child needs the port number on
// launch. Both sides begin from one snapshot: the parent gets its clock, the child its file.
void start_computers_game() {
  gba::Ppu* ppu = current_ppu();
  const std::string token = vs_new_token();
  int port = -1;
  if (ppu && !token.empty()) port = vs_session_calls().sio_link_start_parent(g_vs_snapshot_clock, 0, token);

  VsChildLaunch launch;
  launch.load_state = g_vs_snapshot_path;
  launch.save_path = g_vs_session_dir + "/vardun.sav";
  launch.label = "the computer's game";
  launch.token = token;
  const std::string save = vs_program_option("--save-path");
  std::error_code ec;
  // The computer's game gets its own copy of the save, so what it writes does not reach the
  // player's file. A failed copy is not treated as an error and the start goes on.
  if (!save.empty() && std::filesystem::is_regular_file(save, ec))
    std::filesystem::copy_file(save, launch.save_path, std::filesystem::copy_options::overwrite_existing, ec);

  std::string on, off;
  for (const FeatureFlag flag : kSharedFlags) {
    // Each shared flag goes into exactly one of the two lists, so the child is told the off
    // settings as well as the on ones and does not fall back on its own defaults.
    std::string& list = vs_session_calls().feature_flag(static_cast<uint32_t>(flag)) ? on : off;
    if (!list.empty()) list += ',';
    list += feature_flag_name(static_cast<uint32_t>(flag));
  }
  launch.env = {"ZAN_VS_OPPONENT=1", "ZAN_SETTINGS_ON=" + on, "ZAN_SETTINGS_OFF=" + off};
  // Still -1 when there is no PPU or no token, as the link was then not even tried.
  if (port < 0) {
    vs_session_end("no link could be started");
    give_up();
    return;
  }
  if (port > 0) launch.link = "child:" + std::to_string(port);
  if (!vs_session_calls().vs_start_child(launch)) {
    vs_session_end("the computer's game could not be started");
    give_up();
    return;
  }
  g_vs_link_token = token;
  g_vs_link_wait_start = vsnet::now_ns();
  g_vs_phase.store(kVsLinkAwaited);
  g_host_hold = 1;
}

// The random draws form the high and low halves (1 and 2 give 0x0000000100000002), then the clock
// is mixed in. If no random bytes come, the clock alone makes the value. ZAN_VS_NET_NONCE replaces
// the result after the zero check, and takes decimal or 0x-prefixed hex.
uint64_t new_nonce() {
  uint64_t nonce = 0;
  uint32_t draws[2] = {0, 0};
  if (platform::random_bytes(draws, sizeof draws)) nonce = static_cast<uint64_t>(draws[0]) << 32 ^ draws[1];
  nonce ^= static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  if (nonce == 0) nonce = 1;
  if (const char* v = env_text("ZAN_VS_NET_NONCE"); v && *v) nonce = std::strtoull(v, nullptr, 0);
  return nonce;
}

// The buffer starts zeroed and its last byte is withheld from gethostname, so the text is
// terminated even if cut short. "den.local" becomes "den". An empty result makes the other side
// show "a player".
std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  std::string text = name;
  const size_t local = text.find(".local");
  if (local != std::string::npos) text.resize(local);
  return text;
}

// Collects everything the other machine needs to run a copy of this game, then opens the search.
// The nonce is also kept in g_vs_nonce, because start_other_game compares it with the other
// player's later.
void start_network() {
  vsnet::VsHello hello;
  g_vs_nonce = new_nonce();
  hello.nonce = g_vs_nonce;
  hello.kind = g_vs_exchange ? "exchange" : "vs";
  hello.name = host_name();
  hello.rom = vsnet::file_identity(vs_program_option("--rom"));
  hello.bios = vs_program_flag("--no-bios") ? "no-bios" : vsnet::file_identity(vs_program_option("--bios"));
  hello.mod = vsnet::file_identity(vs_program_option("--rom-patch"));
  hello.frame = g_vs_snapshot_frame;
  hello.clock = g_vs_snapshot_clock;
  settings_screen_sides(&hello.panel_w, &hello.panel_h);
  hello.snapshot_bytes = read_whole_file(g_vs_snapshot_path);
  const std::string save = vs_program_option("--save-path");
  if (!save.empty()) hello.save_bytes = read_whole_file(save);
  const std::string settings = settings_file_path();
  if (!settings.empty()) {
    const std::vector<uint8_t> text = read_whole_file(settings);
    hello.settings_text.assign(text.begin(), text.end());
  }
  const gba::GbaBus* bus = current_bus();
  // The buttons as the game last saw them; without a bus, 0x3FF stands for all ten released.
  const uint16_t buttons = bus ? bus->io.reg16(gba::kKeyinput) : 0x3FF;
  // Set before the session starts, so that an early end is covered too. vs_kill_child takes
  // g_vs_child_lock and not g_vs_mutex, so it does not wait for a holder of the session lock.
  vsnet::set_on_end(vs_kill_child);
  // An empty snapshot means that reading it failed, and the session is then not started at all.
  if (hello.snapshot_bytes.empty() || !vs_session_calls().start_session(std::move(hello))) {
    vs_session_end("the network could not be started");
    give_up();
    return;
  }
  vs_session_calls().match_begin(buttons, g_vs_session_dir);
  // Assumed down until the first filter call stores the real state, so B has to be seen released
  // once before a press counts.
  g_vs_b_held = true;
  g_vs_search_start = g_vs_next_look_notice = vsnet::now_ns();
  g_vs_phase.store(kVsSearching);
  g_host_hold = 1;
}

}  // namespace

// Returns true when `path` is the snapshot this session waits for, even if the start then fails;
// false means the file was not ours. The phase is tested once cheaply and again under the lock, as
// it can change in between.
bool vs_session_start(const char* path) {
  if (g_vs_phase.load() != kVsSnapshotWanted || !path) return false;
  std::lock_guard<std::mutex> lock(g_vs_mutex);
  if (g_vs_phase.load() != kVsSnapshotWanted || g_vs_snapshot_path != path) return false;
  const gba::Ppu* ppu = current_ppu();
  g_vs_snapshot_frame = ppu ? ppu->frame : 0;
  g_vs_snapshot_clock =
      ppu ? ppu->frame * kFrameCycles + ppu->line * kLineCycles + ppu->dot * kDotCycles + ppu->cycle_rem : 0;
  VsGameValues v;
  if (vs_read_game_values(&v)) {
    if (env_text("ZAN_VS_LOG")) {
      std::fprintf(stderr, "vs-log: snapshot at frame %llu: link state %u, 2830=%02X\n",
                   static_cast<unsigned long long>(g_vs_snapshot_frame), v.link_state, v.byte_2830);
      std::fflush(stderr);
    }
    // An exchange needs a snapshot from before the game's link routines decided, which shows as
    // link state 0. If the values cannot be read, this test is skipped.
    if (g_vs_exchange && v.link_state != 0) {
      vs_session_calls().vs_notice("The exchange could not start. Try again.");
      vs_session_end("Exchange's snapshot came after its link routines had decided");
      give_up();
      return true;
    }
  }
  if (g_vs_network)
    start_network();
  else
    start_computers_game();
  return true;
}

uint16_t vs_key_filter(uint16_t keys) {
  // The filter installed earlier runs first, so the search and the match both work on its result.
  if (g_vs_prev_key_filter) keys = g_vs_prev_key_filter(keys);
  if (g_vs_phase.load() == kVsSearching) {
    std::lock_guard<std::mutex> lock(g_vs_mutex);
    if (g_vs_phase.load() == kVsSearching) {
      const int64_t now = vsnet::now_ns();
      const bool pressed = (keys & kButtonB) == 0;
      // B still held from before the search stops nothing; a new press does.
      const bool pressed_anew = pressed && !g_vs_b_held;
      // Updated on each call of the search, whichever branch follows, so that one long press
      // counts once.
      g_vs_b_held = pressed;
      const int state = vs_session_calls().net_state();
      // The order settles ties: a player found in the same call as a B press starts the match, and
      // a network failure is reported ahead of a stop or the time limit.
      if (state == static_cast<int>(vsnet::VsNetState::Playing)) {
        start_other_game();
      } else if (state == static_cast<int>(vsnet::VsNetState::Failed)) {
        const std::string text = vs_session_calls().net_message();
        vs_session_calls().vs_notice(text.c_str());
        vs_session_end(text.c_str());
        give_up();
      } else if (pressed_anew) {
        vs_session_calls().vs_notice("Stopped looking.");
        vs_session_end("the player stopped looking");
        give_up();
      } else if (now - g_vs_search_start > kSearchNs) {
        vs_session_calls().vs_notice("No player found on this network.");
        vs_session_end("no player found in 2 minutes");
        give_up();
      } else if (now >= g_vs_next_look_notice) {
        vs_session_calls().vs_notice("Looking for a player on this network... B: stop");
        g_vs_next_look_notice = now + kLookNoticeNs;
      }
    }
  }
  // Read afresh, because start_other_game may just have changed it. The lock above has been
  // released by now.
  if (g_vs_phase.load() == kVsLinkAwaited) vs_link_wait();
  // While a match runs, the game gets the exchanged buttons and not the live ones.
  if (vs_session_calls().match_running()) return vs_session_calls().swap_keys(keys);
  return keys;
}

}  // namespace zan
