// The common page art and the painters' building blocks on it.
#include "zan/pages/sheet_art.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zan/data/game_data.h"
#include "zan/data/unit_records.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/a7_decode.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_pixels.h"
#include "zan/release.h"

namespace zan {

using namespace page_detail;

// Decodes the common page tiles and palettes from the cartridge image once, and paints the larger
// pieces built on them: amounts, kind icons, gauges, names and portraits. sheet_art() fills a
// store that painters reach through painter.art, while the amount badge has its own store, filled
// on first use. Both stores live on the heap until the process ends, and exit handlers free only
// their vectors. Portraits bypass the shared art and are decoded from the painter's image at each
// call. Text goes through the converter in sheet_art_calls().
uint8_t g_badge_tried = 0;
std::vector<uint8_t> g_badge_tiles;

namespace {

// Registered after g_badge_tiles is built, so the release runs before it is
// destroyed.
const int kBadgeRelease = std::atexit(release_count_badge);

// The tile slot where each archive of rel::kSheetArtArchives starts. Painters hard-code these
// positions: frames begin at tile 9 and kind icons at 250. Archives are copied in this order, so
// one that ran past the next start would be overwritten there.
constexpr uint32_t kArtFirstTiles[4] = {0, 9, 250, 314};

struct ArtStore {
  SheetArt art;
  // Set once an image was there to decode, whether or not decoding worked; art.ready tells the
  // outcome.
  bool tried = false;
};
ArtStore& art_store() {
  // Never destroyed: the release at exit frees its storage.
  static ArtStore* store = [] {
    auto* made = new ArtStore;
    // Registered once, with the store's first use. The release calls art_store() again at exit,
    // which works because neither the pointer nor its object is destroyed.
    std::atexit(release_sheet_art);
    return made;
  }();
  return *store;
}

// The badge is made once, by whichever painter thread gets there first.
struct BadgeStore {
  // Three 4bpp tiles, 96 bytes, or empty when the badge could not be decoded.
  std::vector<uint8_t> badge;
  // The release store that sets this publishes badge, so a thread that reads true with acquire may
  // read the vector without the lock.
  std::atomic<bool> tried{false};
  std::mutex making;
};
BadgeStore& badge_store() {
  // Never destroyed: the release at exit frees its storage.
  static BadgeStore* store = [] {
    auto* made = new BadgeStore;
    std::atexit(release_amount_badge);
    return made;
  }();
  return *store;
}

// The same test as rom_holds for callers that have no painter yet. The sum is made in 64 bits, so
// it cannot wrap past the size check.
bool image_holds(uint32_t size, uint32_t address, uint64_t n) {
  return address >= kCartridgeBase && (address - kCartridgeBase) + n <= size;
}

// 256 colours of a palette block into `bank`; false when outside the image.
bool read_palettes(const uint8_t* image, uint32_t size, uint32_t address, uint32_t* bank) {
  if (!image_holds(size, address, 512)) return false;
  const uint8_t* p = image + (address - kCartridgeBase);
  for (int k = 0; k < 256; ++k) bank[k] = bgr555_to_argb(p[2 * k] | p[2 * k + 1] << 8);
  return true;
}

// On failure the tiles or palettes may be partly filled; the caller then leaves ready at 0.
bool build_art(const uint8_t* image, uint32_t size, SheetArt& art) {
  // Slots that no archive covers stay all zero, which paints nothing.
  art.tiles.assign(kSheetArtTileBytes, 0);
  for (int a = 0; a < 4; ++a) {
    const uint32_t archive = rel::kSheetArtArchives[a];
    const int count = a7_archive_count(image, size, archive);
    if (count < 1) return false;
    size_t offset = kArtFirstTiles[a] * 32;
    std::vector<uint8_t> entry;
    for (int k = 0; k < count; ++k) {
      if (!a7_archive_decode(image, size, archive, static_cast<uint32_t>(k), &entry)) return false;
      // The subtraction cannot wrap: offset starts at 314 * 32 = 10048 at most, and this check
      // keeps it within the tile bytes after every entry.
      if (entry.size() > kSheetArtTileBytes - offset) return false;
      std::memcpy(art.tiles.data() + offset, entry.data(), entry.size());
      offset += entry.size();
    }
  }
  return read_palettes(image, size, rel::kSheetPalettes1, art.bank1) &&
         read_palettes(image, size, rel::kSheetPalettes2, art.bank2);
}

// The 4-bit entry of tile m in a two-tiles-a-byte table (4 outside).
int table_palette(const PagePainter& p, uint32_t table, uint32_t m) {
  // Even tiles use the high nibble: tile 6 is the high half of byte 3 and tile 7 the low half.
  const uint32_t at = table + m / 2;
  if (!rom_holds(p, at, 1)) return 4;
  const uint8_t b = *rom_at(p, at);
  return (m % 2 == 0) ? b >> 4 : b & 15;
}

}  // namespace

// The result is never null, so callers test ready instead. Without an image nothing is marked as
// tried, and a later call can still build the art; after one attempt the result stays until the
// reset.
SheetArt* sheet_art() {
  ArtStore& store = art_store();
  if (store.tried) return &store.art;
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  if (!image) return &store.art;
  store.tried = true;
  store.art.ready = build_art(image, size, store.art) ? 1 : 0;
  return &store.art;
}

// Paints the value to the left of x, with the badge between them, and returns the x of the first
// character. For 250 at x 100 the badge covers 76 to 99, the digits start at 50, 58 and 66, and
// two columns stay free between.
int paint_amount(const PagePainter& painter, PageCanvas* canvas, const uint8_t* image, uint32_t image_size, int x,
                 int y, int32_t value) {
  BadgeStore& store = badge_store();
  if (!store.tried.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(store.making);
    // Checked again under the lock, as another thread may have made the badge while this one
    // waited.
    if (!store.tried.load(std::memory_order_relaxed)) {
      std::vector<uint8_t> a, b;
      if (a7_archive_decode(image, image_size, rel::kAmountBadgeArchive, 8, &a) &&
          a7_archive_decode(image, image_size, rel::kAmountBadgeArchive, 9, &b) && a.size() >= 64 && b.size() >= 64) {
        // The badge is the second tile of entry 8 followed by the first two tiles of entry 9.
        store.badge.assign(a.begin() + 32, a.begin() + 64);
        store.badge.insert(store.badge.end(), b.begin(), b.begin() + 64);
      }
      // Set after a failed decode too, so the archive is not decoded again at each call; the size
      // test below then skips the badge.
      store.tried.store(true, std::memory_order_release);
    }
  }
  if (canvas && store.badge.size() == 96) {
    // Written without the painter's origin, but kept inside the canvas.
    for (int t = 0; t < 3; ++t)
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const uint8_t byte = store.badge[32 * t + 4 * r + c / 2];
          const uint32_t index = (c & 1) ? byte >> 4 : byte & 15;
          const int cx = x - 24 + 8 * t + c, cy = y + 4 + r;
          if (index == 0 || cx < 0 || cx >= kPageWidth || cy < 0 || cy >= painter.height) continue;
          canvas[cy * kPageWidth + cx] = index == 3 ? 0xFFFFFFEFu : 0xFF392100u;
        }
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  const int x0 = x - 8 * length - 26;
  // Character '0' is 48, and 48 + 38 is tile 86, the first small digit. A minus sign, 45, picks
  // tile 83.
  for (int j = 0; j < length; ++j) paint_tile(painter, x0 + 8 * j, y + 4, static_cast<unsigned char>(text[j]) + 38, 4);
  return x0;
}

// Chooses four tiles, counted from art tile 250, and paints them as a 16 x 16 block. A negative
// flag outranks any kind. Kinds 1 to 6 change only the fourth tile, so kind 3 gives 0, 1, 2, 5,
// and a kind that matches no case keeps 0, 1, 2, 0.
void paint_kind_icon(const PagePainter& painter, int x, int y, int32_t flag, uint32_t kind, uint32_t sub_kind) {
  if (!painter.art) return;
  int m[4] = {0, 1, 2, 0};
  bool strip = false;
  if (flag < 0) {
    m[0] = 34, m[1] = 35, m[2] = 36, m[3] = 37;
  } else if (kind >= 1 && kind <= 6) {
    m[3] = static_cast<int>(kind) + 2;
  } else if (kind == 11) {
    m[0] = 30, m[1] = 31, m[2] = 32, m[3] = 33;
  } else if (kind >= 13 && kind <= 17) {
    m[0] = 26, m[1] = 27, m[2] = 28, m[3] = 29;
  } else if (kind == 8 && sub_kind == 0) {
    m[0] = 22, m[1] = 23, m[2] = 24, m[3] = 25;
  } else if (kind == 8 && sub_kind >= 1 && sub_kind <= 6) {
    m[0] = 9, m[1] = 10, m[2] = 11, m[3] = static_cast<int>(sub_kind) + 11;
  } else if (kind == 8 && sub_kind == 10) {
    m[0] = 18, m[1] = 20, m[2] = 19, m[3] = 21;
    // This one icon is a strip 32 pixels wide and 8 high, its tiles laid left to right in the
    // order of m.
    strip = true;
  }
  for (int k = 0; k < 4; ++k) {
    const int px = strip ? x + 8 * k : x + 8 * (k & 1), py = strip ? y : y + 8 * (k >> 1);
    // The palette table is indexed by the number within the icon set, not by the art tile number.
    const int palette = table_palette(painter, rel::kKindIconPalettes, static_cast<uint32_t>(m[k]));
    paint_tile(painter, px, py, 250 + m[k], palette);
  }
}

void paint_emblem_base(const PagePainter& painter, int x, int y, int palette) {
  for (int k = 0; k < 4; ++k) paint_tile(painter, x + 8 * (k & 1), y + 8 * (k >> 1), 1 + k, palette);
}

// Draws an 80-pixel bar from x 160: an end cap, eight cells of 8 pixels, and the same cap mirrored
// at 232. Mode -1 uses the tiles from 200 with palettes from the cartridge table; any other mode
// uses those from 194, with the mode as the cells' palette and 12 for the caps.
void paint_gauge(const PagePainter& painter, int row, int32_t value, int32_t maximum, int mode) {
  if (!painter.art) return;
  const int base = mode == -1 ? 200 : 194;
  const int y = 8 * row;
  const auto palette_of = [&](int tile) {
    if (mode == -1) return table_palette(painter, rel::kGaugePalettes, static_cast<uint32_t>(tile));
    return tile == base ? 12 : mode;
  };
  const auto bank = [&](int palette) { return painter.art->bank1 + 16 * (palette & 15); };
  paint_art_tile(painter, base, 160, y, bank(palette_of(base)));
  paint_art_tile(painter, base, 232, y, bank(palette_of(base)), true);
  int64_t fill;
  if (maximum >= 1 && value >= 1) {
    // The product is made in 64 bits so large values cannot overflow. The fill is then rounded
    // down to an even width, but a positive value shows at least 2 pixels: 37 of 100 gives 23,
    // then 22.
    fill = static_cast<int64_t>(value) * 64 / maximum;
    fill = fill < 2 ? 2 : fill & ~int64_t{1};
  } else {
    fill = value > 0 ? 2 : 0;
  }
  for (int k = 0; k < 8; ++k) {
    const int64_t d = fill - 8 * k;
    // fill is even, so 6, 4 and 2 are the only partial widths. A fill of 22 makes two full cells,
    // one of 6 and five empty; a value above the maximum just fills all eight.
    const int tile = d >= 8 ? base + 4 : d == 6 ? base + 3 : d == 4 ? base + 2 : d == 2 ? base + 1 : base + 5;
    paint_art_tile(painter, tile, 168 + 8 * k, y, bank(mode == -1 ? palette_of(tile) : mode));
  }
}

// Shows a against a larger b on tile row 4. The bar for b is painted and remembered, the bar for a
// goes over it, and the pixels that differ, the stretch between the two values, become b's pixels
// blended towards a marking colour. When a is not below b, one plain bar is enough.
void paint_gauge_pair(const PagePainter& painter, int32_t a, int32_t b, int32_t maximum, bool highlight, bool gain) {
  if (a >= b) {
    paint_gauge(painter, 4, a, maximum, 12);
    return;
  }
  paint_gauge(painter, 4, b, maximum, 12);
  uint32_t kept[80 * 8];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 80; ++c) {
      const uint32_t* p = pixel_at(painter, 160 + c, 32 + r);
      kept[r * 80 + c] = p ? *p : 0;
    }
  paint_gauge(painter, 4, a, maximum, 12);
  // w is the marking colour's share, and highlight outranks gain. With neither, a red channel of
  // 100 becomes 100 * 0.3 + 240 * 0.7 = 198.
  const double w = highlight ? 0.85 : gain ? 0.6 : 0.7;
  const double target[3] = {highlight ? 255.0 : gain ? 96.0 : 240.0, highlight ? 255.0 : gain ? 224.0 : 48.0,
                            highlight ? 255.0 : gain ? 112.0 : 40.0};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 80; ++c) {
      uint32_t* p = pixel_at(painter, 160 + c, 32 + r);
      const uint32_t old = kept[r * 80 + c];
      if (!p || *p == old) continue;
      uint32_t out = 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        const double v = static_cast<double>((old >> (16 - 8 * ch)) & 0xFF);
        out |= static_cast<uint32_t>(v * (1.0 - w) + target[ch] * w + 0.5) << (16 - 8 * ch);
      }
      *p = out;
    }
}

void paint_two_digits(const PagePainter& painter, int x, int y, int32_t v) {
  // Keeps only the last two digits: 237 gives tens 3 and ones 7. A zero in the tens place is left
  // blank, and the ones digit stays at x + 8.
  const int tens = v / 10 - (v / 100) * 10, ones = v - (v / 10) * 10;
  const auto digit = [&](int d, int px) {
    paint_tile(painter, px, y, 41 + 2 * d, 4);
    paint_tile(painter, px, y + 8, 42 + 2 * d, 4);
  };
  if (tens != 0) digit(tens, x);
  digit(ones, x + 8);
}

#if defined(ASHGROVE_RELEASE_USA)
// Returns the advance in pixels, or 0 when the text is null or yields no codes. At most 64 codes
// are converted, here and in menu_text_width, so both agree on the width.
int paint_menu_text(const PagePainter& painter, const char* text, int x, int y) {
  int16_t codes[64];
  const int count = text ? sheet_art_calls().menu_text_to_glyphs(text, codes, 64) : 0;
  if (count <= 0) return 0;
  paint_glyphs(painter, codes, count, x, y);
  return glyphs_width(painter, codes, count);
}

int menu_text_width(const PagePainter& painter, const char* text) {
  int16_t codes[64];
  const int count = text ? sheet_art_calls().menu_text_to_glyphs(text, codes, 64) : 0;
  return count > 0 ? glyphs_width(painter, codes, count) : 0;
}

namespace {
int name_plate_columns(const SheetName& name, uint32_t* tiles) {
  const int n = name_plate_ref(name.plate_ref, tiles);
  return n > 0 ? n : 0;
}
int name_glyph_count(const SheetName& name) {
  return name.glyph_count < 0 ? 0 : name.glyph_count > 40 ? 40 : name.glyph_count;
}
}  // namespace

// A negative plate_ref means the name is a run of glyph codes in the proportional font. Otherwise
// it is a plate of ready-made 8 x 16 pictures, 64 bytes apart, each advancing 8 pixels, so 6
// columns are 48 wide. name_glyphs_width must make the same choice to match what is painted.
int paint_name_glyphs(const PagePainter& painter, const SheetName& name, int x, int y) {
  if (name.plate_ref < 0) {
    const int count = name_glyph_count(name);
    paint_glyphs(painter, name.glyphs, count, x, y);
    return glyphs_width(painter, name.glyphs, count);
  }
  uint32_t tiles = 0;
  const int n = name_plate_columns(name, &tiles);
  for (int i = 0; i < n; ++i) paint_glyph_cell(painter, tiles + 64 * static_cast<uint32_t>(i), x + 8 * i, y);
  return 8 * n;
}

int name_glyphs_width(const PagePainter& painter, const SheetName& name) {
  if (name.plate_ref < 0) return glyphs_width(painter, name.glyphs, name_glyph_count(name));
  uint32_t tiles = 0;
  return 8 * name_plate_columns(name, &tiles);
}
#endif

#if defined(ASHGROVE_RELEASE_JP)
uint32_t paint_label_jp(const PagePainter& painter, const char* text, int x, int y) {
  int16_t codes[64];
  const int count = text ? sheet_art_calls().menu_text_to_glyphs(text, codes, 64) : 0;
  if (count <= 0) return 0;
  const auto* glyphs = reinterpret_cast<const uint16_t*>(codes);
  paint_glyph_run_jp(painter, glyphs, count, x, y);
  return glyph_run_width_jp(painter.rom, painter.rom_size, glyphs, count);
}
#endif

// Collects the tiles and palette first and paints last, so a failed decode or a palette outside
// the image leaves the canvas untouched. Portrait numbers start at 1: in the archive of 18 entries
// each, portrait 3 is entries 36 to 53.
void paint_portrait(const PagePainter& painter, int n, int p, int column, int row) {
  if (n < 1 || !painter.rom) return;
  std::vector<uint8_t> bytes, entry;
  const auto take = [&](uint32_t archive, int64_t first, int64_t count) {
    for (int64_t k = first; k < first + count; ++k) {
      if (!a7_archive_decode(painter.rom, painter.rom_size, archive, static_cast<uint32_t>(k), &entry)) return false;
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return true;
  };
  int grid[36];  // tile index of each cell, row-major; -1 empty
  int offset = 0;
  const int count18 = a7_archive_count(painter.rom, painter.rom_size, rel::kPortraits18);
  // The 18-entry archive, 36 tiles filling a 6 x 6 grid, is used when it reaches portrait n;
  // otherwise the 15-entry archive supplies 30 tiles.
  if (count18 >= 0 && count18 >= 18 * static_cast<int64_t>(n)) {
    if (!take(rel::kPortraits18, 18 * static_cast<int64_t>(n) - 18, 18) || bytes.size() < 1152) return;
    for (int k = 0; k < 36; ++k) grid[k] = k;
  } else {
    if (!take(rel::kPortraits15, 15 * static_cast<int64_t>(n) - 15, 15) || bytes.size() < 960) return;
    // The smaller picture is five tiles wide, so 4 pixels centre its 40 in the 48-pixel space.
    offset = 4;
    for (int k = 0; k < 36; ++k) grid[k] = -1;
    // The tiles come in blocks: 4 x 4, then a column of 4, then 4 x 2, then a column of 2. Tile 22
    // lands in column 2 of row 4, grid cell 26, and column 5 stays empty.
    for (int t = 0; t < 30; ++t) {
      int c, r;
      if (t < 16) c = t % 4, r = t / 4;
      else if (t < 20) c = 4, r = t - 16;
      else if (t < 28) c = (t - 20) % 4, r = 4 + (t - 20) / 4;
      else c = 4, r = 4 + (t - 28);
      grid[r * 6 + c] = t;
    }
  }
  const uint32_t palette_at = rel::kPortraitPalettes + 32 * static_cast<uint32_t>(p);
  if (p < 0 || !rom_holds(painter, palette_at, 32)) return;
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = rom_at(painter, palette_at + 2 * i);
    colours[i] = bgr555_to_argb(c[0] | c[1] << 8);
  }
  for (int k = 0; k < 36; ++k) {
    if (grid[k] < 0) continue;
    paint_cells(painter, bytes.data() + 32 * grid[k], 8, 8 * (column + k % 6) + offset, 8 * (row + k / 6),
                [&colours](uint32_t i) { return colours[i]; });
  }
}


// Swapping with an empty vector gives the storage back, where clear() would keep the capacity.
void release_sheet_art() { std::vector<uint8_t>().swap(art_store().art.tiles); }
void release_amount_badge() { std::vector<uint8_t>().swap(badge_store().badge); }
void release_count_badge() { std::vector<uint8_t>().swap(g_badge_tiles); }

// Puts both stores back to untried, so the next use decodes from the image again.
void sheet_art_reset_for_test() {
  ArtStore& art = art_store();
  art.art = SheetArt{};
  art.tried = false;
  BadgeStore& badge = badge_store();
  std::lock_guard<std::mutex> lock(badge.making);
  badge.badge.clear();
  badge.tried.store(false, std::memory_order_release);
}

// Returns the table by reference, so a caller can replace the text converter for all later label
// painting.
SheetArtCalls& sheet_art_calls() {
  static SheetArtCalls calls{.menu_text_to_glyphs = zan::menu_text_to_glyphs};
  return calls;
}

}  // namespace zan
