// The 240-pixel scanline renderer: backdrop, text, affine and bitmap BGs,
// OBJs, windows and the optional inputs, resolved into a front and a behind
// candidate per pixel before the colour-effect stage.
//
// Every VRAM read is bounded: map and affine reads cannot leave the 96 KiB by
// construction, tile data reads that could are checked.
#include <cstring>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_inputs.h"
#include "console/ppu_render.h"

namespace gba {

// Draws one scanline at a time from registers, VRAM, OAM and palette, with a Line on the stack
// carrying the shared state. render_line_240 finds the output row and render_row_240 runs the
// stages, whose order matters. The window row comes first because the drawers test it per pixel;
// the BG drawers then fill colour rows and presence bits, which resolve_bgs turns into front and
// behind records. The bitmap override or the overlay changes those records, OBJs are inserted by
// key, and apply_effects_240 writes the row. A smaller key is nearer the viewer throughout.
const ObjSize k_obj_sizes[4][4] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
};

namespace {

constexpr uint32_t kVramSize = 0x18000;
constexpr uint32_t kObjTileBase = 0x10000;

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline uint32_t rd32(const uint8_t* p, uint32_t off) {
  // The top byte is widened to unsigned before its shift, because a byte of 128 or more shifted by
  // 24 does not fit a signed int.
  return p[off] | (p[off + 1] << 8) | (p[off + 2] << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
// Moves bit 27 into the sign position and back, which discards the top four bits: 0x0FFFFFFF
// becomes -1.
inline int32_t sext28(uint32_t v) { return static_cast<int32_t>(v << 4) >> 4; }

constexpr LinePixel kEmptyPixel = {0, 0, 0, 0, kKeyEmpty, 5, 0, 0, 0, 0};

// Everything the layer drawers of one line share.
struct Line {
  uint32_t line;
  uint16_t dispcnt;
  uint16_t bldcnt;
  const uint8_t* regs;
  const uint8_t* vram;
  const uint8_t* oam;
  const uint8_t* palette;
  uint8_t win[240];  // six-bit window control per column
  // BG pixels first go to one colour row per BG and a presence mask per
  // column; the two front-most of them become the records in one pass.
  uint16_t bg_colour[4][240];
  // Bit b is set when BG b has a visible pixel in the column. A bg_colour cell without its bit was
  // never written and must not be read.
  uint8_t bg_present[240];
  LinePixel front[240];
  LinePixel behind[240];
  LinePixel region[240];
  const RegionRecord* region_record;  // valid record, or null
};

// Fills a record in place: building it in a temporary and copying it stalls
// on store forwarding in the per-pixel loops.
inline void set_pixel(LinePixel& d, uint16_t colour, int32_t key, uint8_t layer, bool first,
                      bool second, bool semi) {
  d.red = expand5(colour & 31);
  d.green = expand5((colour >> 5) & 31);
  d.blue = expand5((colour >> 10) & 31);
  // Keeps all 16 bits, including bit 15, which the three channels above ignore but apply_overlay
  // uses as the lowest green bit.
  d.colour = colour;
  d.key = key;
  d.layer = layer;
  d.first_target = first;
  d.second_target = second;
  d.opaque = 1;
  d.semi = semi;
}

// Inserts a candidate at x: in front, behind, or dropped; equal keys never
// displace.
inline void insert(Line& s, uint32_t x, uint16_t colour, int32_t key, uint8_t layer, bool first,
                   bool second, bool semi) {
  LinePixel& f = s.front[x];
  if (key < f.key) {
    // The old front has to move back before it is overwritten. What was behind is dropped, so the
    // two smallest keys remain whatever the order of insertion.
    s.behind[x] = f;
    set_pixel(f, colour, key, layer, first, second, semi);
  } else if (key < s.behind[x].key) {
    set_pixel(s.behind[x], colour, key, layer, first, second, semi);
  }
}

inline void insert_region(Line& s, uint32_t x, uint16_t colour, int32_t key, uint8_t layer,
                          bool first, bool second) {
  // Only the front-most region pixel is kept, since apply_bitmap_override has use for just one per
  // column.
  if (key < s.region[x].key) set_pixel(s.region[x], colour, key, layer, first, second, false);
}

// A BG pixel of colour `colour` at x, subject to the window. The drawers
// take their colour row out of `bg_colour` before their loop: GCC 12 at -O1
// and above miscompiles the two-index store inside these loops (its
// induction-variable pass drops every pixel).
inline void put_bg(Line& s, uint32_t x, uint32_t bg, uint16_t* colour_row, uint16_t colour) {
  if (!(s.win[x] & (1u << bg))) return;
  colour_row[x] = colour;
  s.bg_present[x] |= static_cast<uint8_t>(1u << bg);
}

// A text-BG pixel that may also belong to the region record's tile area.
inline void put_text_bg(Line& s, uint32_t x, uint32_t bg, uint16_t* colour_row, uint16_t colour,
                        int32_t key, bool region_tile) {
  const uint8_t w = s.win[x];
  if (!(w & (1u << bg))) return;
  colour_row[x] = colour;
  s.bg_present[x] |= static_cast<uint8_t>(1u << bg);
  // region_tile is true only when a record exists, so it must be tested before the record is
  // dereferenced.
  if (region_tile && x >= s.region_record->screen_x &&
      x < static_cast<uint32_t>(s.region_record->screen_x) + s.region_record->screen_w) {
    // The window's effects bit 0x20 gates the first target only; the second target depends on
    // BLDCNT alone.
    const bool first = ((s.bldcnt >> bg) & 1) && (w & 0x20);
    const bool second = (s.bldcnt >> (8 + bg)) & 1;
    insert_region(s, x, colour, key, static_cast<uint8_t>(bg), first, second);
  }
}

// Turns the BG rows into front and behind records: per column the BG with
// the smallest key in front, the next behind it, then the backdrop, then
// nothing. Keys are unique, so this equals inserting every BG pixel.
void resolve_bgs(Line& s, const int32_t key[4]) {
  // BGs in front-to-back order.
  uint8_t order[4] = {0, 1, 2, 3};
  // Insertion sort of the BG numbers by key. A BG that was not drawn is sorted too, but its
  // presence bit is clear, so it is never picked.
  for (int i = 1; i < 4; ++i)
    for (int j = i; j > 0 && key[order[j]] < key[order[j - 1]]; --j) {
      const uint8_t t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  // For every set of present BGs: the front one and the second (4 = backdrop,
  // 5 = nothing).
  uint8_t first_of[16], second_of[16];
  // Doing the choice once for all 16 presence masks leaves two table lookups per pixel. If BG0 has
  // key 384 and BG2 has key 130, mask 5 gives BG2 in front and BG0 behind. Mask 0 keeps the preset
  // pair, the backdrop with nothing behind it.
  for (uint32_t m = 0; m < 16; ++m) {
    uint8_t picked[2] = {4, 5};
    int n = 0;
    for (int i = 0; i < 4 && n < 2; ++i)
      if (m & (1u << order[i])) picked[n++] = order[i];
    // A single BG has the backdrop behind it, so it can still blend with the backdrop colour.
    if (n == 1) picked[1] = 4;
    first_of[m] = picked[0];
    second_of[m] = picked[1];
  }
  const uint16_t backdrop = rd16(s.palette, 0);
  const bool bd_first = (s.bldcnt & 0x20) != 0;
  const bool bd_second = (s.bldcnt & 0x2000) != 0;
  for (uint32_t x = 0; x < 240; ++x) {
    const uint32_t m = s.bg_present[x];
    const bool effects = (s.win[x] & 0x20) != 0;
    const uint32_t f = first_of[m], b = second_of[m];
    if (f < 4) {
      set_pixel(s.front[x], s.bg_colour[f][x], key[f], static_cast<uint8_t>(f),
                ((s.bldcnt >> f) & 1) && effects, (s.bldcnt >> (8 + f)) & 1, false);
    } else {
      set_pixel(s.front[x], backdrop, kKeyBackdrop, 5, bd_first && effects, bd_second, false);
    }
    if (b < 4) {
      set_pixel(s.behind[x], s.bg_colour[b][x], key[b], static_cast<uint8_t>(b),
                ((s.bldcnt >> b) & 1) && effects, (s.bldcnt >> (8 + b)) & 1, false);
    } else if (b == 4) {
      set_pixel(s.behind[x], backdrop, kKeyBackdrop, 5, bd_first && effects, bd_second, false);
    } else {
      s.behind[x] = kEmptyPixel;
    }
  }
}

// Works tile by tile: one map entry is read, then up to eight pixels are drawn from it. Scroll and
// size are applied in map coordinates, so the picture wraps at the map's edges.
void render_text_bg_240(Line& s, uint32_t bg, uint32_t cnt_off, uint32_t scroll_off) {
  const uint16_t cnt = rd16(s.regs, cnt_off);
  const uint32_t hofs = rd16(s.regs, scroll_off) & 0x1FF;
  const uint32_t vofs = rd16(s.regs, scroll_off + 2) & 0x1FF;
  const uint32_t width = (cnt & 0x4000) ? 512 : 256;
  const uint32_t height = (cnt & 0x8000) ? 512 : 256;
  const bool colour256 = (cnt & 0x80) != 0;
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  // Priority first, then BG number. The 128 puts BGs behind the OBJs of the same priority, whose
  // keys end in 0 to 127: BG2 at priority 1 has 386, OBJ 127 at priority 1 has 383.
  const int32_t key = (cnt & 3) * 256 + 128 + static_cast<int32_t>(bg);
  const uint32_t my = (vofs + s.line) & (height - 1);
  // Map blocks hold 32 x 32 entries and lie row by row, so the lower half starts at block 2 in a
  // 512-wide map but at block 1 in a 256-wide one. With 512 x 512, my 300 and mx 260 select block
  // 3.
  const uint32_t row_block = my >= 256 ? (width == 512 ? 2 : 1) : 0;
  const uint32_t map_row = ((my >> 3) & 31) * 32;
  const uint8_t* bg_pal = s.palette;
  uint16_t* const colour_row = s.bg_colour[bg];

  const RegionRecord* rr = s.region_record;
  // Settles the per-line part of the region test once, which leaves only the tile column to check
  // per map entry.
  const bool region_on = rr && rr->tile_rect_on && ((rr->bg_mask >> bg) & 1) &&
                         s.line >= rr->screen_y && s.line < rr->screen_y + rr->screen_h &&
                         (my >> 3) >= rr->tile_y && (my >> 3) < rr->tile_y + rr->tile_h;

  uint32_t x = 0;
  while (x < 240) {
    const uint32_t mx = (hofs + x) & (width - 1);
    const uint32_t block = (mx >> 8) + row_block;
    // The highest address is 0xF800 plus 0x1FFF, that is 0x117FF, so this read needs no check.
    const uint16_t entry = rd16(s.vram, screen_base + 2 * (block * 1024 + map_row + ((mx >> 3) & 31)));
    const uint32_t c0 = mx & 7;
    // The first run is short when the scroll is not a multiple of eight: hofs 3 gives 5 pixels,
    // then 29 full tiles, and the clip below cuts the last run to 3.
    uint32_t run = 8 - c0;
    if (run > 240 - x) run = 240 - x;
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const bool hflip = (entry & 0x400) != 0;
    const bool region_tile = region_on && (mx >> 3) >= rr->tile_x && (mx >> 3) < rr->tile_x + rr->tile_w;

    if (colour256) {
      const uint32_t row_off = char_base + tile * 64 + r * 8;
      for (uint32_t i = 0; i < run; ++i) {
        const uint32_t c = hflip ? 7 - (c0 + i) : c0 + i;
        const uint32_t off = row_off + c;
        // Needed because a 64-byte tile can lie past the end: character base 0xC000 with tile 1023
        // reaches 0x1BFFF. Such pixels stay transparent.
        if (off >= kVramSize) continue;
        const uint32_t index = s.vram[off];
        if (!index) continue;
        put_text_bg(s, x + i, bg, colour_row, rd16(bg_pal, index * 2), key, region_tile);
      }
    } else {
      const uint32_t row_off = char_base + tile * 32 + r * 4;
      const uint32_t pal_base = ((entry >> 12) & 15) * 16;
      for (uint32_t i = 0; i < run; ++i) {
        const uint32_t c = hflip ? 7 - (c0 + i) : c0 + i;
        const uint32_t off = row_off + (c >> 1);
        if (off >= kVramSize) continue;
        // Two pixels share a byte, with the left one in the low four bits. A flipped tile has
        // already been mirrored through c.
        const uint32_t index = (s.vram[off] >> ((c & 1) * 4)) & 15;
        if (!index) continue;
        put_text_bg(s, x + i, bg, colour_row, rd16(bg_pal, (pal_base + index) * 2), key, region_tile);
      }
    }
    x += run;
  }
}

// Steps through the map in 8.8 fixed point: pa and pc move the sample per column, pb and pd per
// line. The line's start is computed from the reference registers and the line number, so lines do
// not depend on each other.
void render_affine_bg_240(Line& s, uint32_t bg, uint32_t cnt_off, uint32_t param_off) {
  const uint16_t cnt = rd16(s.regs, cnt_off);
  const uint32_t size = 128u << ((cnt >> 14) & 3);
  const bool wrap = (cnt & 0x2000) != 0;
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const int32_t pa = static_cast<int16_t>(rd16(s.regs, param_off));
  const int32_t pb = static_cast<int16_t>(rd16(s.regs, param_off + 2));
  const int32_t pc = static_cast<int16_t>(rd16(s.regs, param_off + 4));
  const int32_t pd = static_cast<int16_t>(rd16(s.regs, param_off + 6));
  const int32_t line = static_cast<int32_t>(s.line);
  // Unsigned arithmetic: the reference point wraps like the 32-bit latch.
  uint32_t fx = static_cast<uint32_t>(sext28(rd32(s.regs, param_off + 8))) +
                static_cast<uint32_t>(line * pb);
  uint32_t fy = static_cast<uint32_t>(sext28(rd32(s.regs, param_off + 12))) +
                static_cast<uint32_t>(line * pd);
  const uint32_t mask = size - 1;
  const uint32_t tiles_per_row = size / 8;
  uint16_t* const colour_row = s.bg_colour[bg];

  for (uint32_t x = 0; x < 240; ++x, fx += static_cast<uint32_t>(pa), fy += static_cast<uint32_t>(pc)) {
    // The signed shift rounds towards minus infinity, and the cast makes negative coordinates
    // huge. One step left of the map is thus caught by the size test without wrap, or becomes the
    // last column through the mask with it.
    uint32_t tx = static_cast<uint32_t>(static_cast<int32_t>(fx) >> 8);
    uint32_t ty = static_cast<uint32_t>(static_cast<int32_t>(fy) >> 8);
    if (wrap) {
      tx &= mask;
      ty &= mask;
    } else if (tx >= size || ty >= size) {
      continue;
    }
    // Affine map entries are one byte, a bare tile number without flip or palette bits. Tiles are
    // read as 256-colour, and the highest tile address is 0xFFFF.
    const uint32_t tile = s.vram[screen_base + (ty >> 3) * tiles_per_row + (tx >> 3)];
    const uint32_t index = s.vram[char_base + tile * 64 + (ty & 7) * 8 + (tx & 7)];
    if (!index) continue;
    put_bg(s, x, bg, colour_row, rd16(s.palette, index * 2));
  }
}

void render_bitmap_bg2(Line& s, uint32_t mode) {
  uint16_t* const colour_row = s.bg_colour[2];
  const uint32_t width = mode == 5 ? 160 : 240;
  const uint32_t height = mode == 5 ? 128 : 160;
  const uint32_t bytes = mode == 4 ? 1 : 2;
  // Mode 3 ignores the page bit because its picture of 76800 bytes does not fit a second time.
  const uint32_t base = (mode != 3 && (s.dispcnt & 0x10)) ? 0xA000 : 0;
  const int32_t pa = static_cast<int16_t>(rd16(s.regs, kBg2pa));
  const int32_t pb = static_cast<int16_t>(rd16(s.regs, kBg2pb));
  const int32_t pc = static_cast<int16_t>(rd16(s.regs, kBg2pc));
  const int32_t pd = static_cast<int16_t>(rd16(s.regs, kBg2pd));
  const int32_t line = static_cast<int32_t>(s.line);
  uint32_t fx = static_cast<uint32_t>(sext28(rd32(s.regs, kBg2x))) + static_cast<uint32_t>(line * pb);
  uint32_t fy = static_cast<uint32_t>(sext28(rd32(s.regs, kBg2y))) + static_cast<uint32_t>(line * pd);

  for (uint32_t x = 0; x < 240; ++x, fx += static_cast<uint32_t>(pa), fy += static_cast<uint32_t>(pc)) {
    const uint32_t tx = static_cast<uint32_t>(static_cast<int32_t>(fx) >> 8);
    const uint32_t ty = static_cast<uint32_t>(static_cast<int32_t>(fy) >> 8);
    if (tx >= width || ty >= height) continue;
    const uint32_t pixel = tx + width * ty;
    if (base + bytes * (pixel + 1) > kVramSize) continue;
    uint16_t colour;
    if (bytes == 1) {
      const uint32_t index = s.vram[base + pixel];
      if (!index) continue;
      colour = rd16(s.palette, index * 2);
    } else {
      // Direct colour has no transparent value, so in modes 3 and 5 a pixel of colour 0 still
      // covers the backdrop.
      colour = rd16(s.vram, base + 2 * pixel);
    }
    put_bg(s, x, 2, colour_row, colour);
  }
}

// One OBJ's attributes decoded for drawing.
struct Obj {
  // Kept raw because flips, matrix group, priority, palette bank and OBJ mode are still taken from
  // them while drawing.
  uint16_t a0, a1, a2;
  int32_t x, y;
  int32_t w, h;          // texel size
  int32_t box_w, box_h;  // box on screen (double size, scaling)
  bool affine;
  bool colour256;
  uint32_t tile;
};

// Decodes entry n; false when the OBJ is never drawn. `want_window` selects
// OBJ-window OBJs (mode 2) instead of the drawn modes 0 and 1.
inline bool decode_obj(const uint8_t* oam, uint32_t n, uint32_t bg_mode, bool want_window, Obj& o) {
  o.a0 = rd16(oam, n * 8);
  // Bit 9 means disabled only while bit 8 is clear; on an affine OBJ it doubles the box instead.
  // When this function returns false, the object may be only partly filled.
  if ((o.a0 & 0x300) == 0x200) return false;  // disabled
  const uint32_t mode = (o.a0 >> 10) & 3;
  // Mode 3 fails both tests, so such an OBJ is neither drawn nor part of the window.
  if (want_window ? mode != 2 : mode >= 2) return false;
  const uint32_t shape = o.a0 >> 14;
  if (shape == 3) return false;
  o.a1 = rd16(oam, n * 8 + 2);
  o.a2 = rd16(oam, n * 8 + 4);
  o.tile = o.a2 & 0x3FF;
  // In bitmap modes the lower half of OBJ VRAM belongs to the bitmap.
  if (bg_mode >= 3 && bg_mode <= 5 && o.tile < 512) return false;
  const ObjSize sz = k_obj_sizes[shape][o.a1 >> 14];
  o.w = sz.w;
  o.h = sz.h;
  o.affine = (o.a0 & 0x100) != 0;
  const bool dbl = o.affine && (o.a0 & 0x200);
  o.box_w = dbl ? 2 * o.w : o.w;
  o.box_h = dbl ? 2 * o.h : o.h;
  o.y = o.a0 & 0xFF;
  if (o.y >= 160) o.y -= 256;
  o.x = o.a1 & 0x1FF;
  // X is a nine-bit signed value: 500 becomes -12.
  if (o.x & 0x100) o.x -= 512;
  o.colour256 = (o.a0 & 0x2000) != 0;
  return true;
}

// Colour index of texel (tx, ty) of an OBJ, 0 when transparent or outside VRAM.
inline uint32_t obj_texel(const uint8_t* vram, const Obj& o, bool map1d, int32_t tx, int32_t ty) {
  // tx and ty must already lie within the OBJ, as a negative value would turn into a huge tile
  // number here.
  const uint32_t tr = static_cast<uint32_t>(ty) >> 3;
  const uint32_t tc = static_cast<uint32_t>(tx) >> 3;
  if (o.colour256) {
    // Tile numbers count 32-byte units, so a 256-colour tile takes two. For texel (8, 8) of a
    // 16-wide OBJ the step is 2 * 2 + 2 = 6 in one-dimensional mapping and 32 + 2 = 34 in
    // two-dimensional mapping.
    const uint32_t tile = o.tile + (map1d ? tr * (o.w / 8) * 2 : tr * 32) + tc * 2;
    const uint32_t off = kObjTileBase + tile * 32 + (ty & 7) * 8 + (tx & 7);
    return off < kVramSize ? vram[off] : 0;
  }
  const uint32_t tile = o.tile + (map1d ? tr * (o.w / 8) : tr * 32) + tc;
  const uint32_t off = kObjTileBase + tile * 32 + (ty & 7) * 4 + ((tx & 7) >> 1);
  return off < kVramSize ? (vram[off] >> ((tx & 1) * 4)) & 15 : 0;
}

// Walks the texels an OBJ shows on `line`: calls fn(screen x, index) for
// every non-transparent texel at screen columns 0..239. draw_w/draw_h is
// the drawn size of a regular OBJ (its texel size unless scaled).
template <typename Fn>
inline void walk_obj_line(const uint8_t* vram, const uint8_t* oam, const Obj& o, bool map1d,
                          int32_t line, int32_t draw_w, int32_t draw_h, Fn&& fn) {
  if (!o.affine) {
    const int32_t row = line - o.y;
    if (row < 0 || row >= draw_h) return;
    // A scaled OBJ samples the texel under the centre of each drawn row: 16 rows drawn as 8 use
    // row 1 first and row 15 last. Flipping comes afterwards and therefore works on texel rows.
    int32_t ty = draw_h == o.h ? row : (o.h * (2 * row + 1)) / (2 * draw_h);
    if (o.a1 & 0x2000) ty = o.h - 1 - ty;
    const bool hflip = (o.a1 & 0x1000) != 0;
    // Clips to the screen before the loop: x -12 starts at column 12 of the box, and x 240 or more
    // leaves an empty range.
    int32_t i0 = o.x < 0 ? -o.x : 0;
    int32_t i1 = 240 - o.x < draw_w ? 240 - o.x : draw_w;
    for (int32_t i = i0; i < i1; ++i) {
      int32_t tx = draw_w == o.w ? i : (o.w * (2 * i + 1)) / (2 * draw_w);
      if (hflip) tx = o.w - 1 - tx;
      const uint32_t index = obj_texel(vram, o, map1d, tx, ty);
      if (index) fn(static_cast<uint32_t>(o.x + i), index);
    }
    return;
  }
  const int32_t row = line - o.y;
  if (row < 0 || row >= o.box_h) return;
  const uint32_t g = (o.a1 >> 9) & 31;
  // The four parameters of a matrix sit in the last halfword of four successive OAM entries; group
  // 2 reads bytes 70, 78, 86 and 94.
  const int32_t pa = static_cast<int16_t>(rd16(oam, (4 * g + 0) * 8 + 6));
  const int32_t pb = static_cast<int16_t>(rd16(oam, (4 * g + 1) * 8 + 6));
  const int32_t pc = static_cast<int16_t>(rd16(oam, (4 * g + 2) * 8 + 6));
  const int32_t pd = static_cast<int16_t>(rd16(oam, (4 * g + 3) * 8 + 6));
  const int32_t iy = row - o.box_h / 2;
  const int32_t half_w = o.box_w / 2;
  int32_t i0 = o.x < 0 ? -o.x : 0;
  int32_t i1 = 240 - o.x < o.box_w ? 240 - o.x : o.box_w;
  for (int32_t i = i0; i < i1; ++i) {
    const int32_t ix = i - half_w;
    // Offsets are taken from the box centre and mapped to the texel centre. With pa 256 and pb 0,
    // ix -8 in a 16-wide OBJ gives texel 0.
    const int32_t tx = ((pa * ix + pb * iy) >> 8) + o.w / 2;
    const int32_t ty = ((pc * ix + pd * iy) >> 8) + o.h / 2;
    // A double-size box reaches beyond the texels, and this test also meets obj_texel's demand for
    // coordinates inside the OBJ.
    if (tx < 0 || tx >= o.w || ty < 0 || ty >= o.h) continue;
    const uint32_t index = obj_texel(vram, o, map1d, tx, ty);
    if (index) fn(static_cast<uint32_t>(o.x + i), index);
  }
}

void render_objs_240(Line& s) {
  const uint32_t bg_mode = s.dispcnt & 7;
  const bool map1d = (s.dispcnt & 0x40) != 0;
  const int32_t line = static_cast<int32_t>(s.line);
  const bool obj_first = (s.bldcnt & 0x10) != 0;
  const bool obj_second = (s.bldcnt & 0x1000) != 0;
  const uint8_t* obj_pal = s.palette + 0x200;

  for (int32_t n = 127; n >= 0; --n) {
    Obj o;
    if (!decode_obj(s.oam, static_cast<uint32_t>(n), bg_mode, false, o)) continue;
    int32_t draw_w = o.box_w, draw_h = o.box_h;
    // The move has to come before the vertical reject, since the record may bring an OBJ onto this
    // line or take it away. Affine OBJs are moved but keep their size.
    if (s.region_record) {
      const RegionObjPlacement pl = region_map_obj(*s.region_record, o.x, o.y, o.box_w, o.box_h,
                                                   o.tile, !o.affine, static_cast<uint32_t>(n));
      if (pl.hidden) continue;
      o.x = pl.x;
      o.y = pl.y;
      if (!o.affine) {
        draw_w = pl.draw_w;
        draw_h = pl.draw_h;
      }
    }
    // Cheap vertical reject before anything else.
    const int32_t row = line - o.y;
    if (row < 0 || row >= (o.affine ? o.box_h : draw_h)) continue;

    // Includes the OBJ number, so among OBJs of equal priority the lower number is in front. OBJ 5
    // at priority 2 has 517, ahead of the BGs at 640 to 643.
    const int32_t key = ((o.a2 >> 10) & 3) * 256 + n;
    const bool semi = ((o.a0 >> 10) & 3) == 1;
    const uint32_t pal_base = o.colour256 ? 0 : ((o.a2 >> 12) & 15) * 16;
    walk_obj_line(s.vram, s.oam, o, map1d, line, draw_w, draw_h, [&](uint32_t x, uint32_t index) {
      const uint8_t w = s.win[x];
      if (!(w & 0x10)) return;
      // A semi-transparent OBJ is a first target even when BLDCNT does not select OBJs, but the
      // window's effects bit still applies.
      const bool first = (obj_first || semi) && (w & 0x20);
      insert(s, x, rd16(obj_pal, (pal_base + index) * 2), key, 4, first, obj_second, semi);
    });
  }
}

bool overlay_valid(const OverlayImage* ov) {
  // The limits tie the later indexing together: a stride no smaller than the width keeps rows
  // apart, and both arrays must hold stride x height entries, apart from the padding after the
  // last row.
  return ov && ov->kind == 1 && ov->colour && ov->coverage && ov->width >= 1 && ov->width <= 64 &&
         ov->height >= 1 && ov->height <= 64 && ov->stride >= ov->width && ov->stride <= 64 &&
         ov->reserved0 == 0 && ov->reserved1 == 0;
}

void apply_overlay(Line& s, const OverlayImage& ov) {
  // The overlay stands in for BG2: it obeys that layer's window bit and its BLDCNT target bits,
  // and is recorded as layer 2.
  const int32_t iy = static_cast<int32_t>(s.line) - ov.y;
  if (iy < 0 || iy >= ov.height) return;
  const bool first_bit = (s.bldcnt & 0x04) != 0;
  const bool second = (s.bldcnt & 0x400) != 0;
  for (int32_t ix = 0; ix < ov.width; ++ix) {
    const int32_t sx = ov.x + ix;
    if (sx < 0 || sx >= 240) continue;
    const uint8_t w = s.win[sx];
    if (!(w & 0x04)) continue;
    const uint32_t a = ov.coverage[iy * ov.stride + ix];
    // Zero coverage leaves the pixel alone. Above 16 the unsigned 16 - a in the mix would wrap
    // around.
    if (a < 1 || a > 16) continue;
    const uint16_t oc = ov.colour[iy * ov.stride + ix];
    const uint16_t fc = s.front[sx].colour;
    auto mix = [a](uint32_t o, uint32_t f, uint32_t limit) {
      // Weighted sum in sixteenths, rounded by the 8: coverage 4 with 31 over 0 gives 132 >> 4 =
      // 8.
      const uint32_t v = (a * o + (16 - a) * f + 8) >> 4;
      return v > limit ? limit : v;
    };
    const uint32_t r = mix(oc & 31, fc & 31, 31);
    // Green is mixed with six bits, the five usual ones above bit 15 as the lowest: green 5 with
    // bit 15 set counts as 11. The packing below splits it again.
    const uint32_t g6 = mix(((oc >> 4) & 62) | (oc >> 15), ((fc >> 4) & 62) | (fc >> 15), 63);
    const uint32_t b = mix((oc >> 10) & 31, (fc >> 10) & 31, 31);
    const uint16_t colour = static_cast<uint16_t>(r | ((g6 >> 1) << 5) | (b << 10) | ((g6 & 1) << 15));
    // The covered pixel must be saved first, so that the effect stage can blend the overlay with
    // it.
    s.behind[sx] = s.front[sx];
    set_pixel(s.front[sx], colour, kKeyOverride, 2, first_bit && (w & 0x20), second, false);
  }
}

void apply_bitmap_override(Line& s, const uint16_t* picture) {
  const bool first_bit = (s.bldcnt & 0x04) != 0;
  const bool second = (s.bldcnt & 0x400) != 0;
  const uint16_t* row = picture + s.line * 240;
  for (uint32_t x = 0; x < 240; ++x) {
    // Region tiles show through the picture and keep their BG key, so the OBJs inserted later
    // still sort against them by priority.
    if (s.region[x].opaque) {
      s.front[x] = s.region[x];
    } else {
      set_pixel(s.front[x], row[x], kKeyOverride, 2, first_bit && (s.win[x] & 0x20), second, false);
    }
    // The BGs found earlier must not blend with the picture. An OBJ drawn later can still push the
    // picture into this slot.
    s.behind[x] = kEmptyPixel;
  }
}

void compute_windows(Line& s, const uint8_t* obj_window) {
  const uint16_t dispcnt = s.dispcnt;
  if (!(dispcnt & 0xE000)) {
    // All six bits set: without windows, every layer and the colour effects are allowed
    // everywhere.
    std::memset(s.win, 0x3F, sizeof(s.win));
    return;
  }
  const uint16_t winin = rd16(s.regs, kWinin);
  const uint16_t winout = rd16(s.regs, kWinout);
  bool in0 = false, in1 = false;
  uint32_t l0 = 0, r0 = 0, l1 = 0, r1 = 0;
  if (dispcnt & 0x2000) {
    const uint16_t v = rd16(s.regs, kWin0v);
    // The vertical test is the same for the whole line, so it is done once and only the horizontal
    // edges are tested per pixel.
    in0 = window_edge_inside(v >> 8, v & 0xFF, 160, s.line);
    const uint16_t h = rd16(s.regs, kWin0h);
    l0 = h >> 8;
    r0 = h & 0xFF;
  }
  if (dispcnt & 0x4000) {
    const uint16_t v = rd16(s.regs, kWin1v);
    in1 = window_edge_inside(v >> 8, v & 0xFF, 160, s.line);
    const uint16_t h = rd16(s.regs, kWin1h);
    l1 = h >> 8;
    r1 = h & 0xFF;
  }
  const uint8_t c0 = winin & 0x3F, c1 = (winin >> 8) & 0x3F;
  const uint8_t cobj = (winout >> 8) & 0x3F, cout = winout & 0x3F;
  for (uint32_t x = 0; x < 240; ++x) {
    uint8_t c;
    // The order of the tests is the precedence: window 0, window 1, OBJ window, then outside.
    if (in0 && window_edge_inside(l0, r0, 240, x)) {
      c = c0;
    } else if (in1 && window_edge_inside(l1, r1, 240, x)) {
      c = c1;
    } else if (obj_window && obj_window[x]) {
      c = cobj;
    } else {
      c = cout;
    }
    s.win[x] = c;
  }
}

}  // namespace

// Marks each column where a window OBJ has a non-transparent texel. Several OBJs may mark the same
// column, so their order does not matter, and the region record is not applied to them.
void build_obj_window_mask(uint8_t mask[240], uint32_t line, uint8_t dispcnt_low,
                           const uint8_t* vram, const uint8_t* oam) {
  std::memset(mask, 0, 240);
  const uint32_t bg_mode = dispcnt_low & 7;
  const bool map1d = (dispcnt_low & 0x40) != 0;
  for (int32_t n = 127; n >= 0; --n) {
    Obj o;
    if (!decode_obj(oam, static_cast<uint32_t>(n), bg_mode, true, o)) continue;
    walk_obj_line(vram, oam, o, map1d, static_cast<int32_t>(line), o.box_w, o.box_h,
                  [&](uint32_t x, uint32_t) { mask[x] = 1; });
  }
}

void render_line_240(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* regs,
                     const uint8_t* vram, const uint8_t* oam, const uint8_t* palette) {
  // Has to come before the row offsets are formed: a row is 720 bytes, three for each of 240
  // pixels.
  if (line >= 160) return;
  render_row_240(out + line * 720, g_ppu_cap_tag_map ? g_ppu_cap_tag_map + line * 240 : nullptr,
                 line, dispcnt, regs, vram, oam, palette);
}

void render_row_240(uint8_t* row, uint8_t* tag_row, uint32_t line, uint16_t dispcnt,
                    const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette) {
  if (line >= 160) return;
  // Forced blank makes the row white without reading any graphics memory, and tag_row is left as
  // it was.
  if (dispcnt & 0x80) {
    std::memset(row, 0xFF, 720);
    return;
  }

  Line s;
  s.line = line;
  s.dispcnt = dispcnt;
  s.bldcnt = rd16(regs, kBldcnt);
  s.regs = regs;
  s.vram = vram;
  s.oam = oam;
  s.palette = palette;
  // Checked again for every line, so an invalid record behaves as if none were installed and the
  // stages below need only a null test.
  s.region_record = region_record_valid(g_ppu_region) ? g_ppu_region : nullptr;

  uint8_t obj_window[240];
  const bool obj_window_on = (dispcnt & 0x8000) != 0;
  if (obj_window_on) build_obj_window_mask(obj_window, line, static_cast<uint8_t>(dispcnt), vram, oam);
  compute_windows(s, obj_window_on ? obj_window : nullptr);

  std::memset(s.bg_present, 0, sizeof(s.bg_present));
  // The override reads this row even when no record is active, so it must be emptied in both
  // cases.
  if (g_ppu_bitmap_override || s.region_record) {
    for (uint32_t x = 0; x < 240; ++x) s.region[x] = kEmptyPixel;
  }

  switch (dispcnt & 7) {
    case 0:
      if (dispcnt & 0x0800) render_text_bg_240(s, 3, 0x0E, 0x1C);
      if (dispcnt & 0x0400) render_text_bg_240(s, 2, 0x0C, 0x18);
      if (dispcnt & 0x0200) render_text_bg_240(s, 1, 0x0A, 0x14);
      if (dispcnt & 0x0100) render_text_bg_240(s, 0, 0x08, 0x10);
      break;
    case 1:
      if (dispcnt & 0x0400) render_affine_bg_240(s, 2, 0x0C, 0x20);
      if (dispcnt & 0x0200) render_text_bg_240(s, 1, 0x0A, 0x14);
      if (dispcnt & 0x0100) render_text_bg_240(s, 0, 0x08, 0x10);
      break;
    case 2:
      if (dispcnt & 0x0800) render_affine_bg_240(s, 3, 0x0E, 0x30);
      if (dispcnt & 0x0400) render_affine_bg_240(s, 2, 0x0C, 0x20);
      break;
    case 3:
    case 4:
    case 5:
      if (dispcnt & 0x0400) render_bitmap_bg2(s, dispcnt & 7);
      break;
    default:
      break;  // modes 6 and 7 have no BG
  }
  int32_t bg_key[4];
  // Must match the key in render_text_bg_240, because region pixels carry that one into the front
  // records where these are used.
  for (uint32_t b = 0; b < 4; ++b) bg_key[b] = (rd16(regs, kBg0cnt + 2 * b) & 3) * 256 + 128 + static_cast<int32_t>(b);
  resolve_bgs(s, bg_key);

  // The override comes first, so an overlay installed at the same time is not drawn.
  if (g_ppu_bitmap_override) {
    apply_bitmap_override(s, g_ppu_bitmap_override);
  } else if (overlay_valid(g_ppu_overlay)) {
    apply_overlay(s, *g_ppu_overlay);
  }

  // OBJs come last because insert compares them with finished front and behind records, including
  // a picture or overlay.
  if (dispcnt & 0x1000) render_objs_240(s);

  apply_effects_240(s.front, s.behind, s.bldcnt, rd16(regs, kBldalpha), rd16(regs, kBldy), row, tag_row);
}

}  // namespace gba
