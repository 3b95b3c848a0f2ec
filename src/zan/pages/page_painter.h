// Pages painted in software: 32-bit ARGB canvases 248 pixels wide, the
// painter context every page painter builds, and the primitives pages are
// made of (tiles, window frames, numbers, icons, glyph runs, and copies of
// the game's own BG2 and BG3 layers). Primitives keep no state and report
// nothing: what lies outside the canvas or the cartridge image is skipped.
#pragma once
#include <cstdint>
#include <vector>

namespace gba {
class GbaBus;
}

namespace zan {

// A page canvas is an array of 0xAARRGGBB pixels, kPageWidth a row, top row
// first; a cleared canvas is all 0 and painted pixels are opaque.
inline constexpr int kPageWidth = 248;
inline constexpr int kPageHeight = 184;
using PageCanvas = uint32_t;

// The console's 15-bit colour (red in bits 0..4, green 5..9, blue 10..14),
// each channel widened to 8 bits, as an opaque canvas colour. Every page
// painter converts this way.
inline constexpr uint32_t bgr555_to_argb(uint32_t c) {
  const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return 0xFF000000u | widen(c & 31) << 16 | widen((c >> 5) & 31) << 8 | widen((c >> 10) & 31);
}

// The game's common page art, decoded once (see sheet_art.h): 1024 4bpp
// tiles of 32 bytes, and two banks of 16 palettes of 16 colours (palette p,
// colour i at p * 16 + i).
struct SheetArt {
  uint8_t ready = 0;
  std::vector<uint8_t> tiles;
  uint32_t bank1[256] = {};
  uint32_t bank2[256] = {};
};
inline constexpr uint32_t kSheetArtTileBytes = 32768;

// The drawing context; it borrows what it points to. A pixel at painter
// (x, y) goes to canvas (x + origin_x, y + origin_y) when that lies in
// columns 0..247 and rows 0..height - 1.
struct PagePainter {
  uint8_t tint = 0;  // text primitives recolour glyph pixels
  const SheetArt* art = nullptr;
  const uint8_t* rom = nullptr;  // offset 0 is guest 0x08000000
  uint32_t rom_size = 0;
  PageCanvas* pixels = nullptr;
  int32_t origin_y = 0;
  int32_t origin_x = 0;
  int32_t height = 0;
};

// Colours the painters share: a number's sign, and the text tint.
inline constexpr uint32_t kGainColour = 0xFF2918C6;
inline constexpr uint32_t kLossColour = 0xFFD02818;
inline constexpr uint32_t kTintDark = 0xFF63737B;
inline constexpr uint32_t kTintLight = 0xFF94AD94;

// Art tile `tile` with its top-left at (x, y) in palette `palette` of bank 1.
void paint_tile(const PagePainter& painter, int x, int y, int tile, int palette);
// A window frame over tile columns x0..x1 and rows y0..y1 (inclusive).
void paint_window(const PagePainter& painter, int x0, int y0, int x1, int y1, int palette);
// The full-width frame of rows + 1 tile rows in palette 4.
void paint_page_frame(const PagePainter& painter, int rows);
// value with its ones digit at tile (column, row); a non-zero value is
// marked and its dark digit pixels coloured by its sign.
void paint_signed_number(const PagePainter& painter, int column, int row, int32_t value);
// Digits of `magnitude` with the last at pixel x_last: dark digit pixels in
// `sign_colour` (0 keeps the palette), a plus or minus mark before them
// when `mark` is +1 or -1. The leftmost digit's x.
int paint_digits(const PagePainter& painter, int x_last, int y, uint32_t magnitude, uint32_t sign_colour, int mark);
// A 16 x 16 icon made of entries 2n and 2n + 1 of the A7 archive at guest
// `archive`, each entry's palette from the byte at table + 2n + k.
void paint_archive_icon(const PagePainter& painter, uint32_t archive, uint32_t table, int n, int x, int y);

// Item `id`'s 16 x 16 icon (ids 1..199) with its top-left at (x, y), in
// bank 2; nothing when the image does not hold it.
void paint_item_icon(const PagePainter& painter, int id, int x, int y);

#if defined(ASHGROVE_RELEASE_USA)
// The game's proportional font: the pen advance of glyph `code`.
int glyph_width(const PagePainter& painter, int code);
// The summed advance of `count` codes.
int glyphs_width(const PagePainter& painter, const int16_t* codes, int count);
// A run of glyph codes from pen (x, y).
void paint_glyphs(const PagePainter& painter, const int16_t* codes, int count, int x, int y);
// One 8 x 16 glyph picture of 64 bytes at guest `address` with the glyph
// colours, when it lies wholly inside the image.
void paint_glyph_cell(const PagePainter& painter, uint32_t address, int x, int y);
#endif

// The game's BG2 and BG3 text layers read through the bus's display
// registers and its palette and video memory. These take the bare canvas,
// ignore any origin and clip only x to 0..247; callers keep y inside.
// Which of the 30 visible columns of map row `row` either layer uses: the
// left span within 0..14 ((0, 0) when none) and the right within 15..29
// ((15, 15) when none), each first used and one past the last.
void bg_row_extent(gba::GbaBus& bus, int row, int* left_begin, int* left_end, int* right_begin, int* right_end);
// The 80 x 16 block of the screen at (8 * column, 48), to canvas (x, y).
void copy_bg_block(PageCanvas* canvas, gba::GbaBus& bus, int column, int x, int y);
// The 8n x 8 block of the screen at (8 * column, 72), to canvas (x, y).
void copy_bg_rows(PageCanvas* canvas, gba::GbaBus& bus, int column, int n, int x, int y);

}  // namespace zan
