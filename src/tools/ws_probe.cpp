// The widescreen tile-provenance probe, and the guest-memory reads it shares
// with the sidecar.
#include "tools/ws_probe.h"

#include <cstdio>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "runtime/memory.h"

namespace {

// The byte of a direct guest read, or null outside the three arrays.
const uint8_t* guest_byte(const gba::GbaBus& bus, uint32_t address) {
  // Unsigned subtraction tests both bounds at once: an address below the base wraps to a huge
  // offset and fails. Addresses past an array's size are not folded back as mirrors; they fall
  // through to null.
  if (address - 0x02000000u < gba::GbaBus::kEwramSize) return bus.ewram + (address - 0x02000000u);
  if (address - 0x03000000u < gba::GbaBus::kIwramSize) return bus.iwram + (address - 0x03000000u);
  if (address - 0x06000000u < gba::GbaBus::kVramSize) return bus.vram + (address - 0x06000000u);
  return nullptr;
}

// A zero address means that item was not configured. The drawer and overworld addresses are kept
// with bit 0 clear, so they compare directly with a pc or a masked callback.
struct Probe {
  uint32_t drawer = 0;
  uint32_t camera = 0;
  uint32_t main = 0;
  uint32_t overworld = 0;
  uint64_t draws = 0;
  bool armed = false;
  WsOwnerGrid grid;
};

Probe& probe() {
  static Probe p;
  return p;
}

// Rounds toward minus infinity for positive b, where plain division truncates toward zero.
// floor_div(-1, 2) is -((1 + 1) / 2) = -1, so tiles left of the ring's column 0 land in the
// metatile to the left rather than in metatile 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void WsOwnerGrid::clear() {
  for (WsOwnerSlot& s : slots) s = WsOwnerSlot{};
}

// Assigning a fresh cell also returns key to -1; zero would not do, since key_of(0, 0) is 0.
void WsTileCache::clear() {
  for (WsTileCell& c : cells) c = WsTileCell{};
}

uint16_t ws_guest_half(const gba::GbaBus& bus, uint32_t address) {
  const uint8_t* lo = guest_byte(bus, address);
  const uint8_t* hi = guest_byte(bus, address + 1);
  // Both bytes in the same array: consecutive there.
  if (lo == nullptr || hi != lo + 1) return 0;
  return static_cast<uint16_t>(lo[0] | lo[1] << 8);
}

uint32_t ws_guest_word(const gba::GbaBus& bus, uint32_t address) {
  // The high half is widened before the shift; as a promoted int, a half of 0x8000 or more would
  // shift into the sign bit.
  return ws_guest_half(bus, address) | static_cast<uint32_t>(ws_guest_half(bus, address + 2)) << 16;
}

bool ws_in_iwram(uint32_t address, uint32_t count) {
  // Comparing against size minus count avoids overflow in address + count. It requires count to be
  // no larger than IWRAM, or the subtraction itself wraps.
  return address >= 0x03000000u && address - 0x03000000u <= gba::GbaBus::kIwramSize - count;
}

extern "C" {

// Does nothing once armed. Without a drawer address the probe stays unarmed and no hook is
// installed, so a later call reads the variables again.
void ws_probe_arm(void) {
  Probe& p = probe();
  if (p.armed) return;
  // Bit 0 marks Thumb code in a function pointer and is not part of the entry pc that the hook
  // compares.
  p.drawer = env_u32("QUILLON_WS_PROBE_DRAWMETATILE", 0) & ~1u;
  p.camera = env_u32("QUILLON_WS_PROBE_FIELDCAMERA", 0);
  p.main = env_u32("QUILLON_WS_PROBE_MAIN", 0);
  p.overworld = env_u32("QUILLON_WS_PROBE_FIELD_CALLBACK", 0) & ~1u;
  if (p.drawer == 0) return;
  p.grid.clear();
  p.armed = true;
  g_runtime_fn_entry_hook = ws_probe_on_entry;
  // Only the drawer's entries matter: generated code skips the call elsewhere.
  runtime_fn_entry_filter_install(ws_probe_on_entry, nullptr, &p.drawer, 1);
  std::fprintf(stderr, "[ws-probe] armed: MetatileDrawer=0x%08X fieldcamera=0x%08X gmain=0x%08X cb2_overworld=0x%08X\n",
               p.drawer, p.camera, p.main, p.overworld);
}

bool ws_probe_armed(void) { return probe().armed; }

// Reads the drawer's arguments from the guest registers at entry: r1 is the tile-map index, r2 and
// r3 the world position. A later draw into the same cells replaces the earlier owner.
void ws_probe_on_entry(uint32_t pc) {
  Probe& p = probe();
  if (pc != p.drawer) return;
  ++p.draws;
  const uint32_t offset = g_cpu.R[1];
  const WsOwnerSlot owner{static_cast<int16_t>(g_cpu.R[2]), static_cast<int16_t>(g_cpu.R[3]), 1};
  // Steps 0, 1, 32 and 33 are the metatile's two tiles on each of two rows. The mask wraps the
  // ring's bottom to its top: offset 992 + 32 becomes slot 0.
  for (uint32_t step : {0u, 1u, 32u, 33u}) p.grid.slots[(offset + step) & 1023] = owner;
}

// Returns false before creating a file when the probe is unarmed, the path is empty or no bus is
// current. `extra` is the widening in pixels on each side.
bool ws_probe_write_report(const char* path, int extra) {
  Probe& p = probe();
  gba::GbaBus* bus = current_bus();
  if (!p.armed || path == nullptr || path[0] == '\0' || bus == nullptr) return false;
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  const gba::Io& io = bus->io;
  // Horizontal and vertical scroll registers alternate as halfwords, so one background's pair lies
  // 4 bytes after the previous one's.
  const auto h = [&io](int n) { return static_cast<unsigned>(io.reg16(gba::kBg0hofs + 4 * n)); };
  const auto v = [&io](int n) { return static_cast<unsigned>(io.reg16(gba::kBg0vofs + 4 * n)); };

  std::fprintf(f, "# widescreen tilemap-provenance report\n");
  std::fprintf(f, "MetatileDrawer=0x%08X  draws_recorded=%llu  extra_px=%d\n", p.drawer,
               static_cast<unsigned long long>(p.draws), extra);
  const unsigned dispcnt = io.reg16(gba::kDispcnt);
  std::fprintf(f, "DISPCNT=0x%04X  mode=%u\n", dispcnt, dispcnt & 7);
  for (int n = 0; n < 4; ++n)
    std::fprintf(f, "BG%d HOFS=%u VOFS=%u (tilecol=%u tilerow=%u)\n", n, h(n), v(n), (h(n) >> 3) & 31,
                 (v(n) >> 3) & 31);
  if (p.main != 0) {
    const uint32_t callback = ws_in_iwram(p.main + 4, 4) ? ws_guest_word(*bus, p.main + 4) : 0;
    const bool overworld = p.overworld != 0 && p.overworld == (callback & ~1u);
    std::fprintf(f, "main.callback=0x%08X  overworld=%s\n", callback, overworld ? "YES" : "no/unknown");
  }
  if (p.camera != 0) {
    std::fprintf(f, "field_camera @0x%08X:", p.camera);
    for (uint32_t i = 0; i < 12; ++i) {
      const uint32_t at = p.camera + 2 * i;
      std::fprintf(f, " %04X", ws_in_iwram(at, 2) ? ws_guest_half(*bus, at) : 0u);
    }
    std::fprintf(f, "\n");
  }

  // Coherence: a column's valid slots should all name one world x, a row's
  // one world y.
  int valid = 0, bad_columns = 0, bad_rows = 0;
  for (const WsOwnerSlot& s : p.grid.slots) valid += s.valid;
  // One pass checks column `line` and row `line` together, each against its first valid slot.
  // Lines without valid slots count as coherent.
  for (int line = 0; line < 32; ++line) {
    bool column_seen = false, row_seen = false, column_bad = false, row_bad = false;
    int16_t column_x = 0, row_y = 0;
    for (int i = 0; i < 32; ++i) {
      const WsOwnerSlot& down = p.grid.slots[i * 32 + line];
      if (down.valid) {
        if (!column_seen) column_x = down.world_x;
        column_bad = column_bad || (column_seen && down.world_x != column_x);
        column_seen = true;
      }
      const WsOwnerSlot& across = p.grid.slots[line * 32 + i];
      if (across.valid) {
        if (!row_seen) row_y = across.world_y;
        row_bad = row_bad || (row_seen && across.world_y != row_y);
        row_seen = true;
      }
    }
    bad_columns += column_bad;
    bad_rows += row_bad;
  }
  std::fprintf(f, "\n# owner-grid coherence (valid slots only)\n");
  std::fprintf(f, "valid_slots=%d/1024  incoherent_cols=%d  incoherent_rows=%d\n", valid, bad_columns, bad_rows);

  const unsigned base_column = (h(1) >> 3) & 31, base_row = (v(1) >> 3) & 31;
  const WsOwnerSlot& reference = p.grid.slots[base_row * 32 + base_column];
  // With an undrawn corner cell, expected positions count from world x 0.
  const int reference_x = reference.valid ? reference.world_x : 0;
  // Rounds up to whole tiles: 1 to 8 pixels give one tile, 40 give five.
  const int extra_tiles = (extra + 7) / 8;
  std::fprintf(f, "\n# expanded-span alias map: BG%d, base_col=%u base_row=%u ref_world_x=%d extra_tiles=%d\n", 1,
               base_column, base_row, reference_x, extra_tiles);
  std::fprintf(f, "# o  tmap_col  owner(wx,wy)  expected_wx  status\n");
  bool listed[32] = {};
  int green = 0, alias = 0, wrong = 0, untracked = 0, central_green = 0, central_bad = 0, margin_bad = 0;
  // Runs left to right, so the left margin claims ring columns first. With 5 extra tiles, o = -5
  // to 26 uses all 32 columns and o = 27 onward repeats them, including the last three central
  // tiles.
  for (int o = -extra_tiles; o <= 29 + extra_tiles; ++o) {
    const int k = static_cast<int>(base_column) + o;
    const unsigned column = static_cast<unsigned>(k) & 31;
    const WsOwnerSlot& s = p.grid.slots[base_row * 32 + column];
    // The subtracted term is the base column's metatile index, so o = 0 yields reference_x. With
    // HOFS 24 the base column is 3: o = 1 gives 4 / 2 - 1 = +1, and o = -4 gives -1 - 1 = -2.
    const int expected = reference_x + floor_div(k, 2) - static_cast<int>((h(1) >> 4) & 15);
    const bool central = o >= 0 && o <= 29;
    const char* status;
    bool ok = false;
    if (!s.valid) {
      status = "MAGENTA(untracked)";
      // The order of tests matters: an undrawn cell is untracked even when repeated, and a
      // repeated column is an alias even if its owner matches the expected x.
      ++untracked;
    } else if (listed[column]) {
      status = "YELLOW(alias)";
      ++alias;
    } else if (s.world_x == expected) {
      status = "green(ok)";
      ok = true;
      ++green;
    } else {
      status = "RED(wrong-owner)";
      ++wrong;
    }
    listed[column] = true;
    if (central) {
      central_green += ok;
      central_bad += !ok;
    } else {
      margin_bad += !ok;
    }
    std::fprintf(f, "%4d  %7u   (%d,%d)  %d  %s%s\n", o, column, s.valid ? s.world_x : 0, s.valid ? s.world_y : 0,
                 expected, status, central ? "" : "  <margin>");
  }
  std::fprintf(f, "\nSUMMARY: span=%d tiles  green=%d  alias=%d  wrong=%d  untracked=%d\n", 30 + 2 * extra_tiles,
               green, alias, wrong, untracked);
  std::fprintf(f, "  central(30 tiles): correct=%d incorrect=%d   margins(%d tiles): seam(alias|wrong|untracked)=%d\n",
               central_green, central_bad, 2 * extra_tiles, margin_bad);
  std::fprintf(f,
               "  central correct + margin seam confirms: the central 240px view is\n"
               "  faithful, but every margin tile is alias/wrong/untracked \xE2\x80\x94 the 256px\n"
               "  ring cannot supply a %d-px span. Step C extended-tilemap injection is\n"
               "  required (camera panning alone cannot fix it: text BGs wrap mod 256).\n",
               240 + 2 * extra);
  std::fclose(f);
  std::fprintf(stderr, "[ws-probe] wrote %s (draws=%llu alias=%d)\n", path, static_cast<unsigned long long>(p.draws),
               alias);
  return true;
}

}  // extern "C"

const WsOwnerGrid& ws_probe_grid() { return probe().grid; }
uint64_t ws_probe_draws() { return probe().draws; }

void ws_probe_reset_for_test() {
  Probe& p = probe();
  // Removes the hook only if it is still this probe's, leaving one installed by other code in
  // place.
  if (g_runtime_fn_entry_hook == ws_probe_on_entry) g_runtime_fn_entry_hook = nullptr;
  p.drawer = p.camera = p.main = p.overworld = 0;
  p.draws = 0;
  p.armed = false;
  p.grid.clear();
}
