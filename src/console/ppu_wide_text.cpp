// Text BGs of the widened view: the console's map continued over the margins
// (wrapped both ways), corrected per pixel by the game layer's hooks (column
// remap, row source, margin map entries, overrides and fills) and overlaid
// with highlight tiles. Tile rows are decoded once into a small cache and,
// where nothing is asked per pixel, written in runs to the end of their map
// tile.
//
// The cache assumes that the hooks answer alike for every pixel of one map
// tile; QUILLON_WS_TILE_CACHE_CHECK=1 fetches every cached pixel again the
// slow way and stops the process on the first difference.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu_hooks.h"
#include "console/ppu_render.h"
#include "console/ppu_wide_line.h"
#include "runtime/env.h"

namespace gba {

namespace {

constexpr uint32_t kVramSize = 0x18000;

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
// A palette colour in one load (the host is little-endian like the console).
inline uint16_t palette_colour(const uint8_t* palette, uint32_t number) {
  uint16_t c;
  std::memcpy(&c, palette + number * 2, 2);
  return c;
}

bool cache_check_on() {
  static const bool on = [] {
    const char* v = env_text("QUILLON_WS_TILE_CACHE_CHECK");
    return v && v[0] == '1';
  }();
  return on;
}

inline bool outside_picture(int32_t gx) { return static_cast<uint32_t>(gx) >= 240; }

// One decoded tile row: the colour numbers of the eight map-tile columns in
// screen order (0 transparent), the map entry they came from and the key
// they were built for.
struct TileRow {
  bool valid = false;
  int32_t tile_column = 0;  // unwrapped: (HOFS + guest column) >> 3
  uint32_t map_y = 0;
  bool margin = false;
  uint16_t entry = 0;
  uint8_t colour[8] = {};
};

// Everything one layer's row needs, set up once per call.
struct TextLayer {
  const WideLine* s;
  uint32_t layer;
  uint32_t hofs, vofs;
  uint32_t width, height;
  bool colour256;
  uint32_t char_base, screen_base;
  bool margin_hook;  // g_ppu_margin_pixel_entry set
  bool served;
  bool override_on;
  bool fill_on;

  uint16_t vram_entry(uint32_t mx, uint32_t my) const {
    const uint32_t block = (mx >> 8) + (my >= 256 ? (width == 512 ? 2 : 1) : 0);
    return rd16(s->vram, screen_base + 2 * (block * 1024 + ((my >> 3) & 31) * 32 + ((mx >> 3) & 31)));
  }

  // The map entry of a pixel after the hooks; false when the margin hook
  // leaves the layer transparent there (entry then 0).
  __attribute__((always_inline)) bool resolve_entry(int32_t gx, bool margin, uint32_t mx, uint32_t my,
                                                    uint16_t& entry) const {
    const uint16_t from_vram = vram_entry(mx, my);
    if (margin) {
      uint16_t e = from_vram;
      const int32_t answer = g_ppu_margin_pixel_entry(layer, gx, s->line, &e);
      if (answer == 1) {
        entry = e;
        return true;
      }
      if (answer == 2) {
        entry = from_vram;
        return true;
      }
      entry = 0;
      return false;
    }
    entry = from_vram;
    if (override_on) {
      uint16_t e = entry;
      if (g_ppu_margin_map_entry_at(layer, gx, s->line, entry, &e) == 1) entry = e;
    }
    if (entry == 0 && fill_on) {
      uint16_t e = 0;
      if (g_ppu_margin_map_entry(layer, gx, s->line, &e) == 1) entry = e;
    }
    return true;
  }

  // Colour number of map-tile column c (0..7, screen order) of tile row
  // `my & 7` under `entry`; 0 when transparent.
  uint32_t texel(uint16_t entry, uint32_t my, uint32_t c) const {
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    const uint32_t tc = (entry & 0x400) ? 7 - c : c;
    if (colour256) {
      const uint32_t off = char_base + tile * 64 + r * 8 + tc;
      return off < kVramSize ? s->vram[off] : 0;
    }
    const uint32_t off = char_base + tile * 32 + r * 4 + (tc >> 1);
    if (off >= kVramSize) return 0;
    const uint32_t nibble = (s->vram[off] >> ((tc & 1) * 4)) & 15;
    return nibble ? ((entry >> 12) & 15) * 16 + nibble : 0;
  }

  // Decodes the tile row of `row.entry` at map y `my` into colour numbers,
  // eight bytes at once.
  void decode(TileRow& row, bool drawn, uint32_t my) const {
    uint64_t numbers = 0;
    const uint16_t entry = row.entry;
    const uint32_t tile = entry & 0x3FF;
    const uint32_t r = (entry & 0x800) ? 7 - (my & 7) : (my & 7);
    if (drawn && colour256) {
      const uint32_t off = char_base + tile * 64 + r * 8;
      if (off + 8 <= kVramSize) std::memcpy(&numbers, s->vram + off, 8);
    } else if (drawn) {
      const uint32_t off = char_base + tile * 32 + r * 4;
      if (off + 4 <= kVramSize) {
        uint32_t nibbles;
        std::memcpy(&nibbles, s->vram + off, 4);  // texel c in bits 4c..4c+3
        // Even texels are the low nibbles, odd ones the high: spread each
        // set to every other byte and interleave them.
        auto spread = [](uint64_t v) {
          v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
          return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
        };
        numbers = spread(nibbles & 0x0F0F0F0F) | (spread((nibbles >> 4) & 0x0F0F0F0F) << 8);
        // Colour number = palette x 16 + nibble where the nibble is not 0
        // (no carry: the nibble stays below 16).
        const uint64_t nonzero = ((numbers + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7;
        numbers |= (nonzero * 0xFF) & (0x0101010101010101ull * (((entry >> 12) & 15) * 16));
      }
    }
    if (entry & 0x400) numbers = __builtin_bswap64(numbers);
    std::memcpy(row.colour, &numbers, 8);
  }

  // The highlight blend of one pixel of colour number `number` and colour
  // `colour`; returns the colour to draw.
  uint16_t highlight(uint16_t colour, uint32_t number, int32_t gx, int32_t sl, uint32_t mx, uint32_t my,
                     uint16_t entry) const {
    if ((number & 15) != (static_cast<uint32_t>(g_ppu_highlight_palette) & 15)) return colour;
    uint16_t h = 0;
    const int32_t answer = g_ppu_highlight_world ? g_ppu_highlight_world(layer, gx, sl, entry, &h)
                                                 : g_ppu_highlight_ring(layer, mx >> 3, my >> 3, entry, &h);
    if (!answer) return colour;
    const uint32_t tile = h & 0x3FF;
    const uint32_t r = (h & 0x800) ? 7 - (my & 7) : (my & 7);
    const uint32_t c = (h & 0x400) ? 7 - (mx & 7) : (mx & 7);
    const uint32_t off = char_base + tile * 32 + r * 4 + (c >> 1);
    if (off >= kVramSize) return colour;
    const uint32_t nibble = (s->vram[off] >> ((c & 1) * 4)) & 15;
    if (!nibble) return colour;
    const uint16_t hc = rd16(s->palette, (((h >> 12) & 15) * 16 + nibble) * 2);
    uint32_t w = static_cast<uint32_t>(g_ppu_highlight_alpha);
    if (w > 16) w = 16;
    return rgb555_blend(colour, hc, w, 16 - w);
  }
};

[[noreturn]] void cache_mismatch(uint32_t layer, int32_t line, int32_t gx, uint32_t mx, uint32_t my, bool margin,
                                 uint32_t cached, uint16_t cached_entry, int32_t direct, uint16_t direct_entry) {
  std::fprintf(stderr,
               "ws tile cache MISMATCH layer=%u y=%d hx=%d tex=(%u,%u) provider=%d: cache=(%d,%04X) pixel=(%d,%04X)\n",
               layer, line, gx, mx, my, margin ? 1 : 0, static_cast<int>(cached), cached_entry, direct,
               direct_entry);
  std::fflush(stderr);
  std::abort();
}

// The row of a layer whose column and line nobody remaps, tile by tile: one
// map entry (and one round of entry hooks) per map tile, except for margin
// pixels the game layer does not serve, which ask the margin hook each.
template <bool kWindows, bool kLive, bool kHighlight>
void text_row_by_tiles(const TextLayer& t, WideLine& s, uint32_t first, uint32_t end) {
  const uint32_t b = t.layer;
  const uint8_t bit = static_cast<uint8_t>(1u << b);
  const int32_t L = s.origin;
  const int32_t line = s.line;
  const uint32_t my = (t.vofs + static_cast<uint32_t>(line)) & (t.height - 1);
  const bool line_outside = static_cast<uint32_t>(line) >= 160;
  uint16_t* __restrict const colour_row = s.bg_colour[b];
  uint8_t* __restrict const present = s.bg_present;
  const uint8_t* __restrict const control = s.control;
  const uint8_t* const palette = s.palette;

  auto colour_of = [&](uint32_t number, int32_t gx, uint32_t mx, uint16_t entry) {
    const uint16_t colour = palette_colour(palette, number);
    if constexpr (kHighlight) return t.highlight(colour, number, gx, line, mx, my, entry);
    return colour;
  };

  TileRow cache;
  uint32_t x = first;
  while (x < end) {
    const int32_t gx = static_cast<int32_t>(x) - L;
    const uint32_t ux = t.hofs + static_cast<uint32_t>(gx);
    const uint32_t mx = ux & (t.width - 1);
    const uint32_t c0 = mx & 7;
    uint32_t n = 8 - c0;
    if (n > end - x) n = end - x;
    bool margin = false;
    if (t.margin_hook) {
      // Never across the border between the picture and a margin.
      if (gx < 0) {
        if (static_cast<uint32_t>(-gx) < n) n = static_cast<uint32_t>(-gx);
      } else if (gx < 240 && static_cast<uint32_t>(240 - gx) < n) {
        n = static_cast<uint32_t>(240 - gx);
      }
      margin = outside_picture(gx) || line_outside;
    }
    const bool outside = outside_picture(gx);
    if (margin && !t.served) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t xi = x + i;
        if (kWindows && !(control[xi] & bit) && !(kLive && outside)) continue;
        const int32_t gi = gx + static_cast<int32_t>(i);
        uint16_t entry = 0;
        if (!t.resolve_entry(gi, true, mx + i, my, entry)) continue;
        const uint32_t number = t.texel(entry, my, c0 + i);
        if (!number) continue;
        colour_row[xi] = colour_of(number, gi, mx + i, entry);
        present[xi] |= bit;
      }
      x += n;
      continue;
    }
    const int32_t tile_column = static_cast<int32_t>(ux) >> 3;
    if (!(cache.valid && cache.tile_column == tile_column && cache.margin == margin)) {
      const bool drawn = t.resolve_entry(gx, margin, mx, my, cache.entry);
      t.decode(cache, drawn, my);
      cache.valid = true;
      cache.tile_column = tile_column;
      cache.map_y = my;
      cache.margin = margin;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t xi = x + i;
      if (kWindows && !(control[xi] & bit) && !(kLive && outside)) continue;
      const uint32_t number = cache.colour[c0 + i];
      if (!number) continue;
      colour_row[xi] = colour_of(number, gx + static_cast<int32_t>(i), mx + i, cache.entry);
      present[xi] |= bit;
    }
    x += n;
  }
}

}  // namespace

bool wide_layer_columns(const WideLine& s, uint32_t layer_bit, uint32_t& first, uint32_t& end) {
  first = 0;
  end = s.width;
  if (s.box_on && (s.scene_layers & layer_bit)) {
    if (s.line < s.box.y0 || s.line >= s.box.y1) return false;
    auto clamp = [&](int32_t v) { return v < 0 ? 0u : (static_cast<uint32_t>(v) > s.width ? s.width : static_cast<uint32_t>(v)); };
    first = clamp(s.box.x0);
    end = clamp(s.box.x1);
  }
  return first < end;
}

void render_text_bg_wide(WideLine& s, uint32_t b, uint32_t cnt_offset, uint32_t hofs_offset) {
  if (!(s.dispcnt & (0x100u << b))) return;
  uint32_t first, end;
  if (!wide_layer_columns(s, 1u << b, first, end)) return;

  const uint16_t cnt = rd16(s.regs, cnt_offset);
  TextLayer t;
  t.s = &s;
  t.layer = b;
  t.hofs = rd16(s.regs, hofs_offset) & 0x1FF;
  t.vofs = rd16(s.regs, hofs_offset + 2) & 0x1FF;
  t.width = (cnt & 0x4000) ? 512 : 256;
  t.height = (cnt & 0x8000) ? 512 : 256;
  t.colour256 = (cnt & 0x80) != 0;
  t.char_base = ((cnt >> 2) & 3) * 0x4000;
  t.screen_base = ((cnt >> 8) & 31) * 0x800;
  t.margin_hook = g_ppu_margin_pixel_entry != nullptr;
  t.served = t.margin_hook && g_ppu_fine_scroll &&
             g_ppu_fine_scroll(b) == static_cast<int32_t>(t.hofs & 7);
  t.override_on = t.served && g_ppu_margin_map_entry_at && ((g_ppu_margin_layers >> b) & 1);
  t.fill_on = t.served && g_ppu_margin_map_entry;

  // Per-row switches.
  const uint32_t bit = 1u << b;
  const bool remap = g_ppu_line_scroll && ((static_cast<uint32_t>(g_ppu_bg_row_layers) >> b) & 1);
  int8_t status[kWideMaxColumns];
  int32_t remapped_column[kWideMaxColumns];
  bool batch = false;
  const uint32_t batch_base = first;
  if (remap && g_ppu_bg_row_extend && s.width <= kWideMaxColumns) {
    if (g_ppu_bg_row_extend(b, s.line, static_cast<int32_t>(first) - s.view_origin, end - first, status,
                            remapped_column)) {
      batch = true;
      while (first < end && status[first - batch_base] < 0) ++first;
      while (end > first && status[end - 1 - batch_base] < 0) --end;
      if (first == end) return;
    }
  }
  const bool scroll_per_pixel = remap && !batch;
  const bool row_source = g_ppu_bg_row_source && ((static_cast<uint32_t>(g_ppu_margin_flags) >> b) & 1);
  const bool highlight = (g_ppu_highlight_world || g_ppu_highlight_ring) && !t.colour256 &&
                         ((static_cast<uint32_t>(g_ppu_highlight_layers) >> b) & 1);
  const bool check = cache_check_on();
  const bool runs = !row_source && !scroll_per_pixel && !check;
  const bool live_margins = g_ppu_margins_live != 0;
  const bool line_outside = static_cast<uint32_t>(s.line) >= 160;
  const int32_t L = s.origin;
  const int32_t line = s.line;

  if (runs && !batch) {
    if (!s.windows) {
      // Every column lets every layer through: the live switch changes nothing.
      highlight ? text_row_by_tiles<false, false, true>(t, s, first, end)
                : text_row_by_tiles<false, false, false>(t, s, first, end);
    } else if (live_margins) {
      highlight ? text_row_by_tiles<true, true, true>(t, s, first, end)
                : text_row_by_tiles<true, true, false>(t, s, first, end);
    } else {
      highlight ? text_row_by_tiles<true, false, true>(t, s, first, end)
                : text_row_by_tiles<true, false, false>(t, s, first, end);
    }
    return;
  }

  uint16_t* const colour_row = s.bg_colour[b];
  uint8_t* const present = s.bg_present;
  const uint8_t* const control = s.control;
  const uint8_t* const palette = s.palette;

  auto may_draw = [&](uint32_t x, int32_t own_gx) {
    return (control[x] & bit) || (live_margins && outside_picture(own_gx));
  };
  auto put = [&](uint32_t x, uint32_t number, int32_t gx, int32_t sl, uint32_t mx, uint32_t my, uint16_t entry) {
    uint16_t colour = palette_colour(palette, number);
    if (highlight) colour = t.highlight(colour, number, gx, sl, mx, my, entry);
    colour_row[x] = colour;
    present[x] |= static_cast<uint8_t>(bit);
  };

  TileRow cache;
  uint32_t x = first;
  while (x < end) {
    const int32_t own_gx = static_cast<int32_t>(x) - L;
    const int32_t st = batch ? status[x - batch_base] : 0;
    if (st < 0 || !may_draw(x, own_gx)) {
      ++x;
      continue;
    }
    int32_t gx = own_gx;
    bool remapped = false;
    if (st > 0) {
      gx = remapped_column[x - batch_base];
      remapped = true;
    } else if (scroll_per_pixel) {
      int32_t g = gx;
      const int32_t answer = g_ppu_line_scroll(b, static_cast<int32_t>(x) - s.view_origin, line, &g);
      if (answer < 0) {
        ++x;
        continue;
      }
      if (answer > 0) {
        gx = g;
        remapped = true;
      }
    }
    // A margin column showing a picture column obeys that column's window.
    if (remapped && outside_picture(own_gx) && !outside_picture(gx) && !(s.picture_control[gx] & bit)) {
      ++x;
      continue;
    }
    int32_t sl = line;
    if (row_source) {
      int32_t v = line;
      const int32_t answer = g_ppu_bg_row_source(b, static_cast<int32_t>(x) - s.view_origin, line, &v);
      if (answer < 0) {
        ++x;
        continue;
      }
      if (answer > 0) sl = v;
    }

    const uint32_t ux = t.hofs + static_cast<uint32_t>(gx);
    const uint32_t mx = ux & (t.width - 1);
    const uint32_t my = (t.vofs + static_cast<uint32_t>(sl)) & (t.height - 1);
    const int32_t tile_column = static_cast<int32_t>(ux) >> 3;
    const bool margin = t.margin_hook && (outside_picture(gx) || line_outside);
    const bool reusable = !margin || t.served;
    const bool hit = reusable && cache.valid && cache.tile_column == tile_column && cache.map_y == my &&
                     cache.margin == margin;
    if (!hit) {
      const bool drawn = t.resolve_entry(gx, margin, mx, my, cache.entry);
      t.decode(cache, drawn, my);
      cache.valid = true;
      cache.tile_column = tile_column;
      cache.map_y = my;
      cache.margin = margin;
    } else if (check) {
      uint16_t entry = 0;
      const bool drawn = t.resolve_entry(gx, margin, mx, my, entry);
      const uint32_t number = drawn ? t.texel(entry, my, mx & 7) : 0;
      const int32_t direct = number ? static_cast<int32_t>(number) : -1;
      const uint32_t cached = cache.colour[mx & 7];
      const int32_t cached_or_none = cached ? static_cast<int32_t>(cached) : -1;
      if (direct != cached_or_none || entry != cache.entry) {
        cache_mismatch(b, line, gx, mx, my, margin, cached, cache.entry, direct, entry);
      }
    }

    const uint32_t c0 = mx & 7;
    if (cache.colour[c0]) put(x, cache.colour[c0], gx, sl, mx, my, cache.entry);
    uint32_t n = 1;
    if (runs && !remapped && reusable) {
      n = 8 - c0;
      if (n > end - x) n = end - x;
      if (t.margin_hook) {
        // Never across the border between the picture and a margin.
        if (own_gx < 0) {
          if (static_cast<uint32_t>(-own_gx) < n) n = static_cast<uint32_t>(-own_gx);
        } else if (own_gx < 240 && static_cast<uint32_t>(240 - own_gx) < n) {
          n = static_cast<uint32_t>(240 - own_gx);
        }
      }
      for (uint32_t i = 1; i < n; ++i) {
        const uint32_t xi = x + i;
        const int32_t gi = own_gx + static_cast<int32_t>(i);
        if (batch) {
          const int32_t sti = status[xi - batch_base];
          if (sti > 0) {
            n = i;  // a remapped column starts afresh
            break;
          }
          if (sti < 0) continue;
        }
        if (!may_draw(xi, gi)) continue;
        const uint32_t number = cache.colour[c0 + i];
        if (number) put(xi, number, gi, sl, mx + i, my, cache.entry);
      }
    }
    x += n;
  }
}

}  // namespace gba
