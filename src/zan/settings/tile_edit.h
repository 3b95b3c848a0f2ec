// The per-map scene tables' debug editor: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// A map's own sun as the editor stores it.
struct TileEditSun {
  float elevation;  // degrees
  float x, z;       // direction
};

// Sets (replacing) the map's stored sun and logs it.
void tile_edit_set_sun(int map, const TileEditSun* sun);
// Removes the map's stored sun; true (and logged) when there was one.
bool tile_edit_clear_sun(int map);

// The map's water tags (0 auto, 1 water, 2 dry, 3 ice) on the 96 x 96
// cell grid, with the built-in water rectangles; true when any is tagged.
bool tile_edit_water_tags(int map, uint8_t out[9216]);

// Whether the editor's tables mark the map indoor.
bool tile_edit_indoor(int map);

// An empty start-up step.
void tile_edit_install();
// The editor's scripted input, once a frame.
void tile_edit_frame(uint32_t frame);

}  // namespace zan
