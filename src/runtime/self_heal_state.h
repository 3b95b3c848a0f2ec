// Self-heal's process-wide state, shared by its source files only.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/overlay_compile.h"
#include "runtime/self_heal.h"

namespace gba {
class GbaBus;
}

struct HealResult {
  HealKey key = 0;
  bool ok = false;
  HealedOverlay overlay;
};

struct HealedEntry {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  OverlayFunction fn = nullptr;
  OverlayModule module = nullptr;
  uint32_t crc = 0;
  uint32_t end = 0;
  uint64_t calls = 0;
};

// A RAM compile that failed, tied to the bytes it was tried on: tried again
// only once those bytes change.
struct RamFailure {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t crc = 0;
};

struct SelfHealState {
  std::unordered_map<HealKey, HealedEntry> table;
  std::unordered_set<HealKey> inflight;
  std::unordered_set<HealKey> failed;
  std::unordered_map<HealKey, RamFailure> ram_failed;
  std::deque<HealJob> jobs;
  std::mutex job_lock;
  std::condition_variable job_wake;
  std::atomic<bool> stop{false};
  std::thread worker;
  std::deque<HealResult> results;
  std::mutex result_lock;
  std::atomic<uint32_t> pending{0};
  uint64_t native_calls = 0;
  bool active = false;
  bool recompile_on = false;
  int backend = 0;
  std::string root;
  std::string cache_dir;
  std::vector<uint8_t> bios_image;
  int gcc_probe = -1;

  SelfHealState() {
    table.max_load_factor(1.0f);
    inflight.max_load_factor(1.0f);
    failed.max_load_factor(1.0f);
  }
};

SelfHealState& heal_state();

// Points job at the running ROM (0x08000000 up to its size) or the BIOS copy
// (pc <= 0x3FFF); false for anything else.
bool heal_fixed_image(uint32_t pc, HealJob& job);
// EWRAM 0x02000000-0x0203FFFF or IWRAM 0x03000000-0x03007FFF.
bool heal_ram_region(uint32_t pc, uint32_t* base, uint32_t* size);
// The console's bytes of a RAM region, or null without a console.
const uint8_t* heal_ram_bytes(gba::GbaBus* bus, uint32_t base);
// CRC-32 of the live RAM bytes [start, end), false when they are not all in
// one RAM region or no console runs.
bool heal_ram_crc(uint32_t start, uint32_t end, uint32_t* crc);

void install_healed_overlay(HealKey key, const HealedOverlay& overlay);
int warm_load_overlays(const std::string& folder, int backend, std::unordered_set<HealKey>& seen);
// Empties every table (tests only; loaded libraries stay loaded). Self-heal
// must be shut down first.
void self_heal_forget_all();
