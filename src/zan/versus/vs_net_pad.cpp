// The button exchange at the game's pad reads: reads counted from the
// reload of the versus snapshot, the player's buttons scheduled `delay`
// reads ahead here and in the other machine's copy, state hashes every 64th
// read, and the comparison of the copy's hashes with the other game's.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_globals.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_state.h"

namespace zan::vsnet {

namespace {

// The mirror copy hashes at the same interval. Change both together, or the reads hashed here and
// there no longer pair up.
constexpr uint64_t kHashEvery = 64;
constexpr size_t kChannelDrainMax = 64 * 1024;

std::atomic<bool> g_vsnet_running{false};
// Set between reads_start and match_end, while g_vsnet_running already holds from match_begin.
// Reads are counted when both are set; they are atomic because the stall watch looks at them from
// its own thread.
std::atomic<bool> g_vsnet_reading{false};
uint64_t g_vsnet_read = 0;
std::atomic<uint64_t> g_vsnet_read_seen{0};
std::atomic<int64_t> g_vsnet_last_read_ms{0};
// Buttons by the read at which they take effect, filled `delay` reads ahead and erased once
// played.
std::map<uint64_t, uint16_t> g_vsnet_own_reads;
uint64_t g_vsnet_sent_upto = 0;
// KEYINPUT bits are 0 for a pressed button, so 0x3FF means all ten are released.
std::atomic<uint16_t> g_vsnet_live_keys{0x3FF};
std::atomic<uint16_t> g_vsnet_applied_keys{0x3FF};
// The copy's hashes still waiting for the other game's hash of the same read.
std::map<uint64_t, uint64_t> g_vsnet_copy_hashes;
std::vector<uint8_t> g_vsnet_channel_bytes;
bool g_vsnet_desync = false;
std::string g_vsnet_desync_text;
uint64_t g_vsnet_hashes_compared = 0;
int g_vsnet_saved_rewind = 0;
std::string g_vsnet_dump_folder;
void (*g_vsnet_on_read)() = nullptr;
// Shared by all debug dumps of this process and not refilled by a new match.
int g_vsnet_dump_budget = 4;
VsWait g_vsnet_button_wait;
VsWait g_vsnet_hash_wait;
VsWait g_vsnet_disk_wait;

int64_t now_ms() { return now_ns() / 1'000'000; }

void stall_watch() {
  uint64_t reported = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!g_vsnet_running.load() || !g_vsnet_reading.load()) continue;
    const uint64_t b = g_vsnet_read_seen.load();
    // One line per stalled read: `reported` keeps the next passes quiet until the count moves. It
    // starts at 0, so a game that has not made its first read yet is not reported.
    if (b != reported && now_ms() - g_vsnet_last_read_ms.load() > 1000) {
      std::fprintf(stderr, "vs-net: this game stalls after read %llu (buttons sent to %llu)\n",
                   static_cast<unsigned long long>(b), static_cast<unsigned long long>(b + net_delay()));
      reported = b;
    }
  }
}

// The frame thread copies EWRAM then IWRAM and goes on; the dumps' writer
// writes the file and then deletes `remove_path` (when given).
void hand_over_dump(const char* path, const char* remove_path) {
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  DumpJob job;
  job.path = path;
  job.bytes = dump_buffer();
  job.bytes.resize(sizeof bus->ewram + sizeof bus->iwram);
  std::memcpy(job.bytes.data(), bus->ewram, sizeof bus->ewram);
  std::memcpy(job.bytes.data() + sizeof bus->ewram, bus->iwram, sizeof bus->iwram);
  if (remove_path) job.remove_path = remove_path;
  dump_hand_over(std::move(job));
}

// One counted pad read of the player's own game. The hash is taken before this read's buttons are
// applied, the same point at which the copy takes its own; moving either would make equal games
// hash differently.
void player_read() {
  const uint64_t n = ++g_vsnet_read;
  g_vsnet_read_seen.store(n);
  g_vsnet_last_read_ms.store(now_ms());
  if (n % kHashEvery == 0) {
    debug_ram_dump("own", n);
    keep_ram_dump("own", g_vsnet_dump_folder, n);
    const int64_t start = now_ns();
    send_hash(n, state_hash());
    g_vsnet_hash_wait.add(now_ns() - start);
  }
  const uint64_t delay = net_delay();
  const uint16_t live = g_vsnet_live_keys.load();
  const int64_t start = now_ns();
  // Schedules the reads not yet sent. With delay 4 and reads 1 to 4 primed, read 1 starts at
  // max(1, 4) + 1 = 5 and sends read 5 alone, so each later read sends one more.
  for (uint64_t r = std::max(n, g_vsnet_sent_upto) + 1; r <= n + delay; ++r) {
    g_vsnet_own_reads[r] = live;
    send_buttons(r, live);
  }
  g_vsnet_button_wait.add(now_ns() - start);
  g_vsnet_sent_upto = std::max(g_vsnet_sent_upto, n + delay);
  const auto it = g_vsnet_own_reads.find(n);
  // A read nobody scheduled plays as all buttons released.
  const uint16_t buttons = it != g_vsnet_own_reads.end() ? it->second : 0x3FF;
  g_vsnet_own_reads.erase(g_vsnet_own_reads.begin(), g_vsnet_own_reads.upper_bound(n));
  apply_buttons(buttons);
}

}  // namespace

uint16_t applied_keys() { return g_vsnet_applied_keys.load(); }

void apply_buttons(uint16_t buttons) {
  if (gba::GbaBus* bus = current_bus()) bus->io.set_keys(buttons);
  // Remembered even without a console, since swap_keys hands this value back to the host's key
  // filter.
  g_vsnet_applied_keys.store(buttons);
}

uint64_t net_delay() {
  static const uint64_t delay = [] {
    const char* v = env_text("ZAN_VS_NET_DELAY");
    if (!v || !*v) return uint64_t{4};
    const long d = std::atol(v);
    // Clamped to 1..60: 99 becomes 60, and text that is no number parses as 0 and becomes 1.
    return static_cast<uint64_t>(d < 1 ? 1 : d > 60 ? 60 : d);
  }();
  return delay;
}

void attempt_pad_hook() {
  static bool tried = false;
  if (tried) return;
  // Set before the attempt, so a failed registration is reported once and not tried again.
  tried = true;
  if (!register_function_hook("zan.vs-net-pad", rel::kVsPadRoutine, 1, pad_hook) ||
      !set_function_hook_enabled("zan.vs-net-pad", 1))
    std::fputs(rel::kVsPadHookMissing, stderr);
}

void install_pad_hook(void (*on_read)()) {
  g_vsnet_on_read = on_read;
  attempt_pad_hook();
}

// Clears the last match's exchange and locks rewind and settings, but counts no reads until
// reads_start. Pair it with match_end: a second begin in between would save the rewind lock set
// here as the value to restore.
void match_begin(uint16_t buttons, const std::string& dump_folder) {
  attempt_pad_hook();
  g_vsnet_dump_folder = dump_folder;
  dumps_open();
  g_vsnet_read = 0;
  g_vsnet_sent_upto = 0;
  g_vsnet_reading.store(false);
  g_vsnet_own_reads.clear();
  g_vsnet_copy_hashes.clear();
  g_vsnet_desync_text.clear();
  g_vsnet_channel_bytes.clear();
  g_vsnet_desync = false;
  g_vsnet_hashes_compared = 0;
  // Both start from the given buttons, so the key filter returns them until the first read applies
  // its own.
  g_vsnet_applied_keys.store(buttons);
  g_vsnet_live_keys.store(buttons);
  g_vsnet_saved_rewind = g_rewind_disabled;
  g_rewind_disabled = 1;
  settings_set_vs_net_match(true);
  g_vsnet_running.store(true);
}

// Makes the next pad read number 1. The schedule is left alone, so prime_delay may come before or
// after this, but both must follow match_begin, which clears it.
void reads_start() {
  g_vsnet_read = 0;
  g_vsnet_read_seen.store(0);
  g_vsnet_reading.store(true);
  g_vsnet_last_read_ms.store(now_ms());
}

// No earlier read can schedule reads 1 to `delay`, so they go out as released buttons. Without
// them the copy on the other side would wait for read 1 and end itself.
void prime_delay() {
  const uint64_t delay = net_delay();
  for (uint64_t r = 1; r <= delay; ++r) {
    g_vsnet_own_reads[r] = 0x3FF;
    send_buttons(r, 0x3FF);
  }
  g_vsnet_sent_upto = std::max(g_vsnet_sent_upto, delay);
}

int pad_hook(uint32_t, int, GbaCpuState* cpu) {
  // R[14] is the return address, whose lowest bit marks Thumb state and is masked off. Calls to
  // the routine from any other place are not counted.
  if (!cpu || (cpu->R[14] & ~1u) != rel::kVsPadCallSite) return 0;
  if (is_mirror()) {
    mirror_pad_read();
    return 0;
  }
  if (g_vsnet_running.load() && g_vsnet_reading.load()) player_read();
  if (g_vsnet_on_read) g_vsnet_on_read();
  return 0;
}

uint16_t swap_keys(uint16_t live) {
  // The host's buttons wait here for the next read to schedule them, while the game is given the
  // delayed ones.
  g_vsnet_live_keys.store(live);
  return g_vsnet_applied_keys.load();
}

bool match_running() { return g_vsnet_running.load(); }

uint64_t exchange_read() { return g_vsnet_read; }

void play_tick(uint64_t frame) {
  if (!g_vsnet_running.load()) return;
  static const bool watch_started = [] {
    std::thread(stall_watch).detach();
    return true;
  }();
  (void)watch_started;

  drain_channel(g_vsnet_channel_bytes, kChannelDrainMax);
  // The channel may deliver part of a record. With two and a half records buffered, two are
  // decoded and the half stays for the next tick.
  size_t whole = g_vsnet_channel_bytes.size() / kVsRecordBytes * kVsRecordBytes;
  for (size_t at = 0; at < whole; at += kVsRecordBytes) {
    VsMessage m;
    m.payload.assign(g_vsnet_channel_bytes.begin() + static_cast<long>(at),
                     g_vsnet_channel_bytes.begin() + static_cast<long>(at + kVsRecordBytes));
    VsStateHash h;
    if (decode_state_hash(m, &h)) g_vsnet_copy_hashes[h.read] = h.hash;
  }
  g_vsnet_channel_bytes.erase(g_vsnet_channel_bytes.begin(), g_vsnet_channel_bytes.begin() + static_cast<long>(whole));

  // Either hash of a pair may arrive first. A copy's hash without a partner stays for a later
  // tick; a compared pair is gone from both sides.
  for (auto it = g_vsnet_copy_hashes.begin(); it != g_vsnet_copy_hashes.end();) {
    uint64_t there = 0;
    if (!take_peer_hash(it->first, &there)) {
      ++it;
      continue;
    }
    ++g_vsnet_hashes_compared;
    // The first mismatch fixes the text and later ones leave it, so it names where the games
    // parted.
    if (there != it->second && !g_vsnet_desync) {
      g_vsnet_desync = true;
      char text[160];
      std::snprintf(text, sizeof text, "the other game's read %llu: %s there, %s here",
                    static_cast<unsigned long long>(it->first), hex_u64(there).c_str(), hex_u64(it->second).c_str());
      g_vsnet_desync_text = text;
      std::fprintf(stderr, "vs-net: DESYNC: %s\n", text);
    }
    it = g_vsnet_copy_hashes.erase(it);
  }
  while (g_vsnet_copy_hashes.size() > kVsPeerHashesMax) g_vsnet_copy_hashes.erase(g_vsnet_copy_hashes.begin());

  if (frame % 600 == 0) {
    static uint64_t previous_frame = 0;
    static int64_t previous_ms = -1;
    const int64_t now = now_ms();
    double rate = 0;
    // 600 frames in 10,000 ms give 60.0. The rate stays 0 on the first report and when the frame
    // number has gone back.
    if (previous_ms >= 0 && previous_frame < frame && now > previous_ms)
      rate = static_cast<double>(frame - previous_frame) * 1000.0 / static_cast<double>(now - previous_ms);
    previous_frame = frame;
    previous_ms = now;
    std::fprintf(stderr, "vs-net: frame %llu, read %llu, %llu hashes matched%s, %.1f fps\n",
                 static_cast<unsigned long long>(frame), static_cast<unsigned long long>(g_vsnet_read),
                 static_cast<unsigned long long>(g_vsnet_hashes_compared), g_vsnet_desync ? " (DESYNC)" : "", rate);
    VsWait* const waits[] = {&g_vsnet_button_wait, &g_vsnet_hash_wait, &g_vsnet_disk_wait};
    const char* const names[] = {"button exchange", "hash exchange", "disk writes"};
    report_waits("this game's", waits, names, std::size(waits));
  }
}

bool desync_text(std::string* out) {
  // The flag and text outlive match_end and are cleared by the next match_begin; *out is untouched
  // without a desync.
  if (g_vsnet_desync && out) *out = g_vsnet_desync_text;
  return g_vsnet_desync;
}

void match_end() {
  // The exchange lets one call through per match, so a repeated end cannot restore the rewind
  // setting twice.
  if (!g_vsnet_running.exchange(false)) return;
  g_vsnet_reading.store(false);
  // The match's folder may go once this returns.
  dumps_close();
  g_rewind_disabled = g_vsnet_saved_rewind;
  settings_set_vs_net_match(false);
  std::fprintf(stderr, "vs-net: the match's buttons end (read %llu, %llu hashes matched%s)\n",
               static_cast<unsigned long long>(g_vsnet_read), static_cast<unsigned long long>(g_vsnet_hashes_compared),
               g_vsnet_desync ? ", desync" : "");
}

uint64_t state_hash() {
  gba::GbaBus* bus = current_bus();
  if (!bus) return 0;
  uint64_t hash = vs_fnv1a(bus->ewram, sizeof bus->ewram);
  // The first hash seeds the second, giving one value over both memories; their order is part of
  // the result.
  hash = vs_fnv1a(bus->iwram, sizeof bus->iwram, hash);
  static const bool hash_log = env_switch("ZAN_VS_NET_HASH_LOG", EnvSwitch::OnWhenSet);
  if (hash_log) {
    std::fprintf(stderr, "vs-net: hash %s pc=%08X cpsr=%08X\n", hex_u64(hash).c_str(), g_cpu.R[15], g_cpu.cpsr);
  }
  return hash;
}

VsWait& disk_wait() { return g_vsnet_disk_wait; }

void report_waits(const char* who, VsWait* const* waits, const char* const* names, size_t n) {
  std::string line = std::string("vs-net: ") + who + " waits:";
  for (size_t i = 0; i < n; ++i) {
    char part[160];
    std::snprintf(part, sizeof part, "%s %s %llu total %.3f ms longest %.3f ms", i ? ";" : "", names[i],
                  static_cast<unsigned long long>(waits[i]->count), static_cast<double>(waits[i]->total_ns) / 1e6,
                  static_cast<double>(waits[i]->longest_ns) / 1e6);
    line += part;
    *waits[i] = VsWait{};
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

void keep_ram_dump(const char* name, const std::string& folder, uint64_t read) {
  if (folder.empty() || !current_bus()) return;
  const int64_t start = now_ns();
  // Its destructor adds the elapsed time on leaving, so the wait includes the copying and the
  // handing over below.
  struct Count {
    int64_t start;
    ~Count() { disk_wait().add(now_ns() - start); }
  } count{start};
  char path[1024];
  std::snprintf(path, sizeof path, "%s/%s_%llu.bin", folder.c_str(), name, static_cast<unsigned long long>(read));
  char old[1024] = "";
  // With a dump every 64 reads this keeps the newest four: read 320 removes 64 and leaves 128,
  // 192, 256 and 320.
  if (read > 256) {
    std::snprintf(old, sizeof old, "%s/%s_%llu.bin", folder.c_str(), name,
                  static_cast<unsigned long long>(read - 256));
  }
  hand_over_dump(path, old[0] ? old : nullptr);
}

void debug_ram_dump(const char* name, uint64_t read) {
  static const std::string folder = [] {
    const char* v = env_text("ZAN_VS_NET_DUMP");
    return std::string(v ? v : "");
  }();
  static const uint64_t first = [] {
    const char* v = env_text("ZAN_VS_NET_DUMP_FROM");
    return v && *v ? std::strtoull(v, nullptr, 10) : 1ull;
  }();
  // With dumps offered every 64 reads and a start of 200, the budget of 4 goes to reads 256, 320,
  // 384 and 448.
  if (folder.empty() || !current_bus() || read == 0 || g_vsnet_dump_budget < 1 || read < first) return;
  --g_vsnet_dump_budget;
  char path[512];
  // The process id keeps programs that share one dump folder from overwriting each other's files.
  std::snprintf(path, sizeof path, "%s/%s_%llu_%d.bin", folder.c_str(), name, static_cast<unsigned long long>(read),
                platform::own_process_id());
  hand_over_dump(path, nullptr);
}

}  // namespace zan::vsnet
