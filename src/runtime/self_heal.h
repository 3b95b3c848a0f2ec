// Self-heal: guest code that the generated tables miss is compiled again at
// run time into overlay libraries and installed in a healed table that
// dispatch consults before it falls back to the interpreter bridge.
//
// ROM and BIOS misses are compiled by a background worker and installed at
// the next frame start (self_heal_drain_results); code in RAM (with
// QUILLON_RAM_OVERLAY_HEAL) and every miss with QUILLON_SYNC_OVERLAY_HEAL is
// compiled at once on the guest thread. Overlays already in the cache are
// loaded at start. The tables belong to the guest thread: no locks on the
// dispatch path.
#pragma once
#include <atomic>
#include <cstdint>

struct BiosImage;

// ((pc & ~1) << 1) | thumb.
using HealKey = uint64_t;
inline HealKey heal_key(uint32_t pc, int thumb) {
  return (static_cast<uint64_t>(pc & ~1u) << 1) | (thumb ? 1u : 0u);
}

// Background compiles finished and not yet installed; the runner asks at
// every step, so the test is one atomic load.
extern const std::atomic<uint32_t>* const g_self_heal_results_waiting;
inline bool self_heal_results_waiting() { return g_self_heal_results_waiting->load(std::memory_order_acquire) != 0; }

extern "C" {
// Once per process, after the images and the BIOS mode are settled and
// before the console runs. default_cache: a folder name under the user's
// cache folder, or an absolute folder; QUILLON_HEAL_CACHE overrides it.
void self_heal_init(const char* default_cache, const char* rom_sha1, const BiosImage* bios);
// At every dispatch miss: true when native code for (pc, thumb) is installed
// now; false means run the interpreter bridge (queued, in flight, failed, off).
bool self_heal_request(uint32_t pc, uint8_t thumb);
// Runs the healed function for (pc, thumb) and returns 1; 0 with no effect
// while self-heal is off or nothing usable is installed.
int self_heal_try_call(uint32_t pc, int thumb);
// Healed code for (pc, thumb) is installed and self_heal_try_call would run
// it now (self-heal on; for code in RAM, its bytes unchanged since the
// build). Cheap while nothing is installed.
bool self_heal_has_current(uint32_t pc, uint8_t thumb);
// Healed code is installed for (pc, thumb), active or not; *calls (may be
// null) = how often it ran.
bool self_heal_lookup(uint32_t pc, uint8_t thumb, uint64_t* calls);
// Installed entries, native calls, compiles in flight, failed PCs; each may be null.
void self_heal_counts(uint64_t* installed, uint64_t* native_calls, uint64_t* inflight, uint64_t* failed);
// Run-time recompilation was switched on in this process (stays so after shutdown).
bool self_heal_recompile_enabled(void);
// Installs finished background compiles; at the start of every emulated frame.
void self_heal_drain_results(void);
// Finishes the queued compiles, installs them and switches calls off.
void self_heal_shutdown(void);
// Nanoseconds the guest waited for compiles: nothing waits, so always 0.
uint64_t self_heal_stall_counter(void);
uint64_t self_heal_stall_ns(void);
}
