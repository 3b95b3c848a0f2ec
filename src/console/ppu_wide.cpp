// Widened line renderer: one row of the view with margins (and overscan) for
// a console line that may lie above or below the console's 160 lines. The
// console's rules continue over the wider, taller screen: BGs and OBJs run
// into the margins, full-width windows stretch over them, and the game
// layer's hooks correct what is drawn there. On the 240 x 160 area, with
// every hook off, the pixels and tags equal those of `render_line_240`.
//
// The row also feeds the scene renderer's capture buffers (tag map, the
// picture without the scene layers, the sprite picture and its tags, the
// row table), each only while the line driver points its global at it.
#include "console/ppu_wide.h"

#include <cstring>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "console/ppu_wide_line.h"

namespace gba {

namespace {

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Window state of the line (step by step as the console decides it, with the
// full-width circle windows stretched over the margin lines).
struct WindowState {
  bool on = false;
  uint16_t winin = 0, winout = 0;
  bool in0 = false, in1 = false;          // vertical verdicts
  bool circle0 = false, circle1 = false;  // full-width shapes
  uint32_t l0 = 0, r0 = 0, l1 = 0, r1 = 0;
  bool obj_mask_on = false;
  uint8_t obj_mask[240];
  int32_t fit = 0;  // circle-fit answer
  int32_t fit_x0 = 0, fit_x1 = 0;
};

bool circle_shape(uint16_t h, uint16_t v) {
  const uint32_t x1 = h >> 8, x2 = h & 0xFF, y1 = v >> 8, y2 = v & 0xFF;
  return x1 == 0 && x2 >= 240 && y1 <= 79 && y2 >= 81 && y2 <= 160;
}

void window_state(WindowState& w, const WideLine& s) {
  const uint16_t dispcnt = s.dispcnt;
  w.on = (dispcnt & 0xE000) != 0;
  if (!w.on) return;
  w.winin = rd16(s.regs, kWinin);
  w.winout = rd16(s.regs, kWinout);
  const bool circles = g_ppu_circle_window_on && !(w.winout & 3);
  const int32_t line = s.line;
  const bool picture_line = static_cast<uint32_t>(line) < 160;
  auto vertical = [&](uint16_t h, uint16_t v, bool& circle) {
    circle = circles && circle_shape(h, v);
    if (circle) return (v >> 8) - g_ppu_view_top <= line && line < (v & 0xFF) + g_ppu_view_bottom;
    return picture_line && window_edge_inside(v >> 8, v & 0xFF, 160, static_cast<uint32_t>(line));
  };
  if (dispcnt & 0x2000) {
    const uint16_t h = rd16(s.regs, kWin0h);
    w.in0 = vertical(h, rd16(s.regs, kWin0v), w.circle0);
    w.l0 = h >> 8;
    w.r0 = h & 0xFF;
  }
  if (dispcnt & 0x4000) {
    const uint16_t h = rd16(s.regs, kWin1h);
    w.in1 = vertical(h, rd16(s.regs, kWin1v), w.circle1);
    w.l1 = h >> 8;
    w.r1 = h & 0xFF;
  }
  if ((dispcnt & 0x8000) && picture_line) {
    build_obj_window_mask(w.obj_mask, static_cast<uint32_t>(line), static_cast<uint8_t>(dispcnt), s.vram, s.oam);
    w.obj_mask_on = true;
  }
  if ((dispcnt & 0x2000) && g_ppu_circle_window) {
    w.fit_x0 = w.fit_x1 = 0;
    w.fit = g_ppu_circle_window(0, line, &w.fit_x0, &w.fit_x1);
  }
}

// Control of every picture column, then of every buffer column; returns
// true when the margins must be drawn black (the game layer serves them,
// they are not live, and the picture columns disagree on their window).
bool window_controls(WideLine& s, const WindowState& w) {
  if (!w.on) {
    std::memset(s.picture_control, 0x3F, sizeof(s.picture_control));
    std::memset(s.control, 0x3F, s.width);
    return false;
  }
  const uint8_t c0 = w.winin & 0x3F, c1 = (w.winin >> 8) & 0x3F;
  const uint8_t cobj = (w.winout >> 8) & 0x3F, cout = w.winout & 0x3F;
  const bool picture_line = static_cast<uint32_t>(s.line) < 160;
  auto fit_rule = [&](int32_t gx) { return (w.fit_x0 <= gx && gx < w.fit_x1) ? c0 : cout; };

  if (w.fit != 0 && (w.fit == 2 || !picture_line)) {
    for (int32_t g = 0; g < 240; ++g) s.picture_control[g] = fit_rule(g);
  } else {
    for (uint32_t g = 0; g < 240; ++g) {
      uint8_t c;
      if (w.in0 && (w.circle0 || window_edge_inside(w.l0, w.r0, 240, g))) {
        c = c0;
      } else if (w.in1 && (w.circle1 || window_edge_inside(w.l1, w.r1, 240, g))) {
        c = c1;
      } else if (w.obj_mask_on && w.obj_mask[g]) {
        c = cobj;
      } else {
        c = cout;
      }
      s.picture_control[g] = c;
    }
  }

  // Margin columns.
  const bool served = g_ppu_margin_pixel_entry != nullptr;
  enum { kFit, kCircle, kCommon } rule;
  uint8_t margin_control = cout;
  bool black = false;
  if (w.fit != 0) {
    rule = kFit;
  } else if (!served || g_ppu_margins_live) {
    rule = kCircle;
    margin_control = (w.in0 && w.circle0) ? c0 : (w.in1 && w.circle1) ? c1 : cout;
  } else {
    rule = kCommon;
    const uint8_t c = s.picture_control[0];
    bool same = true;
    for (uint32_t g = 1; g < 240 && same; ++g) same = s.picture_control[g] == c;
    margin_control = same ? c : 0;
    black = !same;
  }

  const int32_t origin = s.origin;
  for (uint32_t x = 0; x < s.width; ++x) {
    const int32_t gx = static_cast<int32_t>(x) - origin;
    if (static_cast<uint32_t>(gx) < 240) {
      s.control[x] = s.picture_control[gx];
    } else {
      s.control[x] = rule == kFit ? fit_rule(gx) : margin_control;
    }
  }
  return black;
}

// Effect registers of the line.
struct Effects {
  uint32_t mode;
  uint32_t eva, evb, evy;
  bool brightness;
};

inline uint32_t red5(uint16_t c) { return c & 31; }
inline uint32_t green6(uint16_t c) { return ((c >> 4) & 62) | (c >> 15); }
inline uint32_t blue5(uint16_t c) { return (c >> 10) & 31; }

inline void put_rgb(uint8_t* p, uint32_t r, uint32_t g5, uint32_t b) {
  p[0] = expand5(r);
  p[1] = expand5(g5);
  p[2] = expand5(b);
}

// The colour effects of a front and a second record into RGB24, by the same
// rules as the 240-pixel effect stage.
__attribute__((always_inline)) inline void shade(WideRecord f, WideRecord b, const Effects& e, uint8_t* out) {
  const uint16_t fc = wide_colour(f);
  if (e.mode == 1 || (f & kWideSemi)) {
    const bool blendable = (b & kWideOpaque) && (b & kWideSecond) && !(wide_layer(f) == 4 && wide_layer(b) == 4);
    if ((f & kWideFirst) && blendable) {
      const uint16_t bc = wide_colour(b);
      const uint32_t r = min_u(31, (e.eva * red5(fc) + e.evb * red5(bc) + 8) >> 4);
      const uint32_t g = min_u(63, (e.eva * green6(fc) + e.evb * green6(bc) + 8) >> 4) >> 1;
      const uint32_t bl = min_u(31, (e.eva * blue5(fc) + e.evb * blue5(bc) + 8) >> 4);
      put_rgb(out, r, g, bl);
      return;
    }
  } else if (e.brightness && (f & kWideFirst)) {
    uint32_t r = red5(fc), g6 = green6(fc), bl = blue5(fc);
    if (e.mode == 2) {
      r += ((31 - r) * e.evy + 8) >> 4;
      g6 += ((63 - g6) * e.evy + 8) >> 4;
      bl += ((31 - bl) * e.evy + 8) >> 4;
    } else {
      // The decrease rounds with 7 where the increase uses 8.
      r -= (r * e.evy + 7) >> 4;
      g6 -= (g6 * e.evy + 7) >> 4;
      bl -= (bl * e.evy + 7) >> 4;
    }
    put_rgb(out, r, g6 >> 1, bl);
    return;
  }
  put_rgb(out, red5(fc), (fc >> 5) & 31, blue5(fc));
}

// Front layer low, the layer behind high; the only record that is not
// opaque is the empty one, whose layer is already 5.
inline uint8_t tag_of(WideRecord f, WideRecord b) {
  return static_cast<uint8_t>(wide_layer(b) << 4 | wide_layer(f));
}

// The colour row of the backdrop and of nothing: their records carry their
// own colour, so a column's record is always template | colour << 16.
const uint16_t kNoColourRow[kWideMaxColumns] = {};

// BG records of the row and, for every set of present BGs, the front and
// the second of that set (4 backdrop, 5 nothing).
struct BgPairs {
  WideRecord record[6][2];  // [BG 0-3, backdrop, nothing][without, with first target]
  const uint16_t* colour[6];
  uint8_t front[16], second[16];

  void build(const WideLine& s) {
    for (uint32_t b = 0; b < 4; ++b) colour[b] = s.bg_colour[b];
    colour[4] = colour[5] = kNoColourRow;
    uint32_t key[4];
    for (uint32_t b = 0; b < 4; ++b) key[b] = (rd16(s.regs, kBg0cnt + 2 * b) & 3) * 256 + 128 + b;
    const uint16_t bldcnt = s.bldcnt;
    for (uint32_t b = 0; b < 4; ++b) {
      const WideRecord base = wide_record(key[b], 0, b, kWideOpaque | (((bldcnt >> (8 + b)) & 1) ? kWideSecond : 0));
      record[b][0] = base;
      record[b][1] = base | (((bldcnt >> b) & 1) ? kWideFirst : 0);
    }
    const WideRecord backdrop =
        wide_record(0x70000000, rd16(s.palette, 0), 5, kWideOpaque | ((bldcnt & 0x2000) ? kWideSecond : 0));
    record[4][0] = backdrop;
    record[4][1] = backdrop | ((bldcnt & 0x20) ? kWideFirst : 0);
    record[5][0] = record[5][1] = kWideEmpty;

    uint8_t order[4] = {0, 1, 2, 3};
    for (int i = 1; i < 4; ++i)
      for (int j = i; j > 0 && key[order[j]] < key[order[j - 1]]; --j) {
        const uint8_t t = order[j];
        order[j] = order[j - 1];
        order[j - 1] = t;
      }
    for (uint32_t m = 0; m < 16; ++m) {
      uint8_t picked[2] = {4, 5};
      int n = 0;
      for (int i = 0; i < 4 && n < 2; ++i)
        if (m & (1u << order[i])) picked[n++] = order[i];
      if (n == 1) picked[1] = 4;
      front[m] = picked[0];
      second[m] = picked[1];
    }
  }

  inline WideRecord at(uint32_t which, uint32_t variant, uint32_t x) const {
    return record[which][variant] | (static_cast<WideRecord>(colour[which][x]) << 16);
  }
};

// The two front-most of a sorted BG pair and a sorted OBJ pair.
inline void merge(WideRecord bf, WideRecord bs, WideRecord of, WideRecord ob, WideRecord& f, WideRecord& b) {
  if (wide_key(of) < wide_key(bf)) {
    f = of;
    b = wide_key(ob) < wide_key(bf) ? ob : bf;
  } else {
    f = bf;
    b = wide_key(of) < wide_key(bs) ? of : bs;
  }
}

}  // namespace

void render_line_wide(uint8_t* out, uint32_t row, int32_t line, uint16_t dispcnt, const uint8_t* regs,
                      const uint8_t* vram, const uint8_t* oam, const uint8_t* palette, uint32_t width,
                      uint32_t origin) {
  const size_t row_pixels = static_cast<size_t>(row) * width;
  const uint32_t columns = width < kWideMaxColumns ? width : kWideMaxColumns;
  uint8_t* const dst = out + row_pixels * 3;
  uint8_t* const layer_row = g_ppu_cap_layer_rgb ? g_ppu_cap_layer_rgb + row_pixels * 3 : nullptr;
  uint8_t* const sprite_row = g_ppu_cap_sprite_rgb ? g_ppu_cap_sprite_rgb + row_pixels * 3 : nullptr;

  if (dispcnt & 0x80) {
    std::memset(dst, 0xFF, static_cast<size_t>(columns) * 3);
    if (layer_row) std::memset(layer_row, 0xFF, static_cast<size_t>(columns) * 3);
    if (sprite_row) std::memset(sprite_row, 0xFF, static_cast<size_t>(columns) * 3);
    return;
  }
  uint8_t* const tag_row = g_ppu_cap_tag_map ? g_ppu_cap_tag_map + row_pixels : nullptr;
  uint8_t* const sprite_tag_row = g_ppu_cap_sprite_tags ? g_ppu_cap_sprite_tags + row_pixels : nullptr;
  uint8_t* const table_entry = g_ppu_cap_line_table ? g_ppu_cap_line_table + static_cast<size_t>(row) * 3 : nullptr;

  WideLine s;
  s.line = line;
  s.width = columns;
  s.origin = static_cast<int32_t>(origin);
  s.view_origin = g_ppu_view_box_on ? g_ppu_view_box.x0 : 0;
  s.dispcnt = dispcnt;
  s.bldcnt = rd16(regs, kBldcnt);
  s.regs = regs;
  s.vram = vram;
  s.oam = oam;
  s.palette = palette;
  s.box_on = g_ppu_view_box_on != 0;
  s.box = g_ppu_view_box;
  s.scene_layers = static_cast<uint32_t>(g_ppu_scene_layers);

  WindowState w;
  window_state(w, s);
  s.windows = w.on;
  const bool forced_black = window_controls(s, w);

  std::memset(s.bg_present, 0, columns);
  for (uint32_t x = 0; x < columns; ++x) s.obj_front[x] = s.obj_behind[x] = kWideEmpty;

  switch (dispcnt & 7) {
    case 0:
      render_text_bg_wide(s, 3, 0x0E, 0x1C);
      render_text_bg_wide(s, 2, 0x0C, 0x18);
      render_text_bg_wide(s, 1, 0x0A, 0x14);
      render_text_bg_wide(s, 0, 0x08, 0x10);
      break;
    case 1:
      render_affine_bg_wide(s, 2, 0x0C, 0x20);
      render_text_bg_wide(s, 1, 0x0A, 0x14);
      render_text_bg_wide(s, 0, 0x08, 0x10);
      break;
    case 2:
      render_affine_bg_wide(s, 3, 0x0E, 0x30);
      render_affine_bg_wide(s, 2, 0x0C, 0x20);
      break;
    case 3:
    case 4:
    case 5:
      render_bitmap_bg_wide(s, dispcnt & 7);
      break;
    default:
      break;  // modes 6 and 7 have no BG
  }
  render_objs_wide(s);

  BgPairs pairs;
  pairs.build(s);
  const uint16_t bldalpha = rd16(regs, kBldalpha), bldy = rd16(regs, kBldy);
  Effects e;
  e.mode = (s.bldcnt >> 6) & 3;
  e.eva = min_u(bldalpha & 31, 16);
  e.evb = min_u((bldalpha >> 8) & 31, 16);
  e.evy = min_u(bldy & 31, 16);
  e.brightness = (s.bldcnt & 0x80) && e.evy != 0;

  bool black_left = forced_black, black_right = forced_black;
  if (!forced_black && (dispcnt & 0x0F00)) {
    black_left = g_ppu_pillarbox || g_ppu_blank_left;
    black_right = g_ppu_pillarbox || g_ppu_blank_right;
  }
  const uint32_t scene_bgs = s.scene_layers & 15;
  const bool scene_objs = (s.scene_layers & 16) != 0;
  const bool aux = g_ppu_capture_aux != 0;
  const int32_t L = s.origin;

  for (uint32_t x = 0; x < columns; ++x) {
    const uint32_t variant = (s.control[x] >> 5) & 1;
    const uint32_t present = s.bg_present[x];
    const WideRecord bf = pairs.at(pairs.front[present], variant, x);
    const WideRecord bs = pairs.at(pairs.second[present], variant, x);
    const WideRecord of = s.obj_front[x], ob = s.obj_behind[x];
    WideRecord f, b;
    merge(bf, bs, of, ob, f, b);
    if (tag_row) tag_row[x] = tag_of(f, b);

    const int32_t gx = static_cast<int32_t>(x) - L;
    const bool blanked = (gx < 0 && black_left) || (gx >= 240 && black_right);
    uint8_t* const px = dst + x * 3;
    if (blanked) {
      px[0] = px[1] = px[2] = 0;
    } else {
      shade(f, b, e, px);
    }

    if (!layer_row && !sprite_tag_row && !sprite_row) continue;
    // Composition without the scene layers.
    const bool obj_here = of != kWideEmpty;
    WideRecord sf = f, sb = b;
    const uint32_t scene_present = present & ~scene_bgs;
    // Removing scene layers changes nothing unless one of them is among the
    // two front-most BGs of the column (bits 4 and 5 stand for the backdrop
    // and nothing, never scene layers).
    const uint32_t pair_bits = (1u << pairs.front[present]) | (1u << pairs.second[present]);
    const bool differs = (pair_bits & scene_bgs) || (scene_objs && obj_here);
    if (differs) {
      const WideRecord sbf = pairs.at(pairs.front[scene_present], variant, x);
      const WideRecord sbs = pairs.at(pairs.second[scene_present], variant, x);
      if (scene_objs) {
        sf = sbf;
        sb = sbs;
      } else {
        merge(sbf, sbs, of, ob, sf, sb);
      }
    }
    if (sprite_tag_row) sprite_tag_row[x] = tag_of(sf, sb);
    if (layer_row) {
      uint8_t* const lp = layer_row + x * 3;
      if (blanked) {
        lp[0] = lp[1] = lp[2] = 0;
      } else if (!differs) {
        lp[0] = px[0];
        lp[1] = px[1];
        lp[2] = px[2];
      } else {
        shade(sf, sb, e, lp);
      }
    }
    if (sprite_row && !blanked) {
      const uint32_t front_layer = wide_layer(sf);
      uint32_t under = 16;  // the BG set under the sprite, or none
      if (front_layer == 4) {
        under = scene_present;
      } else if (aux && front_layer == 1) {
        under = scene_present & ~2u;
      }
      if (under != 16) {
        shade(pairs.at(pairs.front[under], variant, x), pairs.at(pairs.second[under], variant, x), e,
              sprite_row + x * 3);
      }
    }
  }

  if (table_entry) {
    // The backdrop after the brightness effect, with the effects bit of the
    // middle column; alpha blending never applies here.
    const uint16_t c = rd16(palette, 0);
    WideRecord r = wide_record(0x70000000, c, 5, kWideOpaque);
    const bool effects_bit = columns > 0 && (s.control[columns / 2] & 0x20);
    Effects brightness = e;
    if (brightness.mode == 1) brightness.mode = 0;
    if (brightness.mode >= 2 && (s.bldcnt & 0x20) && effects_bit) r |= kWideFirst;
    shade(r, kWideEmpty, brightness, table_entry);
  }
}

}  // namespace gba
