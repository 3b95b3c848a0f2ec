// Map hooks of the actions module: the map-load counter, one map kept at
// its daytime palette, no random battles, and the debug-map hooks (idle
// unless a debug map is chosen).
#include <atomic>
#include <cstdio>

#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/actions/actions_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/view_sizes.h"

namespace zan {
namespace actions_detail {
namespace {

std::atomic<uint32_t> g_map_loads{0};
// The day-palette hook restarted the routine with the first palette: that
// run passes untouched.
bool g_palette_rerun = false;

uint32_t map_number() { return bus_read_u16(0x02000000u + rel::kMapNumberEwram); }

}  // namespace

void reset_map_hooks() {
  g_map_loads.store(0);
  g_palette_rerun = false;
}

}  // namespace actions_detail

using namespace actions_detail;

int map_loads_hook(uint32_t, int, GbaCpuState* cpu) {
  const uint32_t call = return_site(cpu) - 4;
  bool counted = false;
  for (uint32_t site : rel::kMapLoadCalls) counted |= site == call;
  const uint32_t count = counted ? g_map_loads.fetch_add(1, std::memory_order_relaxed) + 1
                                 : g_map_loads.load(std::memory_order_relaxed);
  if (switches().map_load_log) {
    std::fprintf(stderr, "actions: map %s %u, map %u, from %08X\n", counted ? "load" : "reload (not counted)", count,
                 map_number(), call);
    std::fflush(stderr);
  }
  return 0;
}

int day_palette_hook(uint32_t, int, GbaCpuState* cpu) {
  if (g_palette_rerun) {
    g_palette_rerun = false;
    return 0;
  }
  if (map_number() != rel::kDayPaletteMap || settings_current_preset() == 1) return 0;
  const uint32_t table = bus_read_u32(rel::kMapPaletteTablePointer);
  if (table < 0x02000000u) return 0;
  const uint32_t first = bus_read_u32(table + 32) + rel::kMapPaletteBase;
  const uint32_t second = bus_read_u32(table + 36) + rel::kMapPaletteBase;
  const uint32_t third = bus_read_u32(table + 40) + rel::kMapPaletteBase;
  if (cpu->R[0] != second && cpu->R[0] != third) return 0;
  g_palette_rerun = true;
  cpu->R[0] = first;
  cpu->R[15] = rel::kDayPaletteRoutine;
  return 1;
}

int no_random_battles_hook(uint32_t, int, GbaCpuState* cpu) {
  if (!feature_flag(FeatureFlag::debug_no_encounters) || bus_read_u8(cpu->R[0]) != 2) return 0;
  const int8_t step = static_cast<int8_t>(bus_read_u8(cpu->R[1] + 2));
  bus_write_u16(cpu->R[0] + 2, (bus_read_u16(cpu->R[0] + 2) + static_cast<uint32_t>(step)) & 0xFFFFu);
  return return_to_caller(cpu);
}

// The debug map hooks act only on a chosen debug map, which this build never
// has (settings_debug_map answers 0): they let the game run.
int debug_battle_map_hook(uint32_t, int, GbaCpuState*) { return 0; }
int debug_scene_map_hook(uint32_t, int, GbaCpuState*) { return 0; }
int debug_scene_walk_hook(uint32_t, int, GbaCpuState*) { return 0; }

uint32_t map_load_count() { return g_map_loads.load(std::memory_order_relaxed); }

}  // namespace zan
