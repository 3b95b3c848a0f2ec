// The per-map scene tables' debug editor: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// A map's own sun as the editor stores it.
struct TileEditSun {
  float elevation;  // degrees
  float x, z;       // direction
};

// The map's stored sun; false (and `out` untouched) when it has none.
bool tile_edit_sun(int map, TileEditSun* out);
// Sets (replacing) the map's stored sun and logs it.
void tile_edit_set_sun(int map, const TileEditSun* sun);
// Removes the map's stored sun; true (and logged) when there was one.
bool tile_edit_clear_sun(int map);

// Whether the editor's tables mark the map indoor.
bool tile_edit_indoor(int map);

// An empty start-up step.
void tile_edit_install();
// The editor's scripted input, once a frame.
void tile_edit_frame(uint32_t frame);

}  // namespace zan
