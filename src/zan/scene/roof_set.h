// The frame's roofs as the shading and shadow code asks them: a plain view of
// pointers and counts over arrays its builder owns (the scene build's, or a
// worker's private copies). Nothing is written through it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zan/settings/tile_edit.h"

namespace zan {

// A roof's world rectangle (x in [xmin, xmax), z in [zmin, zmax)) and the
// cells it covers.
struct RoofRect {
  float xmin, xmax, zmin, zmax;
  int32_t cell_x0, cell_x1, cell_z0, cell_z1;
};

struct BoxRect;

// The surface height of `roof` at a point inside its rectangle `rect`.
float roof_surface(const TileEditRoof& roof, const RoofRect& rect, float x, float z);

struct RoofSet {
  const TileEditRoof* roofs = nullptr;
  size_t roof_count = 0;
  const RoofRect* roof_rects = nullptr;  // one per roof
  // Cell index over the 96 x 96 grid: cell k's roofs are
  // roof_ids[roof_starts[k] .. roof_starts[k + 1]), ascending; null: none.
  const uint32_t* roof_starts = nullptr;
  const uint16_t* roof_ids = nullptr;
  const BoxRect* boxes = nullptr;
  size_t box_count = 0;
  const uint32_t* box_starts = nullptr;
  const uint16_t* box_ids = nullptr;

  // Whether a roof with the given open flag covers world point (x, z); the
  // first such roof in list order writes its surface height there (world
  // units) to *height. Without one *height is left alone.
  bool box_height_at(float x, float z, float* height, uint8_t open) const;
};

}  // namespace zan
