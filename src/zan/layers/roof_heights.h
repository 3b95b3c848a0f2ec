// The solid height of roofs and boxes at a world point, and the builders of
// the frame's roof rectangles, boxes and their cell indexes, which the
// shadow march asks thousands of times a frame.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "zan/scene/roof_set.h"
#include "zan/settings/tile_edit.h"

namespace zan {

// A box's world rectangle [x0, x1) x [z0, z1), its flat top and its gable
// peak (height units), and its own cell.
struct BoxRect {
  float x0, x1, z0, z1;
  float top, peak;
  uint8_t along_x;
  int32_t cell_x, cell_z;
};

// Whether box `b` covers (x, z); if so its height there goes to *height.
inline bool box_top_at(const BoxRect& b, float x, float z, float* height) {
  if (!(b.x0 <= x && x < b.x1 && b.z0 <= z && z < b.z1)) return false;
  float v = b.top;
  if (b.peak > b.top) {
    const bool across_z = b.along_x == 1;
    const float p = across_z ? z : x;
    const float lo = across_z ? b.z0 : b.x0, hi = across_z ? b.z1 : b.x1;
    const float half = (hi - lo) / 2.0f;
    v = b.peak - std::fabs(p - (lo + half)) * (b.peak - b.top) / half;
  }
  *height = v;
  return true;
}

RoofRect make_roof_rect(const TileEditRoof& roof);
BoxRect make_box_rect(const TileEditBox& box);

// A compressed index from the 96 x 96 cell grid to entry numbers: cell k's
// entries are ids[starts[k] .. starts[k + 1]). Built only for 1..65534
// entries (else `built` is false and the pointers stay null).
struct CellIndex {
  std::vector<uint32_t> starts;  // 9217
  std::vector<uint16_t> ids;
  std::vector<uint32_t> cursor;  // scratch
  bool built = false;
  const uint32_t* starts_or_null() const { return built ? starts.data() : nullptr; }
  const uint16_t* ids_or_null() const { return built ? ids.data() : nullptr; }
};
void build_roof_index(const RoofRect* rects, size_t count, CellIndex& index);
void build_box_index(const BoxRect* boxes, size_t count, CellIndex& index);

// ZAN_ROOF_NO_INDEX: on when set at all; then no index is built.
bool roof_no_index_switch();

// The height of the solid roofs and boxes at (x, z): the first closed roof
// over the point, raised by any strictly higher box. False when neither.
bool roof_height_at(const RoofSet& set, float x, float z, float* height);

}  // namespace zan
