// Water cells of the battle map, the battle entry at a world position, and
// the capture's saved pixels put back into the frame picture. Every read of
// the game's data stays inside the capture's copies: a pointer that leads
// outside them gives no mark or no match.
#include <cstring>

#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/tile_edit.h"

namespace zan {

namespace {

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramEnd = 0x02040000;
constexpr uint32_t kRomBase = 0x08000000;
constexpr int kEntries = 26;
constexpr uint32_t kEntrySize = 208;
constexpr uint32_t kUnitRecordBytes = 104;

uint32_t read32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

// The game's 32 x 32 map sits in the middle of the 96 x 96 grid, so map cell (0, 0) lands at 32 *
// 96 + 32 = 3104. The terrain table is applied first and the tile edit tags second, so a tag wins
// over the game's own data.
bool map_cell_flags(int map, uint8_t cells[9216]) {
  std::memset(cells, 0, 9216);
  bool result = false;
  const FrameCapture& c = g_frame_capture;
  const std::vector<uint8_t>& ewram = c.blocks[0];
  const bool tables = c.rom && ewram.size() >= rel::kFocusMapCellsEwram + 32 * 32 * 4 &&
                      ewram.size() >= rel::kTerrainTablePointerEwram + 4;
  if (tables) {
    const uint32_t pointer = read32(&ewram[rel::kTerrainTablePointerEwram]);
    if (pointer >= kRomBase) {
      for (int z = 0; z < 32; ++z) {
        for (int x = 0; x < 32; ++x) {
          const uint8_t tile = ewram[rel::kFocusMapCellsEwram + 4 * static_cast<uint32_t>(z * 32 + x)];
          // Two bytes a tile: tile 5 reads offsets 10 and 11 of the table. The sum is 64-bit, so a
          // large pointer cannot wrap back into the ROM range before the size test.
          const uint64_t a = static_cast<uint64_t>(pointer - kRomBase) + 2u * tile;
          if (a + 2 > c.rom_size) continue;
          const uint32_t v = static_cast<uint32_t>(c.rom[a] | c.rom[a + 1] << 8);
          const uint64_t kind = static_cast<uint64_t>(rel::kTerrainKindRom) + 32u * v;
          if (kind >= c.rom_size || c.rom[kind] != 2) continue;
          cells[(z + 32) * 96 + (x + 32)] = 1;
          result = true;
        }
      }
    }
  }
  static thread_local uint8_t tags[9216] = {};
  if (tile_edit_water_tags(map, tags)) {
    for (int i = 0; i < 9216; ++i) {
      // Tag 1 adds water and tags 2 and 3 take it away; any other tag keeps the terrain table's
      // answer.
      if (tags[i] == 1) {
        cells[i] = 1;
        result = true;
      } else if (tags[i] == 2 || tags[i] == 3) {
        cells[i] = 0;
      }
    }
  }
  // `result` says only that some cell was set on the way. Tags 2 and 3 may have cleared them all
  // since, so the grid is scanned again.
  if (result) {
    for (int i = 0; i < 9216; ++i)
      if (cells[i]) return true;
    return false;
  }
  return false;
}

uint32_t find_unit_record(const uint8_t* ewram, uint32_t first, int x, int z, uint32_t skip, bool need_in_use) {
  // The table's address comes from game RAM: it must lie wholly in EWRAM.
  if (!ewram || first < kEwramBase || static_cast<uint64_t>(first) + kEntries * kEntrySize > kEwramEnd) return 0;
  for (int k = 0; k < kEntries; ++k) {
    const uint32_t entry = first + static_cast<uint32_t>(k) * kEntrySize;
    // `skip` is an entry's guest address, not its number; 0 skips nothing.
    if (entry == skip) continue;
    const uint8_t* e = ewram + (entry - kEwramBase);
    if (need_in_use && e[11] == 0) continue;
    const int16_t ex = static_cast<int16_t>(e[16] | e[17] << 8);
    const int16_t ez = static_cast<int16_t>(e[20] | e[21] << 8);
    // Both sides are compared as signed 16-bit values, so x = 65535 matches a stored -1.
    if (ex != static_cast<int16_t>(x) || ez != static_cast<int16_t>(z)) continue;
    const uint32_t unit = read32(e);
    // The entry's first word must point at 104 bytes wholly inside EWRAM, at 0x0203FF98 at the
    // latest. An entry at the right place that fails this is passed over and the search goes on.
    if (unit >= kEwramBase && static_cast<uint64_t>(unit) + kUnitRecordBytes <= kEwramEnd) return entry;
  }
  return 0;
}

void restore_saved_pixels(uint8_t* rgb, int w, int h) {
  const FrameCapture& c = g_frame_capture;
  // Saved positions are plain pixel indices, so with another frame width they would land on the
  // wrong pixels.
  if (!rgb || c.glow_bake.empty() || w != c.frame_size[0] || h != c.frame_size[1]) return;
  const uint64_t len = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  for (const uint64_t entry : c.glow_bake) {
    // The low 32 bits hold the pixel index and the next three bytes its colour in `rgb` order. In
    // a picture 240 wide, index 245 is x 5, y 1, written at bytes 735 to 737.
    const uint32_t index = static_cast<uint32_t>(entry);
    if (index >= len) continue;
    uint8_t* p = rgb + 3ull * index;
    p[0] = static_cast<uint8_t>(entry >> 32);
    p[1] = static_cast<uint8_t>(entry >> 40);
    p[2] = static_cast<uint8_t>(entry >> 48);
  }
}

}  // namespace zan
