/*
 * Four measurements of a running guest, none keeping state for another. The region profile is
 * pushed: each accounting call charges the clock's advance to the program counter noted by the
 * call before, and a save writes the totals and clears them. The sampler polls the program counter
 * from its own thread, counting hits in a map that the exit handler reads after joining that
 * thread. The cycle probe and the scanline timer are passive, fed by their callers and switched by
 * settings read during static initialisation; both print to stderr.
 */
#include "runtime/profile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/state_fallback.h"
#include "runtime/symbols.h"

namespace {

// ---- Region profile ----

constexpr uint32_t kRomCounters = 4194304;  // halfwords of 0x08000000..0x087FFFFF
constexpr uint32_t kBiosCounters = 8192;    // halfwords of 0x0000..0x3FFF
constexpr uint32_t kIwramCounters = 16384;  // halfwords of 0x03000000..0x03007FFF

// The counter arrays are allocated on the first start and then kept for the life of the process.
// While on is true both pointers are non-null, which the accounting relies on. The last_pc and
// last_clock pair marks where the next charge begins.
struct RegionProfile {
  bool on = false;
  uint32_t* rom = nullptr;
  uint32_t* bios_iwram = nullptr;  // BIOS counters, then IWRAM counters
  uint64_t region[8] = {};
  uint64_t nest[4] = {};
  uint32_t last_pc = 0;
  uint64_t last_clock = 0;
};
RegionProfile s_region;

// ---- Sampling profiler ----

std::atomic<bool> s_sampling{false};
std::thread s_sampler;
std::unordered_map<uint32_t, uint64_t> s_samples;  // touched by the worker, then by the exit handler

// Relaxed loads give no ordering between fields, so the pc, cpsr and clock of one report may come
// from slightly different moments of the guest.
uint32_t relaxed_u32(uint32_t& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }
uint64_t relaxed_u64(uint64_t& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }

// Samples count host time, not guest cycles: one hit per wake-up, at most about 4000 a second with
// the 250 microsecond sleep. Live reports are printed from this same thread, so the map needs no
// lock while the worker runs.
void sampler_worker() {
  const int live_seconds = env_int("QUILLON_SAMPLE_LIVE_SECONDS", 0);
  auto next_report = std::chrono::steady_clock::now() + std::chrono::seconds(live_seconds > 0 ? live_seconds : 0);
  while (s_sampling.load(std::memory_order_acquire)) {
    ++s_samples[relaxed_u32(g_cpu.R[15])];
    if (live_seconds >= 1 && std::chrono::steady_clock::now() >= next_report) {
      sample_profiler_report("live");
      next_report = std::chrono::steady_clock::now() + std::chrono::seconds(live_seconds);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

void sampler_at_exit() {
  s_sampling.store(false, std::memory_order_release);
  // The join must precede the report, which walks the map the worker was filling. It also leaves
  // the thread object unjoinable, as destroying a joinable std::thread terminates the process.
  if (s_sampler.joinable()) s_sampler.join();
  sample_profiler_report("exit");
}

// ---- Cycle probe ----

int64_t env_s64(const char* name) {
  const char* v = env_text(name);
  return v ? std::strtoll(v, nullptr, 10) : 0;
}
const int64_t s_cycprobe_lo = env_s64("QUILLON_CYC_LO");

// ---- Phase timing ----

bool read_phase_prof() {
  const char* v = env_text("QUILLON_PHASE_PROF");
  return v && std::strcmp(v, "0") != 0;
}
// Must stay above s_phase_registered, because initialisers in one source file run in order and
// that one reads this flag.
const bool s_phase_on = read_phase_prof();
uint64_t s_phase_ns = 0;
uint64_t s_phase_calls = 0;

void phase_at_exit() {
  const double avg = s_phase_calls ? static_cast<double>(s_phase_ns) / static_cast<double>(s_phase_calls) : 0.0;
  std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
               static_cast<unsigned long long>(s_phase_ns), static_cast<unsigned long long>(s_phase_calls), avg);
  std::fflush(stderr);
}

// The short circuit registers the exit report only when timing is on.
const bool s_phase_registered = s_phase_on && std::atexit(phase_at_exit) == 0;

}  // namespace

extern "C" {
const char* g_cycprobe_source = "gen";
}
int64_t g_cycprobe_window_hi = env_s64("QUILLON_CYC_HI");

// ---- Region profile ----

bool region_profile_on() { return s_region.on; }

// Call only while region_profile_on() is true, as the counter arrays are used unchecked. The
// cycles since the last call belong to the instruction seen then, so last_pc is charged before it
// is replaced by the current one.
void region_profile_account() {
  RegionProfile& p = s_region;
  const uint64_t d = g_runtime_clock - p.last_clock;
  // Depths of 3 and more share the last slot.
  p.nest[std::min<uint32_t>(g_runtime_irq_depth, 3)] += d;
  const uint32_t pc = p.last_pc;
  const uint32_t cycles = static_cast<uint32_t>(d);
  if (pc < 0x08000000) {
    // Below 0x08000000 the top address byte is the slot, so 0x03001234 goes to slot 3. BIOS and
    // IWRAM code is also counted by halfword; the 0x3FFF mask folds IWRAM mirrors together, so
    // 0x03007F00 and 0x03FFFF00 both land on index 0x3F80.
    p.region[pc >> 24] += d;
    if (pc <= 0x3FFF) p.bios_iwram[pc / 2] += cycles;
    else if ((pc >> 24) == 0x03) p.bios_iwram[kBiosCounters + ((pc / 2) & 0x3FFF)] += cycles;
  } else {
    // Everything from 0x08000000 up counts as ROM here, but only the first 8 MB has halfword
    // counters.
    p.region[7] += d;
    if (pc <= 0x087FFFFF) p.rom[(pc - 0x08000000) / 2] += cycles;
  }
  p.last_clock = g_runtime_clock;
  p.last_pc = g_cpu.R[15];
}

extern "C" void region_profile_start(int on) {
  RegionProfile& p = s_region;
  if (on) {
    if (!p.rom) p.rom = static_cast<uint32_t*>(std::calloc(kRomCounters, sizeof(uint32_t)));
    if (!p.bios_iwram) p.bios_iwram = static_cast<uint32_t*>(std::calloc(kBiosCounters + kIwramCounters, sizeof(uint32_t)));
    // If either allocation fails the profile stays off, and a later start retries just the missing
    // array.
    p.on = p.rom != nullptr && p.bios_iwram != nullptr;
  } else {
    p.on = false;
  }
  // Restarting the mark keeps cycles that passed while the profile was off from being charged.
  // Totals gathered earlier are kept and added to.
  p.last_pc = g_cpu.R[15];
  p.last_clock = g_runtime_clock;
}

extern "C" void region_profile_save(const char* path) {
  RegionProfile& p = s_region;
  // Collection stops even when nothing can be written. An empty path or a failed open returns
  // before the clearing below, so the counts survive for another save.
  p.on = false;
  if (!path || !path[0] || !p.rom) return;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return;
  auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::fprintf(f, "# region cycles: bios %llu ewram %llu iwram %llu rom %llu other %llu\n", ull(p.region[0]),
               ull(p.region[2]), ull(p.region[3]), ull(p.region[7]),
               ull(p.region[1] + p.region[4] + p.region[5] + p.region[6]));
  std::fprintf(f, "# irq nest depth cycles: 0 %llu 1 %llu 2 %llu 3+ %llu\n", ull(p.nest[0]), ull(p.nest[1]),
               ull(p.nest[2]), ull(p.nest[3]));
  for (uint32_t i = 0; i < kRomCounters; ++i)
    if (p.rom[i]) std::fprintf(f, "%08X %u\n", 0x08000000u + 2 * i, p.rom[i]);
  if (p.bios_iwram) {
    for (uint32_t i = 0; i < kBiosCounters; ++i)
      if (p.bios_iwram[i]) std::fprintf(f, "%08X %u\n", 2 * i, p.bios_iwram[i]);
    for (uint32_t i = 0; i < kIwramCounters; ++i)
      if (p.bios_iwram[kBiosCounters + i]) std::fprintf(f, "%08X %u\n", 0x03000000u + 2 * i, p.bios_iwram[kBiosCounters + i]);
    std::memset(p.bios_iwram, 0, (kBiosCounters + kIwramCounters) * sizeof(uint32_t));
  }
  std::fclose(f);
  std::memset(p.rom, 0, kRomCounters * sizeof(uint32_t));
  std::memset(p.region, 0, sizeof p.region);
  std::memset(p.nest, 0, sizeof p.nest);
}

// ---- Sampling profiler ----

void sample_profiler_maybe_start() {
  static const bool wanted = env_switch("QUILLON_SAMPLE", EnvSwitch::OnWhenSet);
  static bool started = false;  // once per process, even after the exit handler cleared the flag
  if (!wanted || started) return;
  // The flag is set before the thread starts, or the worker could see false and leave at once.
  if (s_sampling.exchange(true)) return;
  started = true;
  s_sampler = std::thread(sampler_worker);
  std::atexit(sampler_at_exit);
}

void sample_profiler_report(const char* name) {
  std::vector<std::pair<uint32_t, uint64_t>> rows(s_samples.begin(), s_samples.end());
  uint64_t total = 0;
  for (const auto& r : rows) total += r.second;
  // Without samples nothing is printed, which also keeps the percentages from dividing by zero.
  if (total == 0) return;
  // Equal counts are ordered by address, since the map's own order is unspecified.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", name,
               static_cast<unsigned long long>(total), relaxed_u32(g_cpu.R[15]), relaxed_u32(g_cpu.cpsr),
               static_cast<unsigned long long>(relaxed_u64(g_runtime_clock)));
  uint64_t frame = 0;
  uint32_t vcount = 0;
  if (runtime_ppu_timing(&frame, &vcount))
    std::fprintf(stderr, " ppu_frame=%llu vcount=%u", static_cast<unsigned long long>(frame), vcount);
  std::fputc('\n', stderr);
  const size_t shown = std::min<size_t>(rows.size(), 30);
  for (size_t i = 0; i < shown; ++i) {
    char sym[160];
    // Up to 30 addresses are listed, each with its share of all samples: 300 of 1200 prints as
    // 25.00%.
    symbol_format_code(sym, sizeof sym, rows[i].first);
    std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", rows[i].first, sym,
                 100.0 * static_cast<double>(rows[i].second) / static_cast<double>(total),
                 static_cast<unsigned long long>(rows[i].second));
  }
  std::fflush(stderr);
}

// ---- Cycle probe ----

void cycprobe_note(const char* event, uint32_t added, uint64_t before, uint64_t after) {
  if (g_cycprobe_window_hi == 0) return;
  const int64_t clock = static_cast<int64_t>(before);
  // Both ends are inclusive and only the clock before the move is tested. With a window of 1000 to
  // 2000, a move from 2000 to 2004 is printed and one from 999 to 1003 is not.
  if (clock < s_cycprobe_lo || clock > g_cycprobe_window_hi) return;
  std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", event, g_cycprobe_source,
               added, static_cast<unsigned long long>(before), static_cast<unsigned long long>(after), g_cpu.R[15],
               g_cpu.cpsr);
}

// ---- Phase timing ----

bool phase_prof_on() { return s_phase_on; }

// The totals are plain variables without a lock, so calls must not overlap across threads. The
// average is worked out only at exit.
void phase_prof_add(uint64_t nanoseconds) {
  (void)s_phase_registered;
  s_phase_ns += nanoseconds;
  ++s_phase_calls;
}
