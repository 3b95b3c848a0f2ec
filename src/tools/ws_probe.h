// Developer aids for field views drawn metatile by metatile (2 x 2 tiles)
// by one guest routine into three RAM tile maps that become BG1 to BG3 of a
// 32 x 32-tile ring. The probe records which world metatile each ring cell
// was drawn for and reports whether a widened view shows the right tiles;
// the sidecar fills the cells just outside the view by calling the game's
// drawer itself (into scratch VRAM, the machine saved and restored around
// it) and serves them to the graphics unit as the margins' map entries.
// Both arm only through QUILLON_WS_PROBE_* / QUILLON_WS_SC_* variables that
// give guest addresses; without them nothing happens. Everything runs on the
// thread that runs the guest.
#pragma once
#include <cstdint>

namespace gba {
class GbaBus;
}

// One slot per cell of the 32 x 32 ring (row x 32 + column, the guest's
// tile-map halfword index).
struct WsOwnerSlot {
  int16_t world_x = 0;
  int16_t world_y = 0;
  uint8_t valid = 0;
};
struct WsOwnerGrid {
  WsOwnerSlot slots[1024];
  void clear();
};

// The sidecar's world tiles: cell (y & 31, x & 63) of world tile (x, y).
struct WsTileCell {
  uint16_t entry[3] = {};  // BG1, BG2, BG3 map entries
  uint8_t valid = 0;
  int32_t key = -1;  // (world y as u16) << 16 | (world x as u16)
};
struct WsTileCache {
  static constexpr int kRows = 32;
  static constexpr int kColumns = 64;
  WsTileCell cells[kRows * kColumns];
  void clear();
  static int32_t key_of(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x));
  }
  WsTileCell& at(int32_t x, int32_t y) { return cells[(y & 31) * kColumns + (x & 63)]; }
  const WsTileCell& at(int32_t x, int32_t y) const { return cells[(y & 31) * kColumns + (x & 63)]; }
};

// A little-endian word straight from the console's EWRAM, IWRAM or first
// 96 KiB of VRAM; each halfword whose two bytes do not lie in one of them
// reads 0. The halfword read follows the same rule.
uint32_t ws_guest_word(const gba::GbaBus& bus, uint32_t address);
uint16_t ws_guest_half(const gba::GbaBus& bus, uint32_t address);
// True when the `count` bytes from `address` lie in IWRAM.
bool ws_in_iwram(uint32_t address, uint32_t count);

extern "C" {
void ws_probe_arm(void);
bool ws_probe_armed(void);
void ws_probe_on_entry(uint32_t pc);
bool ws_probe_write_report(const char* path, int extra);

void ws_sidecar_arm(void);
bool ws_sidecar_armed(void);
bool ws_sidecar_active(void);
void ws_sidecar_on_entry(uint32_t pc);
void ws_sidecar_sync(void);
void ws_sidecar_apply(void);
int32_t ws_sidecar_margin_entry(uint32_t layer, int32_t x, int32_t y, uint16_t* entry);
bool ws_sidecar_write_report(const char* path, int extra);
}

// What the tests look at, and a way back to the unarmed state between them
// (a run never disarms).
struct WsSidecarCounters {
  uint64_t draws, syncs, active_calls, provider_calls, provider_hits;
  int cache_filled;
};
const WsOwnerGrid& ws_probe_grid();
uint64_t ws_probe_draws();
const WsOwnerGrid& ws_sidecar_grid();
const WsTileCache& ws_sidecar_cache();
WsSidecarCounters ws_sidecar_counters();
void ws_probe_reset_for_test();
void ws_sidecar_reset_for_test();
