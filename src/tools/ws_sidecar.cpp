// The widescreen sidecar: its own cache of world tiles, filled by calling
// the game's metatile drawer into scratch VRAM, served as the margins' map
// entries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/clock_link.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "runtime/memory.h"
#include "tools/ws_probe.h"

namespace {

// The drawer's three tile maps go to these while the sidecar calls it; the
// first 128 bytes of each (the four cells of metatile 0) are saved and put
// back around the calls.
constexpr uint32_t kScratch[3] = {0x0600C000, 0x0600C800, 0x0600D000};
// Two map rows of 32 two-byte entries. The last of the four cells, entry 33, ends at byte 68, so
// two rows hold them all.
constexpr uint32_t kScratchBytes = 128;
// The return address the drawer's call ends at: outside any real code.
constexpr uint32_t kReturn = 0xF0000001;

// The single state behind the entry hook, the margin lookup and the report. `grid` remembers which
// world tile the game last drew into each of the 1024 map slots, and `cache` keeps tile entries by
// world position.
struct Sidecar {
  uint32_t drawer = 0;
  uint32_t pointers = 0;  // three u32: the BG1, BG2, BG3 tile-map buffers
  uint32_t map_header = 0;
  uint32_t main = 0;
  uint32_t overworld = 0;
  uint32_t coordinates = 0;
  bool active = false;
  bool log_draws = false;
  // Tiles taken off twice the map coordinate to get the camera's corner tile: coordinate 20 gives
  // 40 - 14 = 26.
  int32_t center_x = 14, center_y = 9;
  // Tiles added to a layer's scroll column and row before near_ring moves the sum close to the
  // camera.
  int32_t ring_x = 12, ring_y = 14;  // C2X, C2Y
  bool armed = false;
  // Set while ws_sidecar_apply runs the drawer, so that the entry hook ignores those calls.
  bool in_call = false;
  // While this is false the margin lookup answers 0.
  bool camera_valid = false;
  int32_t camera_x = 0, camera_y = 0;
  // Borrowed from the bus by ws_sidecar_apply and read afresh at each margin lookup, so the bus
  // must outlive its use.
  const uint8_t* io = nullptr;
  uint64_t draws = 0, syncs = 0, active_calls = 0, provider_calls = 0, provider_hits = 0;
  int cache_filled = 0;
  WsOwnerGrid grid;
  WsTileCache cache;
};

Sidecar& sidecar() {
  static Sidecar s;
  return s;
}

uint16_t io16(const uint8_t* io, uint32_t offset) { return static_cast<uint16_t>(io[offset] | io[offset + 1] << 8); }

// A value of 0 counts as unset, so none of these settings can be forced to 0.
int32_t setting_or(const char* name, int32_t fallback) {
  const uint32_t v = env_u32(name, 0);
  return v == 0 ? fallback : static_cast<int32_t>(v);
}

// The key records which world tile a cell was drawn for. Only the drawer calls in ws_sidecar_apply
// set it; the copy in ws_sidecar_sync leaves the old key in place. `cache_filled` rises when an
// empty cell is filled, not when a valid one is overwritten.
void fill_cell(Sidecar& s, int32_t x, int32_t y, const uint16_t entries[3], bool keyed) {
  WsTileCell& cell = s.cache.at(x, y);
  if (!cell.valid) ++s.cache_filled;
  cell.valid = 1;
  std::memcpy(cell.entry, entries, sizeof cell.entry);
  if (keyed) cell.key = WsTileCache::key_of(x, y);
}

// Moves `value` by whole multiples of 32 into [center - 16, center + 16].
int32_t near_ring(int32_t value, int32_t center) {
  // The + 31 rounds the number of steps up, so one pass is enough. Value 5 with center 40 is below
  // 24: (24 - 5 + 31) / 32 = 1 step, giving 37. The value modulo 32, its ring cell, never changes.
  if (value < center - 16) value += ((center - 16 - value + 31) / 32) * 32;
  if (value > center + 16) value -= ((value - center - 16 + 31) / 32) * 32;
  return value;
}

// Rounds toward minus infinity for positive b, where C++ division rounds toward zero: -3 / 8 gives
// -1 here instead of 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

const char* const kSizeNames[4] = {"256x256", "512x256", "256x512", "512x512"};

}  // namespace

extern "C" {

// Does nothing once armed. A failed check returns before either hook is installed and leaves
// `armed` false, so a later call reads the settings again.
void ws_sidecar_arm(void) {
  Sidecar& s = sidecar();
  if (s.armed || env_u32("QUILLON_WS_SIDECAR", 0) == 0) return;
  // Bit 0, the Thumb mark, is cleared so that the address compares equal to the pc the entry hook
  // gets; ws_sidecar_apply sets it again for the dispatch.
  s.drawer = env_u32("QUILLON_WS_SC_DRAWMETATILE", 0) & ~1u;
  s.pointers = env_u32("QUILLON_WS_SC_TILEMAP_PTRS", 0);
  s.map_header = env_u32("QUILLON_WS_SC_MAPHEADER", 0);
  s.main = env_u32("QUILLON_WS_SC_MAIN", 0);
  s.overworld = env_u32("QUILLON_WS_SC_FIELD_CALLBACK", 0) & ~1u;
  s.coordinates = env_u32("QUILLON_WS_SC_CURCOORDS", 0);
  s.active = env_switch("QUILLON_WS_SC_ACTIVE", EnvSwitch::OnUnlessLeadingZero);
  s.log_draws = env_switch("QUILLON_WS_SC_LOGDM", EnvSwitch::OnUnlessLeadingZero);
  s.center_x = setting_or("QUILLON_WS_SC_CENTERX", 14);
  s.center_y = setting_or("QUILLON_WS_SC_CENTERY", 9);
  s.ring_x = setting_or("QUILLON_WS_SC_C2X", 12);
  s.ring_y = setting_or("QUILLON_WS_SC_C2Y", 14);
  if (s.drawer == 0 || s.pointers == 0) {
    std::fprintf(stderr, "[ws-sidecar] NOT armed: need QUILLON_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
    return;
  }
  // The scratch pointers are written only into IWRAM; anywhere else the
  // drawer would draw into the game's real buffers with nothing to undo it.
  if (!ws_in_iwram(s.pointers, 12)) {
    std::fprintf(stderr,
                 "[ws-sidecar] NOT armed: QUILLON_WS_SC_TILEMAP_PTRS must name three words inside IWRAM "
                 "(0x03000000..0x03007FF4)\n");
    return;
  }
  s.grid.clear();
  s.cache.clear();
  s.cache_filled = 0;
  if (g_runtime_fn_entry_hook != nullptr && g_runtime_fn_entry_hook != ws_sidecar_on_entry)
    std::fprintf(stderr, "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n");
  g_runtime_fn_entry_hook = ws_sidecar_on_entry;
  // It replaces any observer before it and reacts to the drawer alone.
  runtime_fn_entry_filter_install(ws_sidecar_on_entry, nullptr, &s.drawer, 1);
  s.armed = true;
  // From here on the PPU can ask for margin tiles, but it gets none until ws_sidecar_apply has
  // found a camera and drawn some.
  g_ppu_margin_pixel_entry = ws_sidecar_margin_entry;
  std::fprintf(stderr, "[ws-sidecar] armed: MetatileDrawer=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", s.drawer,
               s.pointers, WsTileCache::kColumns, WsTileCache::kRows);
}

bool ws_sidecar_armed(void) { return sidecar().armed; }
bool ws_sidecar_active(void) { return sidecar().active; }

// Records where the game itself draws. R1 is the entry offset in the 32 by 32 tile map, R2 and R3
// the metatile's world position. The sidecar's own calls all draw at offset 0 and would wrongly
// claim slots 0, 1, 32 and 33, hence the `in_call` test.
void ws_sidecar_on_entry(uint32_t pc) {
  Sidecar& s = sidecar();
  if (pc != s.drawer || s.in_call) return;
  const uint32_t offset = g_cpu.R[1] & 1023;
  const int32_t x = static_cast<int32_t>(g_cpu.R[2]), y = static_cast<int32_t>(g_cpu.R[3]);
  if (s.log_draws) {
    std::fprintf(stderr, "[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", offset, g_cpu.R[1] & 31,
                 offset >> 5, x, y, 2 * x, 2 * y);
    std::fflush(stderr);
  }
  ++s.draws;
  const uint32_t steps[4] = {0, 1, 32, 33};
  // A metatile is two tiles wide and high. Offset 37 with metatile (5,7) marks slots 37, 38, 69
  // and 70 as world tiles (10,14), (11,14), (10,15) and (11,15). The mask wraps offsets past the
  // end of the map.
  for (int i = 0; i < 4; ++i) {
    WsOwnerSlot& slot = s.grid.slots[(offset + steps[i]) & 1023];
    slot.world_x = static_cast<int16_t>(2 * x + (i & 1));
    slot.world_y = static_cast<int16_t>(2 * y + (i >> 1));
    slot.valid = 1;
  }
}

// Copies the game's own map buffers into the cache, using the owner grid to turn each slot into a
// world position. Slots the game has not drawn since arming are skipped, and a null first buffer
// pointer ends the call before anything is read.
void ws_sidecar_sync(void) {
  Sidecar& s = sidecar();
  gba::GbaBus* bus = current_bus();
  if (!s.armed || bus == nullptr) return;
  uint32_t buffer[3];
  for (int i = 0; i < 3; ++i) buffer[i] = ws_guest_word(*bus, s.pointers + 4 * i);
  if (buffer[0] == 0) return;
  for (uint32_t slot = 0; slot < 1024; ++slot) {
    const WsOwnerSlot& owner = s.grid.slots[slot];
    if (!owner.valid) continue;
    uint16_t entries[3];
    for (int i = 0; i < 3; ++i) entries[i] = ws_guest_half(*bus, buffer[i] + 2 * slot);
    fill_cell(s, owner.world_x, owner.world_y, entries, false);
  }
  ++s.syncs;
}

// Draws the metatiles just outside the view by running the game's drawer on scratch maps, then
// puts the guest state back. It must run while the guest is between instructions of its own, since
// it borrows the CPU registers and the three buffer pointers.
void ws_sidecar_apply(void) {
  Sidecar& s = sidecar();
  gba::GbaBus* bus = current_bus();
  if (!s.armed || s.map_header == 0 || bus == nullptr) return;
  // Outside the overworld callback there is no map to extend, so the pillarbox goes on and nothing
  // is drawn. With either address unset this test is skipped.
  if (s.main != 0 && s.overworld != 0 && (ws_guest_word(*bus, s.main + 4) & ~1u) != s.overworld) {
    g_ppu_pillarbox = 1;
    return;
  }
  g_ppu_pillarbox = 0;
  const uint32_t layout = ws_guest_word(*bus, s.map_header);
  if (s.coordinates == 0 || layout == 0) {
    s.camera_valid = false;
    return;
  }
  // Coordinates are signed and count metatiles, so doubling gives tiles.
  s.camera_x = 2 * static_cast<int16_t>(ws_guest_half(*bus, s.coordinates)) - s.center_x;
  s.camera_y = 2 * static_cast<int16_t>(ws_guest_half(*bus, s.coordinates + 2)) - s.center_y;
  s.io = bus->io.regs;
  s.camera_valid = true;

  // Everything the drawer's calls may change, saved.
  const GbaCpuState cpu = g_cpu;
  uint32_t buffer[3];
  uint8_t saved_vram[3][kScratchBytes];
  for (int i = 0; i < 3; ++i) {
    // The drawer finds its target maps through these three words, so pointing them at scratch
    // redirects it. The subtraction turns a guest address into an index of the IWRAM array, which
    // holds only because arming checked the range.
    buffer[i] = ws_guest_word(*bus, s.pointers + 4 * i);
    std::memcpy(saved_vram[i], bus->vram + (kScratch[i] - 0x06000000), kScratchBytes);
    std::memcpy(bus->iwram + (s.pointers + 4 * i - 0x03000000), &kScratch[i], 4);
  }
  // The drawer's run must not advance the game's time, so the cycle state is kept here and
  // restored after the loop.
  const int frozen = g_runtime_cycles_frozen;
  const uint64_t frozen_cycles = g_runtime_frozen_cycles;
  runtime_set_cycles_frozen(1);
  s.in_call = true;

  // Rows my - 1 to my + 11 and nine columns, four left of the view and five right of it: at most
  // 117 calls. With mx = 13 the columns are 9 to 12 and 28 to 32.
  const int32_t mx = s.camera_x >> 1, my = s.camera_y >> 1;
  for (int32_t j = my - 1; j <= my + 11; ++j) {
    for (int32_t k = mx - 4; k <= mx + 19; ++k) {
      if (k == mx) k = mx + 15;  // the columns the view shows are the game's own
      const WsTileCell& corner = s.cache.at(2 * k, 2 * j);
      // The four tiles of a metatile are keyed together, so testing the corner is enough. A
      // metatile with its key in place is not drawn again, which keeps a standing camera cheap.
      if (corner.valid && corner.key == WsTileCache::key_of(2 * k, 2 * j)) continue;
      // Same argument layout as the entry hook reads, with the layout pointer in R0. Offset 0 puts
      // the result in the scratch bytes that were saved.
      g_cpu.R[0] = layout;
      g_cpu.R[1] = 0;
      g_cpu.R[2] = static_cast<uint32_t>(k);
      g_cpu.R[3] = static_cast<uint32_t>(j);
      g_cpu.R[14] = kReturn;
      g_cpu.R[15] = s.drawer;
      // Bit 5 of the CPSR selects Thumb state, matching the low bit set for the dispatch.
      g_cpu.cpsr |= 0x20u;
      runtime_call_push_return(kReturn);
      runtime_dispatch(s.drawer | 1u);
      runtime_call_cancel_return(kReturn);
      const uint32_t steps[4] = {0, 1, 32, 33};
      for (int i = 0; i < 4; ++i) {
        uint16_t entries[3];
        for (int layer = 0; layer < 3; ++layer)
          std::memcpy(&entries[layer], bus->vram + (kScratch[layer] - 0x06000000) + 2 * steps[i], 2);
        fill_cell(s, 2 * k + (i & 1), 2 * j + (i >> 1), entries, true);
      }
      ++s.active_calls;
    }
  }

  s.in_call = false;
  runtime_set_cycles_frozen(frozen);
  // Restored after the freeze switch, so any change the switch makes to the count is overwritten.
  g_runtime_frozen_cycles = frozen_cycles;
  for (int i = 0; i < 3; ++i) {
    std::memcpy(bus->iwram + (s.pointers + 4 * i - 0x03000000), &buffer[i], 4);
    std::memcpy(bus->vram + (kScratch[i] - 0x06000000), saved_vram[i], kScratchBytes);
  }
  g_cpu = cpu;
}

// Returns 1 with the map entry for a margin pixel, or 0 when the sidecar has none. x and y are
// screen pixels, and x may be negative in the left margin.
int32_t ws_sidecar_margin_entry(uint32_t layer, int32_t x, int32_t y, uint16_t* entry) {
  Sidecar& s = sidecar();
  ++s.provider_calls;
  if (!s.armed || layer < 1 || layer > 3 || entry == nullptr || s.io == nullptr || !s.camera_valid) return 0;
  // Each layer has a pair of two-byte scroll registers, hence the step of 4. Eight bits cover the
  // 256 pixels of a 32-tile ring.
  const int32_t sx = io16(s.io, gba::kBg0hofs + 4 * layer) & 0xFF;
  const int32_t sy = io16(s.io, gba::kBg0vofs + 4 * layer) & 0xFF;
  // The scroll gives only a position within the ring; the camera tells which repetition is meant.
  // Scroll 112 is column 14, plus 12 is 26; with the camera at 58 that becomes 58. Pixel x = -5
  // then adds (107 >> 3) - 14 = -1, so wx is 57.
  const int32_t ox = near_ring((sx >> 3) + s.ring_x, s.camera_x);
  const int32_t oy = near_ring((sy >> 3) + s.ring_y, s.camera_y);
  const int32_t wx = ox + ((x + sx) >> 3) - (sx >> 3);
  const int32_t wy = oy + ((y + sy) >> 3) - (sy >> 3);
  const WsTileCell& cell = s.cache.at(wx, wy);
  // A cell can be valid for another world tile, so the key must match before its entry is shown.
  if (!cell.valid || cell.key != WsTileCache::key_of(wx, wy)) return 0;
  *entry = cell.entry[layer - 1];
  ++s.provider_hits;
  return 1;
}

// Returns false when nothing could be written. A report cut short because no slot is owned still
// returns true. When active, it first fills the margins for the current camera.
bool ws_sidecar_write_report(const char* path, int extra) {
  Sidecar& s = sidecar();
  if (!s.armed || path == nullptr || path[0] == '\0') return false;
  if (s.active) ws_sidecar_apply();
  gba::GbaBus* bus = current_bus();
  if (bus == nullptr) return false;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  const gba::Io& io = bus->io;
  const int h1 = io.reg16(gba::kBg1hofs), v1 = io.reg16(gba::kBg1vofs);

  int filled = 0;
  for (const WsTileCell& c : s.cache.cells) filled += c.valid;
  std::fprintf(f, "# widescreen sidecar verify report\n");
  std::fprintf(f, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
               static_cast<unsigned long long>(s.draws), static_cast<unsigned long long>(s.syncs),
               static_cast<unsigned long long>(s.active_calls), filled, WsTileCache::kRows * WsTileCache::kColumns,
               extra);
  std::fprintf(f, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n",
               static_cast<unsigned long long>(s.provider_calls), static_cast<unsigned long long>(s.provider_hits),
               static_cast<int>(g_ppu_pillarbox));
  const int dispcnt = io.reg16(gba::kDispcnt);
  std::fprintf(f, "DISPCNT=0x%04X mode=%d\n", dispcnt, dispcnt & 7);
  for (int n = 0; n < 4; ++n) {
    const int cnt = io.reg16(gba::kBg0cnt + 2 * n);
    // Character bases count 16 KiB blocks and screen bases 2 KiB blocks, which gives the shifts
    // below.
    const int c = (cnt >> 2) & 3, b = (cnt >> 8) & 31, size = cnt >> 14;
    std::fprintf(f, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", n, cnt, cnt & 3, c,
                 c << 14, b, b << 11, size, kSizeNames[size]);
  }

  // The world tile at the view's top-left corner, from the owned slot
  // nearest to the ring cell the BG1 scroll puts there.
  bool found = false;
  int best = 0, origin_x = 0, origin_y = 0, owned = 0;
  for (int r = 0; r < 32 && !(found && best == 0); ++r) {
    for (int c = 0; c < 32; ++c) {
      const WsOwnerSlot& slot = s.grid.slots[r * 32 + c];
      if (!slot.valid) continue;
      // Signed distance around the 32-cell ring, from -16 to 15. With the scroll at row 30 and r =
      // 1: (30 + 16 - 1) & 31 = 13, minus 16 is -3, so the origin lies three rows above that
      // slot's tile.
      const int dy = (((v1 >> 3) + 16 - r) & 31) - 16;
      const int dx = (((h1 >> 3) + 16 - c) & 31) - 16;
      const int distance = std::abs(dx) + std::abs(dy);
      if (!found || distance < best) {
        found = true;
        best = distance;
        origin_x = slot.world_x + dx;
        origin_y = slot.world_y + dy;
        if (distance == 0) break;
      }
    }
  }
  if (!found) {
    std::fprintf(f, "central slot not owned yet (no field draw seen)\n");
    std::fclose(f);
    return true;
  }
  for (const WsOwnerSlot& slot : s.grid.slots) owned += slot.valid;
  std::fprintf(f, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", h1, v1, origin_x, origin_y);
  // A second estimate of the origin, from the slot 15 columns and 10 rows into the view. It should
  // agree with the scan as long as the ring holds one continuous piece of the world.
  const int rc = ((h1 >> 3) + 15) & 31, rr = ((v1 >> 3) + 10) & 31;
  const WsOwnerSlot& centre = s.grid.slots[rr * 32 + rc];
  std::fprintf(f, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", owned, 1024, rc, rr,
               centre.valid ? "YES" : "NO", centre.world_x, centre.world_y);
  if (centre.valid) {
    const int cx = centre.world_x - 15, cy = centre.world_y - 10;
    std::fprintf(f, "world_origin(center-sample)=(%d,%d)%s\n", cx, cy,
                 cx == origin_x && cy == origin_y ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
  } else {
    std::fprintf(f, "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
  }

  std::fprintf(f, "# expanded-span resolution at screen_y=%d (o = output tile col; central 0..29, margins outside)\n",
               80);
  std::fprintf(f, "# o  world_tile(x,y)  cached  entry\n");
  // Rounded up to whole tiles: 20 extra pixels give 3 tiles a side, so o runs from -3 to 32 and
  // the span is 36.
  const int extra_tiles = (extra + 7) / 8;
  const int row = origin_y + 10;
  int resolved = 0;
  bool consecutive = true;
  int previous_x = 0;
  for (int o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
    // Left margin positions are negative. With h1 = 4, plain division would give 0 for both o = -1
    // and o = 0; floor_div gives -1 and 0.
    const int wx = origin_x + floor_div(8 * o + h1, 8) - (h1 >> 3);
    const WsTileCell& cell = s.cache.at(wx, row);
    if (cell.valid) ++resolved;
    if (o > -extra_tiles && wx != previous_x + 1) consecutive = false;
    previous_x = wx;
    std::fprintf(f, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, row, cell.valid ? "YES" : "no",
                 cell.valid ? cell.entry[0] : 0u, o >= 0 && o <= 29 ? "" : "  <margin>");
  }
  const int span = 30 + 2 * extra_tiles;
  std::fprintf(f, "\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", span, resolved,
               consecutive ? "YES" : "NO");
  std::fprintf(f,
               "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam "
               "eliminated).\n");
  std::fclose(f);
  std::fprintf(stderr, "[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, filled, resolved, span);
  return true;
}

}  // extern "C"

const WsOwnerGrid& ws_sidecar_grid() { return sidecar().grid; }
const WsTileCache& ws_sidecar_cache() { return sidecar().cache; }

// The initializers go by position, so their order must follow the fields of WsSidecarCounters.
WsSidecarCounters ws_sidecar_counters() {
  const Sidecar& s = sidecar();
  return {s.draws, s.syncs, s.active_calls, s.provider_calls, s.provider_hits, s.cache_filled};
}

// Hook pointers are cleared only if they still point here, so another probe's hook survives the
// reset.
void ws_sidecar_reset_for_test() {
  Sidecar& s = sidecar();
  if (g_runtime_fn_entry_hook == ws_sidecar_on_entry) g_runtime_fn_entry_hook = nullptr;
  if (g_ppu_margin_pixel_entry == ws_sidecar_margin_entry) g_ppu_margin_pixel_entry = nullptr;
  s.grid.clear();
  s.cache.clear();
  s = Sidecar{};
}
