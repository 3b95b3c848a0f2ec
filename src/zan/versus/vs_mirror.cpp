// The mirror copy of the other player's game: it replays that player's
// buttons read by read, as the player's game hands them over the loopback
// channel, reports its state hashes back, and ends itself rather than guess
// when the buttons stop coming.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <iterator>
#include <string>
#include <thread>

#include "console/ppu.h"
#include "host/host_globals.h"
#include "host/host_input.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"

namespace zan::vsnet {

namespace {

constexpr uint64_t kHashEvery = 64;
// Reads further ahead than this are no button stream the player's game
// would send; holding them would let the channel grow the map without end.
constexpr uint64_t kCopyAheadMax = 4096;
constexpr int kConnectAttempts = 100;
constexpr int kExitNoButtons = 3;
constexpr int kExitNoChannel = 4;

uint64_t g_vsnet_frame0 = 1;
int g_vsnet_copy_channel = -1;
std::atomic<uint64_t> g_vsnet_copy_read{0};
std::map<uint64_t, uint16_t> g_vsnet_copy_reads;
bool g_vsnet_copy_closed = false;
std::mutex g_vsnet_copy_mutex;
std::condition_variable g_vsnet_copy_cv;
VsWait g_vsnet_copy_hash_wait;
VsWait g_vsnet_copy_wait;
constexpr uint64_t kWaitReportEvery = 600;

void channel_reader(int fd) {
  for (;;) {
    uint8_t bytes[kVsRecordBytes];
    if (!vs_recv_all(fd, bytes, sizeof bytes)) {
      std::lock_guard<std::mutex> lock(g_vsnet_copy_mutex);
      g_vsnet_copy_closed = true;
      g_vsnet_copy_cv.notify_all();
      return;
    }
    VsMessage m;
    m.payload.assign(bytes, bytes + sizeof bytes);
    VsButtonRead r;
    decode_button_read(m, &r);
    std::lock_guard<std::mutex> lock(g_vsnet_copy_mutex);
    const uint64_t awaited = g_vsnet_copy_read.load() + 1;
    if (r.read > awaited + kCopyAheadMax) {
      std::fprintf(stderr, "vs-net: the copy ends: read %llu is too far ahead\n",
                   static_cast<unsigned long long>(r.read));
      dumps_flush();
      platform::exit_now(kExitNoButtons);
    }
    // The pad read stores the number it waits for before it waits, so only
    // reads below that one have been played; the awaited one is kept.
    if (r.read < g_vsnet_copy_read.load()) continue;
    g_vsnet_copy_reads[r.read] = static_cast<uint16_t>(r.buttons & 0xFFFF);
    g_vsnet_copy_cv.notify_all();
  }
}

uint16_t copy_key_filter(uint16_t) { return applied_keys(); }

// The token the player's game gave this copy, as its 16 bytes; false when
// it is not 32 hex digits.
bool token_bytes(uint8_t out[16]) {
  const char* v = env_text("ZAN_VS_MIRROR_TOKEN");
  if (!v) return false;
  const std::string t(v);
  if (t.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    unsigned byte = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = t[2 * i + k];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      byte = byte * 16 + d;
    }
    out[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

int connect_channel(int port) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    const int fd = platform::tcp_connect_within(platform::kLoopbackAddress, port, 1000);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

}  // namespace

void mirror_configure() {
  const char* cfg = env_text("ZAN_VS_MIRROR_CFG");
  const std::string folder = cfg && *cfg ? cfg : ".";
  unsigned width = 0, height = 0;
  // What does not parse stays 0.
  if (const char* panel = env_text("ZAN_VS_MIRROR_PANEL")) (void)std::sscanf(panel, "%ux%u", &width, &height);
  settings_load(folder.c_str(), 240, width, height);
  settings_set_music_quality(0);
}

void mirror_install() {
  const char* channel = env_text("ZAN_VS_MIRROR_CHANNEL");
  const char* frame0 = env_text("ZAN_VS_MIRROR_FRAME0");
  g_vsnet_frame0 = frame0 && *frame0 ? std::strtoull(frame0, nullptr, 10) : 1;
  const int port = channel && *channel ? std::atoi(channel) : 0;
  if (port >= 1) {
    const int fd = port <= 65535 ? connect_channel(port) : -1;
    if (fd < 0) {
      std::fprintf(stderr, "vs-net: the copy ends: no channel to the game on port %d\n", port);
      platform::exit_now(kExitNoChannel);
    }
    // The player's game takes this channel only after its first record names
    // the copy it started.
    uint8_t token[16];
    if (!token_bytes(token) || !vs_send_all(fd, token, sizeof token)) {
      std::fprintf(stderr, "vs-net: the copy ends: no channel to the game on port %d\n", port);
      platform::exit_now(kExitNoChannel);
    }
    platform::socket_set_nodelay(fd);
    platform::socket_set_send_timeout(fd, kVsSendTimeoutMs);
    g_vsnet_copy_channel = fd;
    std::thread(channel_reader, fd).detach();
  }
  g_keyinput_filter = copy_key_filter;
  g_rewind_disabled = 1;
  settings_set_vs_net_match(true);
  attempt_pad_hook();
  std::fprintf(stderr, "vs-net: this is the other player's game (channel port %d, from frame %llu, delay %llu)\n",
               port < 1 ? 0 : port, static_cast<unsigned long long>(g_vsnet_frame0),
               static_cast<unsigned long long>(net_delay()));
}

void mirror_pad_read() {
  gba::Ppu* ppu = current_ppu();
  if (!ppu || ppu->frame < g_vsnet_frame0) return;
  const uint64_t m = g_vsnet_copy_read.load() + 1;
  g_vsnet_copy_read.store(m);
  if (m % kHashEvery == 0 && g_vsnet_copy_channel >= 0) {
    debug_ram_dump("copy", m);
    keep_ram_dump("copy", ".", m);
    const int64_t hash_start = now_ns();
    uint8_t bytes[kVsRecordBytes];
    encode_state_hash(VsStateHash{m, state_hash()}, bytes);
    (void)vs_send_all(g_vsnet_copy_channel, bytes, sizeof bytes);
    g_vsnet_copy_hash_wait.add(now_ns() - hash_start);
  }
  if (m % kWaitReportEvery == 0 && g_vsnet_copy_channel >= 0) {
    VsWait* const waits[] = {&g_vsnet_copy_wait, &g_vsnet_copy_hash_wait, &disk_wait()};
    const char* const names[] = {"mirror", "hash exchange", "disk writes"};
    report_waits("the copy's", waits, names, std::size(waits));
  }
  uint16_t buttons = 0x3FF;
  {
    const int64_t wait_start = now_ns();
    std::unique_lock<std::mutex> lock(g_vsnet_copy_mutex);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    auto step_end = start + std::chrono::seconds(1);
    for (;;) {
      const auto until = std::min(step_end, deadline);
      const bool found = g_vsnet_copy_cv.wait_until(
          lock, until, [&] { return g_vsnet_copy_closed || g_vsnet_copy_reads.count(m) != 0; });
      if (found) break;
      if (until >= deadline) break;
      const unsigned long long low = g_vsnet_copy_reads.empty() ? 0 : g_vsnet_copy_reads.begin()->first;
      const unsigned long long high = g_vsnet_copy_reads.empty() ? 0 : g_vsnet_copy_reads.rbegin()->first;
      std::fprintf(stderr, "vs-net: the copy waits for read %llu's buttons (it has %llu..%llu)\n",
                   static_cast<unsigned long long>(m), low, high);
      step_end = until + std::chrono::seconds(5);
    }
    const auto it = g_vsnet_copy_reads.find(m);
    if (it == g_vsnet_copy_reads.end()) {
      std::fprintf(stderr, "vs-net: the copy ends: no buttons for read %llu%s\n", static_cast<unsigned long long>(m),
                   g_vsnet_copy_closed ? " (the session closed)" : " in 30 s");
      // The copy's dumps handed over so far are on disk before it ends.
      dumps_flush();
      platform::exit_now(kExitNoButtons);
    }
    buttons = it->second;
    g_vsnet_copy_reads.erase(g_vsnet_copy_reads.begin(), g_vsnet_copy_reads.upper_bound(m));
    g_vsnet_copy_wait.add(now_ns() - wait_start);
  }
  apply_buttons(buttons);
}

}  // namespace zan::vsnet
