// A dispatch miss asks for healed code: already installed, queued for the
// worker, or compiled at once (code in RAM, forced synchronous mode).
#include <cstdio>
#include <string>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/self_heal_state.h"

namespace {

bool flag_set(const char* name) {
  const char* v = env_text(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// A RAM overlay is good only for the bytes it was built from.
bool ram_entry_current(const HealedEntry& e) {
  uint32_t crc = 0;
  return heal_ram_crc(e.pc, e.end, &crc) && crc == e.crc;
}

// Bytes a failed RAM compile is tied to when the finder gave no end.
constexpr uint32_t kRamFailureWindow = 64;

}  // namespace

extern "C" bool self_heal_request(uint32_t pc, uint8_t thumb) {
  SelfHealState& s = heal_state();
  if (!s.active) return false;
  pc &= ~1u;
  const HealKey key = heal_key(pc, thumb);
  uint32_t ram_base = 0, ram_size = 0;
  const bool in_ram = heal_ram_region(pc, &ram_base, &ram_size);

  const auto healed = s.table.find(key);
  if (healed != s.table.end()) {
    if (!in_ram || ram_entry_current(healed->second)) return true;
    // The code in RAM changed under its overlay: build it again below.
  } else if (s.inflight.count(key) || s.failed.count(key)) {
    return false;
  }

  HealJob job;
  job.pc = pc;
  job.thumb = thumb ? 1 : 0;
  bool ram_job = false;
  if (!heal_fixed_image(pc, job)) {
    gba::GbaBus* bus = current_bus();
    if (!flag_set("QUILLON_RAM_OVERLAY_HEAL") || !bus || !in_ram) {
      s.failed.insert(key);
      return false;
    }
    const auto tried = s.ram_failed.find(key);
    if (tried != s.ram_failed.end()) {
      uint32_t crc = 0;
      if (heal_ram_crc(tried->second.start, tried->second.end, &crc) && crc == tried->second.crc) return false;
      s.ram_failed.erase(tried);
    }
    const uint8_t* bytes = heal_ram_bytes(bus, ram_base);
    job.ram_copy.assign(bytes, bytes + ram_size);
    job.image = nullptr;
    job.image_size = ram_size;
    job.base = ram_base;
    ram_job = true;
  }

  if (ram_job || flag_set("QUILLON_SYNC_OVERLAY_HEAL")) {
    HealedOverlay overlay;
    std::string error;
    if (compile_overlay(job, s.cache_dir, &g_overlay_callbacks, true, s.backend, &overlay, &error)) {
      install_healed_overlay(key, overlay);
      if (flag_set("QUILLON_SELFHEAL_VERBOSE"))
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
                     "immediately.\n",
                     ram_job ? "RAM " : "", pc, thumb ? "thumb" : "arm", heal_backend_name(s.backend).c_str(),
                     overlay.crc, pc, overlay.end);
      return true;
    }
    if (ram_job) {
      // Code in RAM is rewritten at run time: try again once these bytes change.
      RamFailure f;
      f.start = pc;
      if (overlay.end > pc) {
        f.end = overlay.end;
        f.crc = overlay.crc;
      } else {
        f.end = pc + kRamFailureWindow < ram_base + ram_size ? pc + kRamFailureWindow : ram_base + ram_size;
        heal_ram_crc(f.start, f.end, &f.crc);
      }
      s.ram_failed[key] = f;
    } else {
      s.failed.insert(key);
    }
    std::fprintf(stderr,
                 "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                 "session.\n",
                 pc, thumb ? "thumb" : "arm", error.c_str());
    return false;
  }

  s.inflight.insert(key);
  {
    std::lock_guard<std::mutex> lock(s.job_lock);
    s.jobs.push_back(std::move(job));
  }
  s.job_wake.notify_one();
  return false;
}
