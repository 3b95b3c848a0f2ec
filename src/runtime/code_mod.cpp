/*
 * Makes at most one registered dispatch table current and decides, for a guest PC, whether a patch
 * changed it and whether that table has code for it. Switching in turns the list of changed keys
 * into a sorted set and a page bitmap, then installs code_mod_force_interp as the force-interp
 * hook. The hook asks code_mod_is_changed, which tests the bitmap first and searches the set just
 * for marked pages, then looks in the current table. A changed PC without an entry there is
 * interpreted; for other PCs the hook returns 0.
 */
#include "runtime/code_mod.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
const DispatchTable* g_runtime_code_mod = nullptr;
const uint64_t* g_runtime_code_mod_pages = nullptr;
uint64_t g_runtime_code_mod_dispatches = 0;
uint64_t g_runtime_code_mod_interpreted = 0;
uint64_t g_runtime_code_mod_stale_traps = 0;
}

namespace {

const DispatchTable* s_registry[kCodeModMaxTables] = {};
uint32_t s_registry_count = 0;

std::vector<uint32_t> s_changed;   // sorted keys, no duplicates
std::vector<uint64_t> s_pages;     // the page bitmap's storage
std::vector<uint32_t> s_reported;  // sorted keys already reported as interpreted
bool s_exit_line_registered = false;

constexpr uint32_t kRomBase = 0x08000000;
constexpr uint32_t kRomWindow = 0x1FFFFFF;

void print_exit_line() {
  if (!g_runtime_code_mod) return;
  std::printf("code_mod=%s dispatches=%llu stale_traps=%llu interpreted=%llu\n", g_runtime_code_mod->name,
              static_cast<unsigned long long>(g_runtime_code_mod_dispatches),
              static_cast<unsigned long long>(g_runtime_code_mod_stale_traps),
              static_cast<unsigned long long>(g_runtime_code_mod_interpreted));
  std::fflush(stdout);
}

}  // namespace

extern "C" {

void code_mod_register(const DispatchTable* mod) {
  // A null table, or a ninth one, is dropped without a message.
  if (!mod || s_registry_count >= kCodeModMaxTables) return;
  s_registry[s_registry_count++] = mod;
}

const DispatchTable* const* code_mod_list(uint32_t* count_out) {
  if (count_out) *count_out = s_registry_count;
  return s_registry;
}

int code_mod_switch_in(const DispatchTable* mod, const uint32_t* changed_keys, uint32_t count) {
  runtime_dispatch_cache_clear();
  // Just this unit's own hook is removed. A hook set by the game stays and makes the test below
  // refuse the mod; by then the previous mod is already out.
  if (g_runtime_force_interp_hook == code_mod_force_interp) runtime_set_force_interp_hook(nullptr);
  g_runtime_code_mod = nullptr;
  g_runtime_code_mod_pages = nullptr;
  s_changed.clear();
  s_pages.clear();
  if (!mod) return 1;
  if (g_runtime_force_interp_hook) {
    std::fprintf(stderr, "[quillon:code-mod] %s: this game has its own force-interp hook; not switched in\n",
                 mod->name);
    return 0;
  }
  if (!s_exit_line_registered) {
    s_exit_line_registered = true;
    std::atexit(print_exit_line);
  }
  if (changed_keys) s_changed.assign(changed_keys, changed_keys + count);
  std::sort(s_changed.begin(), s_changed.end());
  s_changed.erase(std::unique(s_changed.begin(), s_changed.end()), s_changed.end());
  s_pages.assign(kCodeModPageWords, 0);
  for (uint32_t key : s_changed) {
    const uint32_t offset = (key & ~1u) - kRomBase;
    // One bit covers 256 bytes, so key 0x08012345 has offset 0x12344 and sets bit 35 of word 4. A
    // key below the ROM base wraps to a huge offset and gets no bit.
    if (offset < kRomWindow) s_pages[offset >> 14] |= 1ull << ((offset >> 8) % 64);
  }
  g_runtime_code_mod = mod;
  // Points into s_pages, so the vector must not be resized while this is set; a switch nulls the
  // pointer before it clears the vector.
  g_runtime_code_mod_pages = s_pages.data();
  runtime_set_force_interp_hook(code_mod_force_interp);
  return 1;
}

int code_mod_is_changed(uint32_t pc, int thumb) {
  if (!g_runtime_code_mod || !g_runtime_code_mod_pages) return 0;
  const uint32_t offset = (pc & ~1u) - kRomBase;
  if (offset >= kRomWindow) return 0;
  if (!(g_runtime_code_mod_pages[offset >> 14] & (1ull << ((offset >> 8) % 64)))) return 0;
  const uint32_t key = (pc & ~1u) | (thumb != 0);
  return std::binary_search(s_changed.begin(), s_changed.end(), key);
}

int code_mod_force_interp(uint32_t pc, int thumb) {
  if (!code_mod_is_changed(pc, thumb)) return 0;
  const DispatchTable* mod = g_runtime_code_mod;
  pc &= ~1u;
  if (dispatch_find(mod->entries, mod->count, pc, thumb)) return 0;  // the mod compiled it
  ++g_runtime_code_mod_interpreted;
  const uint32_t key = pc | (thumb != 0);
  auto at = std::lower_bound(s_reported.begin(), s_reported.end(), key);
  // The counter rises on each call, but the message appears once per key. Inserting at the lower
  // bound keeps the list sorted for the next search.
  if (at == s_reported.end() || *at != key) {
    s_reported.insert(at, key);
    std::fprintf(stderr,
                 "[quillon:code-mod] %s: 0x%08X (%s) is changed by the patch and not compiled by the mod: "
                 "interpreted\n",
                 mod->name, pc, thumb ? "thumb" : "arm");
  }
  return 1;
}

}  // extern "C"
