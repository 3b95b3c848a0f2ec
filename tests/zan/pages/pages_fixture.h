// A synthetic cartridge for the page painters: the common art's four A7
// archives at the release's addresses, every art tile carrying its own
// colour-index pattern, palettes that differ from one another, the amount
// badge, the tile palette tables, portraits, and (USA) the font, the item
// icons and a name graphic. Expected pixels are worked out from these
// patterns and the painters' tables, never read back from a painter.
// Also: the in-game menu's character table and a backdrop of known pixels,
// standing in for the menu art.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../data/rom_builder.h"
#include "a7_encoder.h"
#include "runtime/scoped_calls.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_painter.h"
#include "zan/pages/sheet_art.h"
#include "zan/release.h"

namespace pages_test {

// The Japanese release's item icons lie past the USA image's end.
constexpr uint32_t kImageSize = zan::rel::kJapanese ? 0x738000 : 0x730000;
constexpr uint32_t kBackground = 0xFF102030;  // what a test canvas starts as

inline uint32_t mix(uint32_t h) {
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// The colour index of pixel (c, r) of art tile n (0 transparent).
inline uint32_t tile_index(int n, int c, int r) { return mix(static_cast<uint32_t>(n * 4099 + r * 8 + c)) & 15; }
// The Japanese font's proportional codes keep their ink in columns
// jp_left .. jp_left + jp_width - 2 (the first pixel of row 0 and the last
// of row 15 always inked), so they measure to jp_left and jp_width.
inline bool jp_measured(int code) {
  return (code >= 5 && code <= 7) || (code >= 175 && code <= 236) || (code >= 895 && code <= 921);
}
inline int jp_left(int code) { return code % 3; }
inline int jp_width(int code) { return 3 + code % 4; }
// Of pixel (c, r) of an 8 x 16 glyph cell `seed` (glyph code, or plate cell).
inline uint32_t glyph_index(int seed, int c, int r) {
  const uint32_t h = mix(static_cast<uint32_t>(seed * 7919 + r * 8 + c + 0x5000));
  const uint32_t noise = (h & 3) == 0 ? 0 : (h >> 4) & 15;
  if (!zan::rel::kJapanese || !jp_measured(seed)) return noise;
  const int lo = jp_left(seed), hi = lo + jp_width(seed) - 2;
  if (c < lo || c > hi) return 0;
  if ((r == 0 && c == lo) || (r == 15 && c == hi)) return noise ? noise : 5;
  return noise;
}
// The pen advance of a Japanese code in this font (Part of the fixture's
// design, not read from the painter): measured codes their ink plus one,
// 0xEFFF 4, every other code 8.
inline int jp_advance(int code) {
  if (code == 0xEFFF) return 4;
  return jp_measured(code) ? jp_width(code) : 8;
}
// Bytes of a 4bpp picture of `rows` rows from an index function.
template <typename Index>
std::vector<uint8_t> cells(int rows, Index index) {
  std::vector<uint8_t> out(static_cast<size_t>(rows) * 4, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 8; ++c) out[r * 4 + c / 2] |= static_cast<uint8_t>(index(c, r) << ((c & 1) * 4));
  return out;
}
inline std::vector<uint8_t> tile_bytes(int n) {
  return cells(8, [n](int c, int r) { return tile_index(n, c, r); });
}

// The 15-bit colours: palette 4 of bank 1 (text and digits) has a dark
// colour at every even index and a light one at every odd index.
inline uint32_t bgr(int bank, int p, int i) {
  if (bank == 1 && p == 4) {
    const uint32_t v = (i % 2 == 0) ? static_cast<uint32_t>(i / 2) : 20 + static_cast<uint32_t>(i / 2);
    return v | (v + 1) << 5 | v << 10;
  }
  return mix(static_cast<uint32_t>(bank * 1000 + p * 16 + i)) & 0x7FFF;
}
inline uint32_t argb(uint32_t c) {
  const auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return 0xFF000000u | w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}
inline uint32_t colour(int bank, int p, int i) { return argb(bgr(bank, p, i)); }
inline bool dark(uint32_t c) { return 3 * ((c >> 16) & 255) + 6 * ((c >> 8) & 255) + (c & 255) < 1000; }

// 4-bit table entries by tile, two a byte (high nibble first).
inline int kind_palette(int m) { return (m * 5 + 3) % 16; }
inline int gauge_palette(int tile) { return (tile * 3 + 1) % 16; }
inline int icon_palette(int id) { return (id * 7) % 16; }
inline int font_width(int code) { return 3 + code % 6; }  // codes 0..87 have a width byte of their own

// Portrait n's tiles (36 on the 18-entry road, 30 on the 15-entry one).
inline int portrait_tile(int n, int k) { return 2000 + 40 * n + k; }
constexpr int kPlate = 5, kPlateColumns = 3;  // name graphic 5: three cells
constexpr uint32_t kIconArchive = 0x08100000, kIconTable = 0x08100800;  // for paint_archive_icon
constexpr uint32_t kShortIconArchive = 0x08101000;                      // entry 3 missing

struct Options {
  int missing_archive = -1;  // this art archive gets a bad tag
  bool portraits18 = true;   // else the 18-entry archive is absent
};

struct PagesRom : data_test::Rom {
  explicit PagesRom(Options o = {}) : Rom(kImageSize) {
    a7_test::Image image(kImageSize);
    const int first[5] = {0, 9, 250, 314, 420};
    const int variants[4] = {3, 4, 3, 4}, bits[4] = {4, 3, 8, 0};
    for (int a = 0; a < 4; ++a) {
      std::vector<std::vector<uint8_t>> entries;
      std::vector<uint8_t> all;
      for (int t = first[a]; t < first[a + 1]; t += 40) {
        std::vector<uint8_t> entry;
        for (int n = t; n < first[a + 1] && n < t + 40; ++n) {
          const std::vector<uint8_t> b = tile_bytes(n);
          entry.insert(entry.end(), b.begin(), b.end());
        }
        all.insert(all.end(), entry.begin(), entry.end());
        entries.push_back(entry);
      }
      const std::vector<uint8_t> dictionary(all.begin(), all.begin() + std::min<size_t>(all.size(), 256));
      a7_test::put_archive(image, zan::rel::kSheetArtArchives[a], variants[a], bits[a], entries, dictionary);
      if (a == o.missing_archive) image.put(zan::rel::kSheetArtArchives[a], {0x41, 0x36});
    }
    for (int bank = 1; bank <= 2; ++bank) {
      const uint32_t at = bank == 1 ? zan::rel::kSheetPalettes1 : zan::rel::kSheetPalettes2;
      for (int k = 0; k < 256; ++k) {
        const uint32_t c = bgr(bank, k / 16, k % 16);
        image.put(at + 2 * k, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
      }
    }
    // The badge: entries 8 and 9 (only 32..63 of entry 8 is used).
    std::vector<std::vector<uint8_t>> badge(10, std::vector<uint8_t>(64, 0x11));
    badge[8] = badge_bytes(0);
    badge[9] = badge_bytes(1);
    a7_test::put_archive(image, zan::rel::kAmountBadgeArchive, 4, 2, badge, {1, 2, 3, 4});
    nibbles(image, zan::rel::kKindIconPalettes, 38, kind_palette);
    nibbles(image, zan::rel::kGaugePalettes, 210, gauge_palette);
    // Portraits 1 and 2 on both roads, palettes 0..3.
    for (int road = 0; road < 2; ++road) {
      const int per = road == 0 ? 18 : 15;
      std::vector<std::vector<uint8_t>> entries;
      for (int n = 1; n <= 2; ++n)
        for (int e = 0; e < per; ++e) {
          std::vector<uint8_t> entry;
          for (int k = 2 * e; k < 2 * e + 2; ++k) {
            const std::vector<uint8_t> b = tile_bytes(portrait_tile(n, k));
            entry.insert(entry.end(), b.begin(), b.end());
          }
          entries.push_back(entry);
        }
      const uint32_t at = road == 0 ? zan::rel::kPortraits18 : zan::rel::kPortraits15;
      a7_test::put_archive(image, at, 3, 6, entries, {9, 9, 9, 9});
      if (road == 0 && !o.portraits18) image.put(at, {0, 0});
    }
    for (int k = 0; k < 64; ++k) {
      const uint32_t c = bgr(3, k / 16, k % 16);
      image.put(zan::rel::kPortraitPalettes + 2 * k, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
    }
    // Archive icons: 2 x 2 entries of two tiles each, and one cut short.
    std::vector<std::vector<uint8_t>> icons;
    for (int e = 0; e < 4; ++e) {
      std::vector<uint8_t> b = tile_bytes(3000 + 2 * e), c = tile_bytes(3001 + 2 * e);
      b.insert(b.end(), c.begin(), c.end());
      icons.push_back(b);
    }
    a7_test::put_archive(image, kIconArchive, 4, 4, icons, {0});
    a7_test::put_archive(image, kShortIconArchive, 4, 4, {icons[0], icons[1], icons[2]}, {0});
    for (int k = 0; k < 4; ++k) image.put(kIconTable + k, {static_cast<uint8_t>((k + 9) << 4)});
#if defined(ASHGROVE_RELEASE_USA)
    for (int code = 0; code < 256; ++code) {
      image.put(zan::rel::kFontGlyphs + 64 * code, cells(16, [code](int c, int r) { return glyph_index(code, c, r); }));
    }
    for (int code = 0; code < 88; ++code)
      image.put(zan::rel::kFontWidths + code, {static_cast<uint8_t>(font_width(code))});
    put_item_icons(image);
    // Name graphic kPlate: cells 10.. of the plate tiles.
    image.put(zan::rel::kNamePlateRecords + 4 * kPlate, {20, 0, kPlateColumns, 0});
    for (int k = 0; k < kPlateColumns; ++k)
      image.put(zan::rel::kNamePlateTiles + 20 * 32 + 64 * k,
                cells(16, [k](int c, int r) { return glyph_index(plate_seed(k), c, r); }));
#endif
#if defined(ASHGROVE_RELEASE_JP)
    for (int code = 0; code < 1024; ++code)
      image.put(zan::rel::kFontGlyphs + 64 * code, cells(16, [code](int c, int r) { return glyph_index(code, c, r); }));
    put_item_icons(image);
    forget_glyph_widths();
#endif
    bytes = image.bytes;
    publish();
    zan::sheet_art_reset_for_test();
  }
  ~PagesRom() { zan::sheet_art_reset_for_test(); }

  static std::vector<uint8_t> badge_bytes(int entry) {
    return cells(16, [entry](int c, int r) {
      return static_cast<int>(mix(static_cast<uint32_t>(entry * 64 + r * 8 + c)) % 5);
    });
  }
  static int item_icon_tile(int id, int k) { return 5000 + 4 * id + k; }
  static void put_item_icons(a7_test::Image& image) {
    image.put(zan::rel::kItemIconTable, {0x00, 0x02});
    for (int id = 0; id < 200; ++id) {
      image.put(zan::rel::kItemIconTable + 4 + 2 * id, {static_cast<uint8_t>(icon_palette(id) << 4)});
      std::vector<uint8_t> icon;
      for (int k = 0; k < 4; ++k) {
        const std::vector<uint8_t> b = tile_bytes(item_icon_tile(id, k));
        icon.insert(icon.end(), b.begin(), b.end());
      }
      image.put(zan::rel::kItemIconTable + 0x200 + 128 * id, icon);
    }
  }
#if defined(ASHGROVE_RELEASE_JP)
  // The measured widths live for the process; a new image measures afresh.
  static void forget_glyph_widths() {
    zan::JpGlyphMetrics& m = zan::jp_glyph_metrics;
    std::memset(m.measured, 0, sizeof m.measured);
    std::memset(m.left, 0, sizeof m.left);
    std::memset(m.width, 8, sizeof m.width);
  }
#endif
  static int plate_seed(int k) { return 900 + k; }
  static void nibbles(a7_test::Image& image, uint32_t at, int count, int (*entry)(int)) {
    for (int m = 0; m < count; m += 2)
      image.put(at + m / 2, {static_cast<uint8_t>(entry(m) << 4 | entry(m + 1))});
  }
};

// A canvas of `rows` rows in kBackground.
struct Canvas {
  std::vector<uint32_t> pixels;
  int rows;
  explicit Canvas(int r = zan::kPageHeight, uint32_t fill = kBackground)
      : pixels(static_cast<size_t>(r) * zan::kPageWidth, fill), rows(r) {}
  uint32_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y) * zan::kPageWidth + x); }
  uint32_t* data() { return pixels.data(); }
};

inline zan::PagePainter painter_on(Canvas& canvas, const zan::SheetArt* art, const data_test::Rom& rom) {
  zan::PagePainter p;
  p.art = art;
  p.rom = rom.bytes.data();
  p.rom_size = static_cast<uint32_t>(rom.bytes.size());
  p.pixels = canvas.data();
  p.height = canvas.rows;
  return p;
}

// How many pixels of an 8 x `rows` picture at (x, y) differ from what it
// should show: colour_of(c, r) where the index is not 0, `under` elsewhere
// (when under is 0 those pixels are not checked). Pixels off the canvas are
// skipped.
template <typename Index, typename Colour>
int picture_misses(const Canvas& canvas, int x, int y, int rows, Index index, Colour colour_of, uint32_t under,
                   int columns = 8) {
  int misses = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int cx = x + c, cy = y + r;
      if (cx < 0 || cx >= zan::kPageWidth || cy < 0 || cy >= canvas.rows) continue;
      const uint32_t i = index(c, r);
      if (i == 0 && under == 0) continue;
      if (canvas.at(cx, cy) != (i ? colour_of(i) : under)) ++misses;
    }
  return misses;
}
// Art tile n at (x, y) in the palette p of `bank`.
inline int tile_misses(const Canvas& canvas, int x, int y, int n, int bank, int p, uint32_t under = kBackground) {
  return picture_misses(
      canvas, x, y, 8, [n](int c, int r) { return tile_index(n, c, r); },
      [bank, p](uint32_t i) { return colour(bank, p, static_cast<int>(i)); }, under);
}
// Glyph `code` at (x, y), its first `columns` columns and `rows` rows, in
// palette 4 (or the tint colours), over anything.
inline int glyph_misses(const Canvas& canvas, int code, int x, int y, bool tint = false, int columns = 8,
                        int rows = 16) {
  return picture_misses(
      canvas, x, y, rows, [code](int c, int r) { return glyph_index(code, c, r); },
      [tint](uint32_t i) {
        const uint32_t c = colour(1, 4, static_cast<int>(i));
        return tint ? (dark(c) ? 0xFF63737Bu : 0xFF94AD94u) : c;
      },
      0, columns);
}
// Whether any pixel of the box differs from `fill`.
inline bool box_painted(const Canvas& canvas, int x0, int y0, int x1, int y1, uint32_t fill = kBackground) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (canvas.at(x, y) != fill) return true;
  return false;
}

}  // namespace pages_test

#if defined(ASHGROVE_RELEASE_USA)
namespace pages_test {

// The in-game menu's character table, which a test puts in place of the
// menu's through the pages' calls (sheet_art_calls) so the pages need no
// menu art.
inline int text_to_glyphs(const char* text, int16_t* out, int max) {
  static const std::string kPunctuation = "!?.,:&_%'()<>+-*/=";
  int n = 0;
  for (const char* p = text; *p && n < max; ++p) {
    const char ch = *p;
    int code = 137;
    if (ch >= 'A' && ch <= 'Z') code = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') code = 26 + ch - 'a';
    else if (ch >= '0' && ch <= '9') code = 52 + ch - '0';
    else if (kPunctuation.find(ch) != std::string::npos) code = 62 + static_cast<int>(kPunctuation.find(ch));
    else if (ch == '"') code = 81;
    else if (ch == '[') code = 83;
    else if (ch == ']') code = 84;
    else if (ch == '\n') code = 136;
    out[n++] = static_cast<int16_t>(code);
  }
  return n;
}

}  // namespace pages_test
#endif
