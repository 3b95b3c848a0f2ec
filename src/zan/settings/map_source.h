// The map-cell source: serves battle-map cells beyond the game's 240-pixel
// screen. On a battle map the game keeps BG0 and BG1 as whole arrays in
// EWRAM (128 entries a row, layer 1's array right after layer 0's) and
// copies only the part around its camera into the VRAM map, a ring that
// wraps as the camera scrolls. Once a frame the source proves that the two
// arrays match what the game drew into the ring and at which turn of the
// ring (the wrap: 64 columns, 32 rows a turn); while that holds (armed) it
// answers for any pixel of layers 0 and 1 which map entry belongs there.
// A built-in extension table adds entries per map where the game's art has
// none and overrides that replace particular entries.
//
// Pixel positions x, y are relative to the top-left corner of the 240x160
// screen (negative in the left and top margins). Everything runs on the
// guest thread; queries of a disarmed source answer false, -1, null or 0
// and leave their out-parameters alone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zan {

// What the scene capture takes of the served cells; only the first `rows`
// rows are written.
struct MapSourceCells {
  int32_t rows;
  // 1 where either layer has content (game entry or extension entry).
  uint8_t known[256][128];
  // Layer 1 as the game holds it (the snapshot while it is served from it).
  uint16_t guest_bg1[256][128];
  // Layer 1 as served: overrides and extension cells applied.
  uint16_t served_bg1[256][128];
  // Layer 0's top-left pixel in the array, and that of the last verified
  // coarse scroll: column x 8 + fine x, row x 8 + fine y, twice.
  int32_t origin[4];
};

// Every frame: in the battle view with the console's EWRAM and VRAM and the
// frame's I/O block, otherwise with null pointers and false.
void map_source_frame(const uint8_t* ewram, const uint8_t* vram, const uint8_t* io, bool battle);
// Armed: the margins show real map content.
bool map_source_active();
// Armed on a layer-0 re-arm rather than a full verification.
bool map_source_rearmed();
// The fine horizontal scroll of layer 0 or 1 when armed, else -1.
int map_source_scroll_x(unsigned layer);
// Column and row of the array cell at the screen's top-left corner, and
// the fine scrolls; false unless armed and layer <= 1.
bool map_source_layer_origin(unsigned layer, int* col, int* row, int* x_fine, int* y_fine);
// The array cell under a pixel; true only inside the served array.
bool map_source_pixel_to_cell(unsigned layer, int x, int y, int* row, int* col);
// The served array inside the EWRAM view, or null.
const uint8_t* map_source_layer_array(unsigned layer, int* rows);
// The entry served under a pixel (game array, overrides, extension cells).
bool map_source_cell_at(unsigned layer, int x, int y, uint16_t* entry);
// The override of the cell under a pixel, where the entry that would be
// drawn there equals the entry the override replaces.
bool map_source_override_at(unsigned layer, int x, int y, uint16_t current, uint16_t* entry);
// The extension entry of the cell under a pixel where the game has none.
bool map_source_ext_at(unsigned layer, int x, int y, uint16_t* entry);
// The current map's overridden layers (bit n = BGn) when armed, else 0.
uint32_t map_source_ext_layers();
// Fills the record; true when at least one cell is known.
bool map_source_copy_cells(MapSourceCells* cells);
// Writes the layer-1 snapshot over the layer-1 array of an EWRAM copy
// while layer 1 is served from it.
void map_source_patch_snapshot(uint8_t* ewram, size_t size);

// The map entry of a text BG in a VRAM image for a BGxCNT value and a tile
// column and row, wrapped into the map; 0 past the end of VRAM.
uint16_t vram_map_entry(const uint8_t* vram, uint16_t bgcnt, int col, int row);

// Prints a change between serving and falling back (nothing when the state
// stays); the first serving line names the layer-0 array.
void map_source_log(bool serving, const char* reason, double ratio, int drawn);

// Back to the start state: the source, its log, statistics, switches and
// extension table. With `ext_text`, the next table load parses that text
// in place of the built-in one. Tests call it between cases.
void map_source_reset_for_tests(const char* ext_text = nullptr, size_t ext_size = 0);

}  // namespace zan
