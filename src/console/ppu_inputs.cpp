// Optional renderer inputs: the process-wide pointers, the region record
// check and the per-OBJ placement under a region record.
#include "console/ppu_inputs.h"

// Holds the pointers to the renderer's optional inputs, checks region records and works out where
// a record places an OBJ. The setters store the bare pointer without looking at it, so the caller
// keeps ownership and must keep the data alive while it is installed. A record is judged by
// region_record_valid, and region_map_obj relies on that having passed, since it checks no field
// itself.
const uint16_t* g_ppu_bitmap_override = nullptr;
const gba::RegionRecord* g_ppu_region = nullptr;
const gba::OverlayImage* g_ppu_overlay = nullptr;

namespace gba {

void ppu_set_bitmap_override(const uint16_t* picture) { g_ppu_bitmap_override = picture; }
const uint16_t* ppu_get_bitmap_override() { return g_ppu_bitmap_override; }
void ppu_set_region(const RegionRecord* record) { g_ppu_region = record; }
const RegionRecord* ppu_get_region() { return g_ppu_region; }
void ppu_set_overlay(const OverlayImage* overlay) { g_ppu_overlay = overlay; }
const OverlayImage* ppu_get_overlay() { return g_ppu_overlay; }

void ppu_clear_inputs() {
  g_ppu_bitmap_override = nullptr;
  g_ppu_region = nullptr;
  g_ppu_overlay = nullptr;
}

namespace {

bool tile_range_ok(uint32_t start, uint32_t count) {
  // The sum is formed in 32 bits, so 16-bit fields cannot wrap past the limit: start 1023 with
  // count 1 passes, with count 2 it gives 1025 and fails.
  return count >= 1 && start + count <= 1024;
}

}  // namespace

bool region_record_valid(const RegionRecord* r) {
  if (!r || r->version != 9) return false;
  if (r->half_w > 240 || r->half_h > 160) return false;
  if (r->flags > 63) return false;
  // Flag 0x20 is only looked at for OBJs outside the tile ranges while 0x04 is set, so alone it is
  // refused.
  if ((r->flags & 0x20) && !(r->flags & 0x04)) return false;
  if (r->flags & 0x04) {
    if (!tile_range_ok(r->range0_start, r->range0_count)) return false;
    if (r->range1_count != 0 && !tile_range_ok(r->range1_start, r->range1_count)) return false;
  }
  if (r->scale != 0 && (r->scale < 128 || r->scale > 256 || !(r->flags & 0x04))) return false;
  if (r->reserved0 != 0 || r->reserved1 != 0) return false;
  if (r->bg_mask > 15 || r->tile_rect_on > 1) return false;
  if (r->tile_rect_on) {
    if (r->tile_x > 63 || r->tile_y > 63 || r->tile_w < 1 || r->tile_h < 1) return false;
    if (r->tile_x + r->tile_w > 64 || r->tile_y + r->tile_h > 64) return false;
  } else {
    // With the tile area off its fields must all be zero, so leftover values make the whole record
    // invalid.
    if (r->tile_x || r->tile_y || r->tile_w || r->tile_h || r->bg_mask) return false;
  }
  if (r->screen_x > 239 || r->screen_y > 159 || r->screen_w < 1 || r->screen_h < 1) return false;
  if (r->screen_x + r->screen_w > 240 || r->screen_y + r->screen_h > 160) return false;
  return true;
}

namespace {

// (v * g) / 256 to the nearest integer, halves away from zero.
int32_t scale_round(int32_t v, int32_t g) {
  const int64_t p = static_cast<int64_t>(v) * g;
  const int64_t m = p < 0 ? -p : p;
  // Rounds the magnitude and puts the sign back afterwards, so offsets on both sides of the centre
  // mirror each other: -3 at 128 gives -384, then 512 / 256 = 2, hence -2.
  const int64_t q = (m + 128) / 256;
  return static_cast<int32_t>(p < 0 ? -q : q);
}

int32_t scaled_size(int32_t size, int32_t g) {
  const int32_t p = size * g;
  // A drawn size never falls below 1, which keeps the divisions by it in walk_obj_line defined. An
  // 8-texel side at 128 gives (1024 + 128) >> 8 = 4.
  if (p < 384) return 1;
  const int32_t s = (p + 128) >> 8;
  return s < 1 ? 1 : s;
}

}  // namespace

RegionObjPlacement region_map_obj(const RegionRecord& r, int32_t x, int32_t y, int32_t box_w,
                                  int32_t box_h, uint32_t tile, bool regular, uint32_t obj) {
  RegionObjPlacement out;
  out.x = x;
  out.y = y;
  out.draw_w = box_w;
  out.draw_h = box_h;

  const bool wide_flag = (r.flags & 0x04) != 0;
  const bool in_second = r.range1_count != 0 && tile >= r.range1_start &&
                         tile < static_cast<uint32_t>(r.range1_start) + r.range1_count;
  const bool in_first = tile >= r.range0_start &&
                        tile < static_cast<uint32_t>(r.range0_start) + r.range0_count;
  const bool in_range = in_second || (in_first && wide_flag);

  // The source box is half open: centre 100 with half width 20 covers columns 80 to 119.
  auto inside = [&](int32_t px, int32_t py) {
    return px >= r.src_cx - r.half_w && px < r.src_cx + r.half_w && py >= r.src_cy - r.half_h &&
           py < r.src_cy + r.half_h;
  };
  const bool corner_in = inside(x, y);
  const bool centre_in = inside(x + box_w / 2, y + box_h / 2);
  const bool corner_only = (r.flags & 0x02) != 0;

  bool move = false;
  if (in_range) {
    // Same test as in the next branch, written inverted: the corner inside is enough, and the
    // centre counts only without flag 0x02.
    move = !(!corner_in && (corner_only || !centre_in));
  } else if (!wide_flag) {
    move = corner_in || (!corner_only && centre_in);
  } else if (r.flags & 0x20) {
    // A set bit keeps the OBJ visible and a clear one hides it; OBJ 70 looks at bit 6 of the high
    // mask.
    const uint64_t mask = obj < 64 ? r.obj_mask_lo : r.obj_mask_hi;
    out.hidden = ((mask >> (obj & 63)) & 1) == 0;
    return out;
  } else {
    if (corner_in || centre_in) {
      out.hidden = (r.flags & 0x10) || ((r.flags & 0x08) && (box_w > 31 || box_h > 31));
    }
    return out;
  }
  if (!move) return out;

  const int32_t g = (regular && in_range && wide_flag && r.scale != 0) ? r.scale : 256;
  // The offset from the source centre is scaled, then applied to the destination centre. With
  // src_cx 100, dst_x 50, x 90 and g 128, -10 becomes -5 and the OBJ lands at 45.
  out.x = r.dst_x + scale_round(x - r.src_cx, g);
  out.y = r.dst_y + scale_round(y - r.src_cy, g);
  if (g != 256) {
    out.draw_w = scaled_size(box_w, g);
    out.draw_h = scaled_size(box_h, g);
  }
  return out;
}

}  // namespace gba
