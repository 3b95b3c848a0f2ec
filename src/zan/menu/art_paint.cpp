// Drawing in the game's own style: window tiles, text in the game's font
// and the menu's symbols, backdrops, the host's small pictures and the
// frame picture laid around the game picture while the menu is open.
// Everything reads the art record and draws nothing while it is not ok.
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/host_globals.h"
#include "host/present_pipeline.h"
#include "zan/data/game_data.h"
#include "zan/menu/art.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_host.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/release.h"

namespace zan {

namespace {

// Start of the cartridge window in guest addresses; subtracting it turns an address into an offset
// in the image.
constexpr uint32_t kBase = 0x08000000;

// Frame tile numbers: corners, edges, then the four fill tiles from 5.
struct FrameTiles {
  int top_left, top, top_right, left, right, bottom_left, bottom, bottom_right;
};
constexpr FrameTiles kMainFrame{17, 21, 18, 23, 24, 19, 22, 20};
constexpr FrameTiles kBarFrame{9, 13, 10, 15, 16, 11, 14, 12};

// The acquire load pairs with the release store that publishes the record, so the other fields may
// be read once this is true.
bool art_ready(const Art& art) { return art.ok.load(std::memory_order_acquire) != 0; }

// The one place where ArtPainter writes reach the pixels, so clipping is done here per pixel. The
// index is computed only after negative coordinates are rejected, as the casts would turn them
// into huge offsets.
inline void plot(ArtPainter& p, int x, int y, uint32_t colour) {
  if (x < 0 || x >= p.width || y < 0 || y < p.clip_top || y >= p.clip_bottom || y >= p.height) return;
  p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] = colour;
}

// An 8 x `rows` picture of 4 bytes a row (tiles 8, glyphs 16).
void draw_cell(ArtPainter& p, int x, int y, const uint8_t* bytes, int rows, const uint32_t* palette) {
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < 8; ++k) {
      // Two pixels a byte, the low nibble on the left: 0x21 gives colour 1 and then colour 2.
      const uint8_t b = bytes[r * 4 + k / 2];
      const int n = k & 1 ? b >> 4 : b & 15;
      if (n) plot(p, x + k, y + r, palette[n]);
    }
}

// Null when the tile does not lie wholly inside the block; window_at and border_cell then skip
// that cell.
const uint8_t* window_tile(const Art& art, int tile) {
  const size_t offset = static_cast<size_t>(tile) * 32;
  return offset + 32 <= art.window_tiles.size() ? art.window_tiles.data() + offset : nullptr;
}

int frame_tile(const FrameTiles& t, int c, int r, int columns, int rows) {
  const int last_c = columns - 1, last_r = rows - 1;
  // The top row is tested first, so a window one row high gets top tiles only, and one a single
  // column wide gets left tiles only.
  if (r == 0) return c == 0 ? t.top_left : c == last_c ? t.top_right : t.top;
  if (r == last_r) return c == 0 ? t.bottom_left : c == last_c ? t.bottom_right : t.bottom;
  if (c == 0) return t.left;
  if (c == last_c) return t.right;
  // The fill repeats every four columns and shifts by two on every other row: row 1 runs 5, 6, 7,
  // 8 and row 2 runs 7, 8, 5, 6.
  return 5 + ((c - 1 + 2 * ((r - 1) & 1)) % 4);
}

// A window of columns x rows tiles with its top-left tile at pixel (x, y).
void window_at(ArtPainter& p, int x, int y, int columns, int rows, const uint32_t* palette,
               const FrameTiles& tiles = kMainFrame) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (const uint8_t* tile = window_tile(*p.art, frame_tile(tiles, c, r, columns, rows)))
        draw_cell(p, x + 8 * c, y + 8 * r, tile, 8, palette);
}

float luminance(uint32_t c) {
  return 0.299f * static_cast<float>((c >> 16) & 255) + 0.587f * static_cast<float>((c >> 8) & 255) +
         0.114f * static_cast<float>(c & 255);
}

// The brightness is a parameter so that callers can lighten or dim it first. Alpha is kept and the
// one value is copied into all three colour channels.
uint32_t grey_of(uint32_t c, float lum) {
  const uint32_t v = static_cast<uint32_t>(std::lround(lum)) & 255;
  return (c & 0xFF000000u) | v * 0x010101u;
}

// Backdrop and button styles of palette 4: 1 darker, 2 grey, else as it is.
void styled_palette(const Art& art, int style, uint32_t out[16]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = art.palettes[64 + i];
    if (style == 1) {
      uint32_t d = c & 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        // Darkens in 5-bit steps, taking off a quarter, and widens back as art_colour does: 255
        // becomes 31, then 31 - 7 = 24, then 192 | 6 = 198.
        uint32_t v = ((c >> shift) & 255) >> 3;
        v -= v >> 2;
        d |= ((v << 3) | (v >> 2)) << shift;
      }
      out[i] = d;
    } else if (style == 2) {
      out[i] = grey_of(c, luminance(c));
    } else {
      out[i] = c;
    }
  }
}

// The text palette: palette 4, or its light grey version.
const uint32_t* text_palette(ArtPainter& p) {
  // Sixteen colours a palette, so palette 4 starts at entry 64.
  const uint32_t* palette = p.art->palettes + 64;
  if (!p.grey) return palette;
  for (int i = 0; i < 16; ++i) {
    float lum = luminance(palette[i]);
    // Moves the brightness 55% of the way to white: 0 becomes about 140 and 255 stays. The result
    // is kept in the painter, so the returned pointer is good only while the painter lives and is
    // rewritten by the next grey call.
    lum = lum + (255.0f - lum) * 0.55f;
    p.grey_palette[i] = grey_of(palette[i], lum);
  }
  return p.grey_palette;
}

void draw_symbol(ArtPainter& p, const GlyphSymbol& s, int x, int y, const uint32_t* palette) {
  for (int k = 0; k < 16; ++k)
    if (const char* row = s.rows[k])
      for (int i = 0; row[i]; ++i)
        if (row[i] == '#') plot(p, x + i, y + k, palette[1]);
}

// The glyph picture at guest `address` when all 64 bytes lie in the image.
const uint8_t* image_cell(const Art& art, uint64_t address) {
  // The address is 64 bits wide, so a base plus 64 times a large code cannot wrap around and pass
  // the range test.
  if (!art.rom || address < kBase || address - kBase + 64 > art.rom_size) return nullptr;
  return art.rom + (address - kBase);
}

ArtPainter whole_picture(const Art& art, uint32_t* pixels, int width, int height) {
  ArtPainter p;
  p.art = &art;
  p.pixels = pixels;
  p.width = width;
  p.height = height;
  return p;
}

// The icon tile's palette in the icon palettes: a nibble per bar-icon tile.
const uint32_t* bar_tile_palette(const Art& art, int tile) {
  // Two tiles share a byte: tile 5 reads the high nibble of byte 2. The modulo keeps the index
  // inside the 76 entries.
  const uint8_t b = art.icon_palette_numbers[(tile / 2) % 76];
  return art.icon_palettes + 16 * ((tile & 1) ? b >> 4 : b & 15);
}

const uint8_t* block_tile(const std::vector<uint8_t>& block, int tile) {
  // Tested before the cast, which would turn a negative tile number into a huge offset.
  if (tile < 0) return nullptr;
  const size_t offset = static_cast<size_t>(tile) * 32;
  return offset + 32 <= block.size() ? block.data() + offset : nullptr;
}

// Bar icon `icon` (four tiles) at (x, y); `greyed` for a disabled button.
void bar_icon(ArtPainter& p, int icon, int x, int y, bool greyed) {
  static constexpr int kPlace[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
  static constexpr int kPlaceColumns[4][2] = {{0, 0}, {0, 8}, {8, 0}, {8, 8}};
  // The tiles of icon 20 are placed down the columns, so its second tile goes below the first
  // instead of to its right.
  const auto& place = icon == 20 ? kPlaceColumns : kPlace;
  for (int q = 0; q < 4; ++q) {
    const int tile = 4 * icon + q;
    const uint8_t* bytes = block_tile(p.art->bar_icons, tile);
    if (!bytes) continue;
    uint32_t palette[16];
    // Copied because greying changes the colours and the record is const and shared. Each tile may
    // have its own palette, so this is done per tile.
    std::memcpy(palette, bar_tile_palette(*p.art, tile), sizeof palette);
    if (greyed)
      for (uint32_t& c : palette) c = grey_of(c, luminance(c) * 0.6f);
    draw_cell(p, x + place[q][0], y + place[q][1], bytes, 8, palette);
  }
}

void roster_icon(ArtPainter& p, int button, int x, int y, bool greyed) {
  static constexpr int kPlace[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
  uint32_t palette[16];
  std::memcpy(palette, p.art->icon_palettes, sizeof palette);
  if (greyed)
    for (uint32_t& c : palette) c = grey_of(c, luminance(c) * 0.6f);
  // The first tile is 4 * button - 1: button 3 uses tiles 11-14 and button 5 uses 19-22, the last
  // of the 23 that parse_art demands.
  for (int q = 0; q < 4; ++q)
    if (const uint8_t* bytes = block_tile(p.art->roster_icons, 4 * button - 1 + q))
      draw_cell(p, x + kPlace[q][0], y + kPlace[q][1], bytes, 8, palette);
}

// Common start of the host's small pictures. `count` is in pixels; the buffer is cleared only when
// the art is ready, so on a null result it is left untouched.
const Art* host_picture_art(uint32_t* pixels, size_t count) {
  const Art& art = art_paint_calls().load_art();
  if (art.ok.load(std::memory_order_acquire) != 1 || !pixels) return nullptr;
  std::memset(pixels, 0, count * sizeof(uint32_t));
  return &art;
}

// The raw 32-byte tile at guest `address` when it lies in the image.
const uint8_t* raw_tile(const Art& art, uint32_t address) {
  // The sum is made in 64 bits so that an address near the top of the 32-bit range cannot wrap
  // past the test.
  if (!art.rom || address < kBase || uint64_t{address - kBase} + 32 > art.rom_size) return nullptr;
  return art.rom + (address - kBase);
}

}  // namespace

void draw_tile(ArtPainter& painter, int x, int y, const uint8_t* tile, const uint32_t* palette) {
  if (tile && palette) draw_cell(painter, x, y, tile, 8, palette);
}

void draw_window(ArtPainter& painter, int x0, int y0, int x1, int y1) {
  if (x1 < x0 || y1 < y0 || !painter.art) return;
  window_at(painter, 8 * x0, 8 * y0, x1 - x0 + 1, y1 - y0 + 1, painter.art->palettes + 64);
}

// Draws one line and stops at the first line break code; callers split longer text themselves.
// Glyphs outside the image are skipped but the pen still moves on, so the advance does not depend
// on what was drawn.
int draw_text(ArtPainter& painter, const GameText& text, int x, int y) {
  if (!painter.art) return 0;
  const Art& art = *painter.art;
  const uint32_t* palette = text_palette(painter);
  if constexpr (rel::kJapanese) {
    if (text.name_plate >= 0) return 0;
    int pen = x;
    for (uint16_t c : text.codes) {
      if (c == rel::kMenuLineBreakCode) break;
      // Must come before the test for 0xE000 and above, since the Japanese symbol codes lie in
      // that range and would otherwise be left as 8-pixel gaps.
      if (c >= rel::kMenuSymbolCodeFirst && c <= rel::kMenuSymbolCodeFirst + 16) {
        const GlyphSymbol& s = kGlyphSymbols[c - rel::kMenuSymbolCodeFirst];
        draw_symbol(painter, s, pen, y, palette);
        pen += s.advance;
      } else if (c == rel::kMenuSpaceCode) {
        pen += 4;
      } else if (c == 0 || c >= 0xE000) {
        pen += 8;
      } else if (jp_glyph_is_measured(c)) {
        // Width 4 stands when the measuring fails; nothing is drawn then, but the pen still
        // advances.
        int left = 0, width = 4;
        if (jp_glyph_measure(art.rom, art.rom_size, c, &left, &width)) {
          // The cell is moved left by the measured `left`, so those columns do not add to the gap
          // before the glyph. With left 2 and width 5 at pen 40, the cell starts at 38 and the pen
          // goes on to 45.
          if (const uint8_t* g = image_cell(art, uint64_t{rel::kFontGlyphs} + 64ull * c))
            draw_cell(painter, pen - left, y, g, 16, palette);
        }
        pen += width;
      } else {
        if (const uint8_t* g = image_cell(art, uint64_t{rel::kFontGlyphs} + 64ull * c))
          draw_cell(painter, pen, y, g, 16, palette);
        pen += 8;
      }
    }
    return pen - x;
  } else {
    // A name plate is a run of 8-pixel cells found by number; the text's codes are not looked at.
    if (text.name_plate >= 0) {
      uint32_t address = 0;
      const int columns = name_plate_ref(text.name_plate, &address);
      if (columns <= 0) return 0;
      for (int i = 0; i < columns; ++i)
        if (const uint8_t* g = image_cell(art, uint64_t{address} + 64ull * i))
          draw_cell(painter, x + 8 * i, y, g, 16, palette);
      return 8 * columns;
    }
    // Offset in the image of the width table, one byte per code. Held in 64 bits so that adding
    // the code cannot wrap.
    const uint64_t widths = rel::kFontWidths - kBase;
    int pen = x;
    for (uint16_t c : text.codes) {
      if (c == rel::kMenuLineBreakCode) break;
      if (c == rel::kMenuSpaceCode) {
        pen += 4;
        continue;
      }
      if (c >= rel::kMenuSymbolCodeFirst && c <= rel::kMenuSymbolCodeFirst + 16) {
        const GlyphSymbol& s = kGlyphSymbols[c - rel::kMenuSymbolCodeFirst];
        draw_symbol(painter, s, pen, y, palette);
        pen += s.advance;
        continue;
      }
      // Codes past the symbols have no glyph drawn, yet they still advance by their table byte, or
      // by 6 when that lies outside the image.
      if (c < rel::kMenuSymbolCodeFirst)
        if (const uint8_t* g = image_cell(art, uint64_t{rel::kFontGlyphs} + 64ull * c))
          draw_cell(painter, pen, y, g, 16, palette);
      pen += art.rom && widths + c < art.rom_size ? art.rom[widths + c] : 6;
    }
    return pen - x;
  }
}

bool menu_art_window(uint32_t* picture, int width, int height, int x0, int y0, int x1, int y1) {
  const Art& art = art_paint_calls().load_art();
  if (!art_ready(art)) return false;
  // With the art ready, a null picture still gives true, so a caller can ask whether windows can
  // be drawn without drawing one.
  if (!picture) return true;
  ArtPainter p = whole_picture(art, picture, width, height);
  draw_window(p, x0, y0, x1, y1);
  return true;
}

int menu_art_text(uint32_t* picture, int width, int height, const char* text, int x, int y) {
  const Art& art = art_paint_calls().load_art();
  if (!art_ready(art) || !picture) return 0;
  ArtPainter p = whole_picture(art, picture, width, height);
  return draw_text(p, art_paint_calls().game_text_from_ascii(text), x, y);
}

int menu_art_text_width(const char* text) {
  const Art& art = art_paint_calls().load_art();
  if (!art_ready(art)) return 0;
  return art_paint_calls().game_text_width(art, art_paint_calls().game_text_from_ascii(text));
}

bool menu_art_backdrop(uint32_t* picture, int columns, int rows, int style) {
  const Art& art = art_paint_calls().load_art();
  // A frame needs two tiles each way for its corners. The picture must hold 64 * columns * rows
  // pixels.
  if (!art_ready(art) || !picture || columns < 2 || rows < 2) return false;
  const int width = 8 * columns, height = 8 * rows;
  // Nibble 0 is never written, so old pixels would show through the frame's transparent parts
  // without this.
  std::memset(picture, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
  uint32_t palette[16];
  styled_palette(art, style, palette);
  ArtPainter p = whole_picture(art, picture, width, height);
  window_at(p, 0, 0, columns, rows, palette);
  return true;
}

bool menu_art_hand_picture(uint32_t* pixels) {
  const Art* art = host_picture_art(pixels, 16 * 8);
  if (!art) return false;
  ArtPainter p = whole_picture(*art, pixels, 16, 8);
  draw_tile(p, 0, 0, raw_tile(*art, rel::kArtHandLeft), art->cursor_palette);
  draw_tile(p, 8, 0, raw_tile(*art, rel::kArtHandRight), art->cursor_palette);
  return true;
}

bool menu_art_arrow_picture(uint32_t* pixels, bool down) {
  const Art* art = host_picture_art(pixels, 8 * 8);
  if (!art) return false;
  const uint8_t* tile = raw_tile(*art, rel::kArtArrow);
  // Still true: the picture has been cleared, and the host gets a blank arrow.
  if (!tile) return true;
  uint8_t rows[32];
  // Four bytes are one row of pixels, so copying the rows in reverse order turns the tile upside
  // down.
  for (int r = 0; r < 8; ++r) std::memcpy(rows + 4 * r, tile + 4 * (down ? 7 - r : r), 4);
  ArtPainter p = whole_picture(*art, pixels, 8, 8);
  draw_tile(p, 0, 0, rows, art->cursor_palette);
  return true;
}

bool menu_art_button_picture(uint32_t* pixels) {
  const Art* art = host_picture_art(pixels, 24 * 24);
  if (!art) return false;
  ArtPainter p = whole_picture(*art, pixels, 24, 24);
  window_at(p, 0, 0, 3, 3, art->palettes + 64);
  // A 16-pixel icon in a 24-pixel box leaves a margin of 4 on each side.
  bar_icon(p, 2, 4, 4, false);
  return true;
}

bool menu_art_bar_picture(uint32_t* pixels, int height, int pressed, int flags) {
  if (height < 24) return false;
  const Art* art = host_picture_art(pixels, static_cast<size_t>(248) * static_cast<size_t>(height));
  if (!art) return false;
  ArtPainter p = whole_picture(*art, pixels, 248, height);
  // The bar frame: tile rows every 8 pixels, the last one flush with the
  // bottom edge.
  std::vector<int> row_y;
  // The last row is added apart so that any height works: 30 gives rows at 0, 8, 16 and 22, the
  // last overlapping the one before by two pixels. The least height, 24, gives 0, 8 and 16.
  for (int y = 0; y < height - 8; y += 8) row_y.push_back(y);
  row_y.push_back(height - 8);
  const int rows = static_cast<int>(row_y.size());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 31; ++c)
      if (const uint8_t* tile = window_tile(*art, frame_tile(kBarFrame, c, r, 31, rows)))
        draw_cell(p, 8 * c, row_y[static_cast<size_t>(r)], tile, 8, art->palettes + 64);

  // Indexed by button number, not from left to right: button 0 is the rightmost. An icon of -1
  // sends buttons 3-5 to the roster icons.
  static constexpr int kButtonX[8] = {216, 160, 188, 8, 36, 64, 92, 120};
  static constexpr int kBarIcons[8] = {2, 17, 18, -1, -1, -1, 20, 15};
  uint32_t darker[16], grey[16];
  styled_palette(*art, 1, darker);
  styled_palette(*art, 2, grey);
  // Mode 0 draws button 0 alone. Mode 1 draws all eight, with bit 4 disabling button 6 and bit 8
  // disabling button 7. Modes 2 and 3 leave button 0 enabled, and buttons 3-5 too when bit 16 is
  // set. Disabled buttons are still drawn, in grey.
  const int mode = flags & 3;
  for (int b = 0; b < 8; ++b) {
    if (mode == 0 && b != 0) break;
    bool enabled = true;
    if (mode == 1)
      enabled = !((b == 6 && (flags & 4)) || (b == 7 && (flags & 8)));
    else if (mode >= 2)
      enabled = b == 0 || ((b >= 3 && b <= 5) && (flags & 16));
    // A disabled button never looks pressed, even when `pressed` names it. A pressed one gets the
    // darker palette and its icon moves one pixel right and down.
    const bool down = enabled && b == pressed;
    const int x = kButtonX[b], y = height / 2 - 12;
    window_at(p, x, y, 3, 3, !enabled ? grey : down ? darker : art->palettes + 64);
    const int ix = x + 4 + (down ? 1 : 0), iy = height / 2 - 8 + (down ? 1 : 0);
    if (kBarIcons[b] >= 0)
      bar_icon(p, kBarIcons[b], ix, iy, !enabled);
    else
      roster_icon(p, b, ix, iy, !enabled);
  }
  return true;
}

namespace {

// The frame is kept between calls. `serial` is 0 until the first build and goes up by one at each
// rebuild, so an unchanged number means unchanged pixels. The lock covers the size check, the
// rebuild and the filling of the result.
struct FramePicture {
  std::mutex lock;
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t serial = 0;
};

FramePicture& frame_picture() {
  static FramePicture picture;
  return picture;
}

// One border cell: a main-frame tile at twice its size, only within the
// 6-pixel band along the picture's edges.
void border_cell(FramePicture& f, const Art& art, int tile, int x, int y) {
  const uint8_t* bytes = window_tile(art, tile);
  if (!bytes) return;
  for (int py = 0; py < 16; ++py)
    for (int px = 0; px < 16; ++px) {
      const int X = x + px, Y = y + py;
      if (X < 0 || Y < 0 || X >= f.width || Y >= f.height) continue;
      // Leaves the inside of the picture clear: only the outer 6 of a cell's 16 pixels are kept
      // along an edge.
      if (X > 5 && Y > 5 && X < f.width - 6 && Y < f.height - 6) continue;
      // Halving the position doubles the tile: pixels 0 and 1 both read column 0, and 14 and 15
      // read column 7.
      const int tx = px / 2, ty = py / 2;
      const uint8_t b = bytes[ty * 4 + tx / 2];
      const int n = tx & 1 ? b >> 4 : b & 15;
      if (n) f.pixels[static_cast<size_t>(Y) * static_cast<size_t>(f.width) + static_cast<size_t>(X)] =
          art.palettes[64 + n] | 0xFF000000u;
    }
}

}  // namespace

FramePictureCalls& frame_picture_calls() {
  static FramePictureCalls calls{.menu_is_open = zan::menu_is_open};
  return calls;
}

bool menu_frame_picture(MenuPicture* out) {
  if (!out || !frame_picture_calls().menu_is_open()) return false;
  const Art& art = art_paint_calls().load_art();
  const HostRect box = g_present_view_box;
  const HostRect rect = g_picture_rect;
  // Both sides must be at least 16 so that a doubled corner tile fits.
  if (!art_ready(art) || box.width <= 15 || box.height <= 15 || rect.width <= 0 || rect.height <= 0) return false;
  FramePicture& f = frame_picture();
  std::lock_guard<std::mutex> lock(f.lock);
  // Rebuilt only when the box changes size or nothing has been built yet; moving the picture
  // rectangle alone reuses the pixels.
  if (f.width != box.width || f.height != box.height || f.serial == 0) {
    const int W = box.width, H = box.height;
    f.width = W;
    f.height = H;
    f.pixels.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0u);
    if (W - 16 > 16)
      for (int x = 16; x < W - 16; x += 16) {
        border_cell(f, art, 21, x, 0);
        border_cell(f, art, 22, x, H - 16);
      }
    if (H - 16 > 16)
      for (int y = 16; y < H - 16; y += 16) {
        border_cell(f, art, 23, 0, y);
        border_cell(f, art, 24, W - 16, y);
      }
    border_cell(f, art, 17, 0, 0);
    border_cell(f, art, 18, W - 16, 0);
    border_cell(f, art, 19, 0, H - 16);
    border_cell(f, art, 20, W - 16, H - 16);
    ++f.serial;
  }
  // Points into the kept buffer, which a later call with another box size fills anew. The pixel
  // size comes from the view box, while x, y, w and h are the game picture's rectangle.
  out->pixels = f.pixels.data();
  out->width = static_cast<uint32_t>(f.width);
  out->height = static_cast<uint32_t>(f.height);
  out->x = rect.x;
  out->y = rect.y;
  out->w = rect.width;
  out->h = rect.height;
  out->serial = f.serial;
  return true;
}

ArtPaintCalls& art_paint_calls() {
  static ArtPaintCalls calls{.load_art = load_art,
                             .game_text_from_ascii = game_text_from_ascii,
                             .game_text_width = game_text_width};
  return calls;
}

}  // namespace zan
