// OBJs of the widened view: the console's placement rules over the whole row
// and every margin line, with the game layer's per-OBJ y remap, x shift and
// x unwrap, the per-OBJ position records for the scene renderer, and the
// repeat copies that continue weather sprites around the picture.
#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "console/ppu_wide_line.h"

namespace gba {

namespace {

constexpr uint32_t kVramSize = 0x18000;
constexpr uint32_t kObjTileBase = 0x10000;

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}

// One OBJ of the row, decoded.
struct WideObj {
  int32_t number;
  uint16_t a0, a1, a2;
  int32_t x, y;
  int32_t w, h;          // texel size
  int32_t box_w, box_h;  // screen box (double size for affine OBJs)
  bool affine;
  bool colour256;
  bool map1d;
  uint32_t tile;
  uint32_t palette_base;  // first OBJ palette entry of a 16-colour OBJ
  WideRecord base;        // key and flags without colour and first target
  bool first_target;      // before the window's effects bit
};

// Colour number of texel (tx, ty), 0 when transparent or outside VRAM.
inline uint32_t obj_texel(const uint8_t* vram, const WideObj& o, int32_t tx, int32_t ty) {
  const uint32_t tr = static_cast<uint32_t>(ty) >> 3;
  const uint32_t tc = static_cast<uint32_t>(tx) >> 3;
  if (o.colour256) {
    const uint32_t tile = o.tile + (o.map1d ? tr * (o.w / 8) * 2 : tr * 32) + tc * 2;
    const uint32_t off = kObjTileBase + tile * 32 + (ty & 7) * 8 + (tx & 7);
    return off < kVramSize ? vram[off] : 0;
  }
  const uint32_t tile = o.tile + (o.map1d ? tr * (o.w / 8) : tr * 32) + tc;
  const uint32_t off = kObjTileBase + tile * 32 + (ty & 7) * 4 + ((tx & 7) >> 1);
  return off < kVramSize ? (vram[off] >> ((tx & 1) * 4)) & 15 : 0;
}

// Places OBJ pixels of one row into the candidate arrays.
class ObjRow {
 public:
  explicit ObjRow(WideLine& s) : s_(s) {
    // Buffer columns 0..W-1, narrowed by the scene-layer restriction and,
    // with the clip switch, to the picture columns.
    uint32_t first = 0, end = 0;
    open_ = wide_layer_columns(s, 0x10, first, end);
    lo_ = static_cast<int32_t>(first) - s.origin;
    hi_ = static_cast<int32_t>(end) - s.origin;
    if (g_ppu_obj_clip) {
      if (lo_ < 0) lo_ = 0;
      if (hi_ > 240) hi_ = 240;
    }
    picture_line_ = static_cast<uint32_t>(s.line) < 160;
  }

  bool open() const { return open_ && lo_ < hi_; }

  // One row of a regular OBJ at guest column x; a repeat copy never covers
  // the console's own picture.
  void draw_obj_row_wide(const WideObj& o, int64_t x, int32_t row, bool repeat) {
    int32_t i0, i1;
    if (!columns(x, o.w, i0, i1)) return;
    const int32_t ty = (o.a1 & 0x2000) ? o.h - 1 - row : row;
    const bool hflip = (o.a1 & 0x1000) != 0;
    const bool skip = repeat && picture_line_;
    for (int32_t i = i0; i < i1; ++i) {
      const int32_t gx = static_cast<int32_t>(x + i);
      if (skip && static_cast<uint32_t>(gx) < 240) continue;
      const uint32_t number = obj_texel(s_.vram, o, hflip ? o.w - 1 - i : i, ty);
      if (number) place(o, gx, number);
    }
  }

  // One row of an affine OBJ whose box starts at guest column x.
  void draw_affine(const WideObj& o, int64_t x, int32_t row) {
    int32_t i0, i1;
    if (!columns(x, o.box_w, i0, i1)) return;
    const uint32_t g = (o.a1 >> 9) & 31;
    const int32_t pa = static_cast<int16_t>(rd16(s_.oam, (4 * g + 0) * 8 + 6));
    const int32_t pb = static_cast<int16_t>(rd16(s_.oam, (4 * g + 1) * 8 + 6));
    const int32_t pc = static_cast<int16_t>(rd16(s_.oam, (4 * g + 2) * 8 + 6));
    const int32_t pd = static_cast<int16_t>(rd16(s_.oam, (4 * g + 3) * 8 + 6));
    const int32_t iy = row - o.box_h / 2;
    const int32_t half_w = o.box_w / 2;
    for (int32_t i = i0; i < i1; ++i) {
      const int32_t ix = i - half_w;
      const int32_t tx = ((pa * ix + pb * iy) >> 8) + o.w / 2;
      const int32_t ty = ((pc * ix + pd * iy) >> 8) + o.h / 2;
      if (tx < 0 || tx >= o.w || ty < 0 || ty >= o.h) continue;
      const uint32_t number = obj_texel(s_.vram, o, tx, ty);
      if (number) place(o, static_cast<int32_t>(x + i), number);
    }
  }

 private:
  // Box columns [i0, i1) of a box `w` wide at guest column x that land in
  // the allowed columns. Positions come from the game layer's hooks and may
  // be anything, hence the wide arithmetic.
  bool columns(int64_t x, int32_t w, int32_t& i0, int32_t& i1) const {
    const int64_t lo = lo_ - x, hi = hi_ - x;
    i0 = lo < 0 ? 0 : lo > w ? w : static_cast<int32_t>(lo);
    i1 = hi < 0 ? 0 : hi > w ? w : static_cast<int32_t>(hi);
    return i0 < i1;
  }

  void place(const WideObj& o, int32_t gx, uint32_t number) {
    const uint32_t x = static_cast<uint32_t>(gx + s_.origin);
    const uint8_t control = s_.control[x];
    if (!(control & 0x10)) return;
    const uint16_t colour = rd16(s_.palette, 0x200 + (o.palette_base + number) * 2);
    WideRecord r = o.base | (static_cast<WideRecord>(colour) << 16);
    if (o.first_target && (control & 0x20)) r |= kWideFirst;
    const uint32_t key = wide_key(r);
    WideRecord& front = s_.obj_front[x];
    if (key < wide_key(front)) {
      s_.obj_behind[x] = front;
      front = r;
    } else if (key < wide_key(s_.obj_behind[x])) {
      s_.obj_behind[x] = r;
    }
  }

  WideLine& s_;
  bool open_;
  int32_t lo_, hi_;  // guest columns allowed: [lo, hi)
  bool picture_line_;
};

// The final x of an OBJ: the shift hook, else the unwrap hook, else the
// console's 9-bit rule.
int32_t obj_x(const WideObj& o) {
  int32_t x = o.a1 & 0x1FF;
  if (g_ppu_obj_x_shift && g_ppu_obj_x_shift(o.number, o.a0, o.a1, o.a2, &x)) return x;
  x = o.a1 & 0x1FF;
  if (g_ppu_obj_x_unwrap && g_ppu_obj_x_unwrap(o.a1 & 0x1FF, &x)) return x;
  x = o.a1 & 0x1FF;
  return (x & 0x100) ? x - 512 : x;
}

void record_position(const WideObj& o) {
  if (!g_ppu_cap_obj_frame) return;
  g_ppu_cap_obj_x[o.number] = static_cast<int16_t>(o.x);
  g_ppu_cap_obj_y[o.number] = static_cast<int16_t>(o.y);
  g_ppu_cap_obj_frame[o.number] = g_ppu_cap_frame;
}

// `resolve_obj_x` of an affine OBJ: its x and its position record.
void resolve_obj_x(WideObj& o) {
  o.x = obj_x(o);
  record_position(o);
}

}  // namespace

void render_objs_wide(WideLine& s) {
  if (!(s.dispcnt & 0x1000)) return;
  ObjRow row(s);
  const bool drawable = row.open();
  const bool map1d = (s.dispcnt & 0x40) != 0;
  const bool bitmap_mode = (s.dispcnt & 7) >= 3;
  const bool obj_first = (s.bldcnt & 0x10) != 0;
  const WideRecord second = (s.bldcnt & 0x1000) ? kWideSecond : 0;
  const int32_t line = s.line;
  const bool repeat_any = g_ppu_obj_repeat_any != 0;
  const int64_t slack = g_ppu_obj_y_slack;
  // Copy offsets (x, y) of the eight repeat copies, by flag bit.
  const int64_t copy_dx[8] = {-240, 240, 0, 0, -240, 240, -240, 240};
  const int64_t copy_dy[8] = {slack, -slack, -160, 160, -160 + slack, -160 - slack, 160 + slack, 160 - slack};

  for (int32_t n = 127; n >= 0; --n) {
    WideObj o;
    o.number = n;
    o.a0 = rd16(s.oam, static_cast<uint32_t>(n) * 8);
    if ((o.a0 & 0x300) == 0x200) continue;  // disabled
    const uint32_t mode = (o.a0 >> 10) & 3;
    if (mode >= 2) continue;  // OBJ window and the unused mode
    const uint32_t shape = o.a0 >> 14;
    if (shape == 3) continue;
    o.a1 = rd16(s.oam, static_cast<uint32_t>(n) * 8 + 2);
    o.a2 = rd16(s.oam, static_cast<uint32_t>(n) * 8 + 4);
    o.tile = o.a2 & 0x3FF;
    // In bitmap modes the lower half of OBJ VRAM belongs to the bitmap.
    if (bitmap_mode && o.tile < 512) continue;
    const ObjSize size = k_obj_sizes[shape][o.a1 >> 14];
    o.w = size.w;
    o.h = size.h;
    o.affine = (o.a0 & 0x100) != 0;
    const bool dbl = o.affine && (o.a0 & 0x200);
    o.box_w = dbl ? 2 * o.w : o.w;
    o.box_h = dbl ? 2 * o.h : o.h;

    int32_t y = o.a0 & 0xFF;
    if (!(g_ppu_obj_y_remap && g_ppu_obj_y_remap(n, o.a0, o.a1, o.a2, &y))) {
      y = o.a0 & 0xFF;
      if (y > 159) y -= 256;
    }
    o.y = y;
    const int64_t row64 = static_cast<int64_t>(line) - y;
    const bool on_line = row64 >= 0 && row64 < (o.affine ? o.box_h : o.h);
    const int32_t obj_row = on_line ? static_cast<int32_t>(row64) : -1;
    const uint8_t repeat = (!o.affine && repeat_any) ? g_ppu_obj_repeat_flags[n] : 0;
    if (!on_line && !repeat) continue;

    o.colour256 = (o.a0 & 0x2000) != 0;
    o.map1d = map1d;
    o.palette_base = o.colour256 ? 0 : ((o.a2 >> 12) & 15) * 16;
    const bool semi = mode == 1;
    o.first_target = obj_first || semi;
    o.base = wide_record(((o.a2 >> 10) & 3) * 256 + static_cast<uint32_t>(n), 0, 4,
                         kWideOpaque | second | (semi ? kWideSemi : 0));

    if (o.affine) {
      resolve_obj_x(o);
      if (drawable) row.draw_affine(o, o.x, obj_row);
      continue;
    }
    o.x = obj_x(o);
    record_position(o);
    if (!drawable) continue;
    if (on_line) row.draw_obj_row_wide(o, o.x, obj_row, false);
    for (int k = 0; k < 8; ++k) {
      if (!((repeat >> k) & 1)) continue;
      const int64_t copy_row = static_cast<int64_t>(line) - (y + copy_dy[k]);
      if (copy_row >= 0 && copy_row < o.h) {
        row.draw_obj_row_wide(o, o.x + copy_dx[k], static_cast<int32_t>(copy_row), true);
      }
    }
  }
}

}  // namespace gba
