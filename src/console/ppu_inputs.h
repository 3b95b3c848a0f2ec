// Optional inputs of the 240-pixel renderer: a region record that moves OBJs
// and BG pixels, a small overlay image and a full-screen bitmap override.
// Process-wide pointers, null unless a caller installs them; while null the
// renderer draws exactly what the console would.
#pragma once
#include <cstdint>

namespace gba {

#pragma pack(push, 1)
struct RegionRecord {
  uint32_t version;  // must be 9
  int16_t src_cx, src_cy;
  int16_t dst_x, dst_y;
  uint16_t half_w, half_h;
  uint32_t flags;
  uint16_t range0_start, range0_count;
  uint16_t range1_start, range1_count;
  uint16_t scale;     // 0, or 128..256 (needs flags bit 2)
  uint16_t reserved0;
  uint64_t obj_mask_lo;  // OBJs 0-63
  uint64_t obj_mask_hi;  // OBJs 64-127
  uint8_t bg_mask;
  uint8_t tile_rect_on;
  uint8_t reserved1;
  uint16_t tile_x, tile_y, tile_w, tile_h;    // 64 x 64 tile space
  uint16_t screen_x, screen_y, screen_w, screen_h;
};
#pragma pack(pop)

struct OverlayImage {
  int32_t kind;  // 1
  const uint16_t* colour;
  const uint8_t* coverage;  // 0..16 per pixel
  int16_t x, y;
  uint16_t width, height, stride;
  uint16_t reserved0;
  uint32_t reserved1;
};

// Result of `region_map_obj`.
struct RegionObjPlacement {
  bool hidden = false;
  int32_t x = 0, y = 0;          // where the OBJ's box is drawn
  int32_t draw_w = 0, draw_h = 0;  // drawn size (differs from the box when scaled)
};

bool region_record_valid(const RegionRecord* record);
// Placement of one OBJ under a valid record: box at (x, y) of box_w x box_h.
RegionObjPlacement region_map_obj(const RegionRecord& record, int32_t x, int32_t y, int32_t box_w,
                                  int32_t box_h, uint32_t tile, bool regular, uint32_t obj);

void ppu_set_bitmap_override(const uint16_t* picture);  // 240 x 160 BGR555
const uint16_t* ppu_get_bitmap_override();
void ppu_set_region(const RegionRecord* record);
const RegionRecord* ppu_get_region();
void ppu_set_overlay(const OverlayImage* overlay);
const OverlayImage* ppu_get_overlay();
void ppu_clear_inputs();

}  // namespace gba

extern const uint16_t* g_ppu_bitmap_override;
extern const gba::RegionRecord* g_ppu_region;
extern const gba::OverlayImage* g_ppu_overlay;
