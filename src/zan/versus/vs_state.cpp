/*
 * Holds the state that the versus code shares, and the helpers that work on it: the program's
 * arguments, the session's phase and data, the child process, whole-file access and a reading of
 * the game's memory. Two locks divide the work: g_vs_mutex guards the session and g_vs_child_lock
 * the child's handle and id. A child is recorded by its handle and its id in separate calls, and
 * is cleared once it has been reaped or its end has been waited for.
 */
#include "zan/versus/vs_state.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <thread>

#include "console/bus.h"
#include "desktop/notice.h"
#include "platform/files.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/memory.h"
#include "tools/snapshot.h"
#include "zan/release.h"

namespace zan {

std::vector<std::string> g_vs_program_args;

// Atomic so that the key filter and the channel thread can look at the phase without taking
// g_vs_mutex.
std::atomic<int> g_vs_phase{kVsIdle};
std::mutex g_vs_mutex;

bool g_vs_network = false;
bool g_vs_exchange = false;
std::string g_vs_session_dir;
std::string g_vs_snapshot_path;
uint64_t g_vs_snapshot_frame = 0;
uint64_t g_vs_snapshot_clock = 0;
uint64_t g_vs_nonce = 0;
int64_t g_vs_link_wait_start = 0;
bool g_vs_link_parent = false;
int g_vs_link_port = -1;
bool g_vs_port_multi = false;

int g_vs_child_process = -1;
int g_vs_child_pid = -1;
std::atomic<int> g_vs_child_pid_shared{-1};
std::mutex g_vs_child_lock;

// The variable is read once, on the first call; later changes to the environment have no effect.
bool vs_is_opponent() {
  static const bool on = env_switch("ZAN_VS_OPPONENT", EnvSwitch::OnWhenLeadingOne);
  return on;
}

namespace vsnet {
bool is_mirror() {
  static const bool on = env_switch("ZAN_VS_MIRROR", EnvSwitch::OnWhenLeadingOne);
  return on;
}
}  // namespace vsnet

void vs_set_program_args(const std::vector<std::string>& args) { g_vs_program_args = args; }

// The first match wins. The bound i + 1 < size() skips an option that stands last without a value,
// and also copes with an empty list, where size() - 1 would wrap around.
std::string vs_program_option_raw(const char* option) {
  const std::vector<std::string>& args = g_vs_program_args;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

// Made absolute because a child runs in the session folder, where a relative path would name
// another file. If that fails, the value is returned as given.
std::string vs_program_option(const char* option) {
  const std::string value = vs_program_option_raw(option);
  if (value.empty()) return value;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(value, ec);
  return ec ? value : absolute.string();
}

bool vs_program_flag(const char* option) {
  for (const std::string& a : g_vs_program_args)
    if (a == option) return true;
  return false;
}

namespace {

constexpr int kChildEndWaitMs = 2000;

// Under g_vs_child_lock.
void clear_child_locked() {
  platform::close_process_handle(g_vs_child_process);
  g_vs_child_process = -1;
  g_vs_child_pid = -1;
  g_vs_child_pid_shared.store(-1);
}

}  // namespace

void vs_child_set_process(int handle) {
  std::lock_guard<std::mutex> lock(g_vs_child_lock);
  if (g_vs_child_process >= 0) {
    // An old child that has ended would otherwise stay a zombie.
    platform::reap_process(g_vs_child_process, false, nullptr);
    platform::close_process_handle(g_vs_child_process);
  }
  g_vs_child_process = handle;
}

void vs_child_set_pid(int pid) {
  std::lock_guard<std::mutex> lock(g_vs_child_lock);
  g_vs_child_pid = pid;
  g_vs_child_pid_shared.exchange(pid);
}

// Only kills: the handle stays recorded, so vs_child_ended or vs_child_end can still reap the
// process. After clear_child_locked the shared id is -1 and nothing is killed through a closed
// handle.
void vs_kill_child() {
  std::lock_guard<std::mutex> lock(g_vs_child_lock);
  if (g_vs_child_pid_shared.load() > 0) platform::kill_process(g_vs_child_process);
}

// Having no child counts as ended, with exit code -1. The real code is delivered once, as the
// reaping call also clears the record.
bool vs_child_ended(int* exit_code) {
  std::lock_guard<std::mutex> lock(g_vs_child_lock);
  if (g_vs_child_process < 0) {
    if (exit_code) *exit_code = -1;
    return true;
  }
  if (!platform::reap_process(g_vs_child_process, false, exit_code)) return false;
  clear_child_locked();
  return true;
}

void vs_child_end() {
  std::lock_guard<std::mutex> lock(g_vs_child_lock);
  if (g_vs_child_process < 0) return;
  // A child that has ended already is only reaped.
  if (!platform::reap_process(g_vs_child_process, false, nullptr)) {
    // After the kill, the child is polled every 5 ms for at most 2 s, with g_vs_child_lock held
    // throughout. The record is cleared even if the child has not been reaped by then.
    platform::kill_process(g_vs_child_process);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildEndWaitMs);
    while (!platform::reap_process(g_vs_child_process, false, nullptr) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  clear_child_locked();
}

void vs_notice(const char* text) {
  std::fprintf(stderr, "vs-cpu: notice: %s\n", text);
  std::fflush(stderr);
  show_notice(g_vs_exchange ? "Exchange" : "VS Mode", text);
}

// A failed read and an empty file both give an empty vector; start_network relies on this to
// notice a lost snapshot.
std::vector<uint8_t> read_whole_file(const std::string& path) {
  // What a session hands over (a state, the save, the settings) is never
  // larger than the largest state, which holds the save and more.
  std::vector<uint8_t> bytes;
  if (!platform::read_regular_file(path, {"versus session file", kSnapshotLargestImage}, &bytes, nullptr)) return {};
  return bytes;
}

bool write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
  return replace_file_atomically(path, data, size, nullptr);
}

namespace {

// The masks fold mirrored addresses back into the array: with 256 KB of EWRAM, 0x02040010 reads
// offset 0x10. Any address whose top byte is not 0x02 is read from IWRAM, so pass only addresses
// of these two regions.
uint8_t ram8(const gba::GbaBus& bus, uint32_t address) {
  if ((address >> 24) == 0x02) return bus.ewram[address & (gba::GbaBus::kEwramSize - 1)];
  return bus.iwram[address & (gba::GbaBus::kIwramSize - 1)];
}

// Little-endian: bytes 78 56 34 12 give 0x12345678. Each byte is masked by itself, so an unaligned
// address works too.
uint32_t ram32(const gba::GbaBus& bus, uint32_t address) {
  return static_cast<uint32_t>(ram8(bus, address)) | static_cast<uint32_t>(ram8(bus, address + 1)) << 8 |
         static_cast<uint32_t>(ram8(bus, address + 2)) << 16 | static_cast<uint32_t>(ram8(bus, address + 3)) << 24;
}

// Offsets from the start of the I/O registers at 0x04000000.
constexpr uint32_t kSiocnt = 0x128;
constexpr uint32_t kKeyinput = 0x130;
constexpr uint32_t kRcnt = 0x134;

}  // namespace

// Fills a local copy first, so on false `out` is left untouched.
bool vs_read_game_values(VsGameValues* out) {
  const gba::GbaBus* bus = current_bus();
  if (!bus || !out) return false;
  VsGameValues v;
  v.screen = ram32(*bus, rel::kVsScreenWord);
  v.menu_cursor = ram8(*bus, rel::kVsMenuCursor);
  v.link_mode = ram8(*bus, rel::kVsLinkModeByte);
  v.world = ram32(*bus, rel::kVsWorldWord);
  v.byte_ef0 = ram8(*bus, rel::kVsByteEf0);
  v.byte_2830 = ram8(*bus, rel::kVsByte2830);
  v.byte_2836 = ram8(*bus, rel::kVsByte2836);
  v.link_state = ram8(*bus, rel::kVsLinkStateByte);
  v.siocnt = bus->io.reg16(kSiocnt);
  v.keyinput = bus->io.reg16(kKeyinput);
  v.rcnt = bus->io.reg16(kRcnt);
  *out = v;
  return true;
}

bool vs_connecting_screen(const VsGameValues& values) { return values.screen == rel::kVsConnectingScreen; }

}  // namespace zan
