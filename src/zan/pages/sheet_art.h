// The game's common page art, decoded once per process from the running
// cartridge image, and the painters' building blocks that rest on it or on
// other cartridge tables: amounts with their badge, kind icons, the emblem
// base, gauges, two-digit numbers, text and names in the game's font, and
// portraits.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/data/game_text.h"
#include "zan/pages/page_painter.h"

namespace zan {

// The art (check `ready`). Built by the first call that finds a cartridge
// image; a failed build stays failed for the process.
SheetArt* sheet_art();

// An amount right-aligned at canvas x with the game's money badge before it
// (written straight into `canvas`, clipped to it); the number's left edge.
int paint_amount(const PagePainter& painter, PageCanvas* canvas, const uint8_t* image, uint32_t image_size, int x,
                 int y, int32_t value);
// The same tag by the name the Japanese program's painters use.
inline int paint_price_tag(const PagePainter& painter, PageCanvas* canvas, const uint8_t* image, uint32_t image_size,
                           int right, int y, int32_t value) {
  return paint_amount(painter, canvas, image, image_size, right, y, value);
}
// A 2 x 2 tile kind icon (a 32 x 8 strip for kind 8, sub-kind 10); a
// negative flag paints the icon for "none".
void paint_kind_icon(const PagePainter& painter, int x, int y, int32_t flag, uint32_t kind, uint32_t sub_kind);
void paint_emblem_base(const PagePainter& painter, int x, int y, int palette);
// A ten-cell bar on tile row `row` from x 160 to 239; mode -1 takes its
// palettes from the cartridge's gauge table.
void paint_gauge(const PagePainter& painter, int row, int32_t value, int32_t maximum, int mode);
// Gauge a over gauge b on tile row 4, the part of b beyond a blended pale
// (highlight), green (gain) or red.
void paint_gauge_pair(const PagePainter& painter, int32_t a, int32_t b, int32_t maximum, bool highlight, bool gain);
// The last two digits of v in 8 x 16 digits, the tens left out when 0.
void paint_two_digits(const PagePainter& painter, int x, int y, int32_t v);
#if defined(ASHGROVE_RELEASE_USA)
// ASCII text in the game's font (at most 64 glyphs); its width.
int paint_menu_text(const PagePainter& painter, const char* text, int x, int y);
// The width paint_menu_text would paint.
int menu_text_width(const PagePainter& painter, const char* text);
// A name as its pre-drawn name graphic or its glyphs; its width.
int paint_name_glyphs(const PagePainter& painter, const SheetName& name, int x, int y);
// The width paint_name_glyphs would paint.
int name_glyphs_width(const PagePainter& painter, const SheetName& name);
#endif
#if defined(ASHGROVE_RELEASE_JP)
// ASCII text converted to glyph codes (at most 64) and painted as a glyph
// run from pen (x, y); its width, 0 (nothing painted) for no codes.
uint32_t paint_label_jp(const PagePainter& painter, const char* text, int x, int y);
#endif
// Portrait n (from 1) in portrait palette p, 48 x 48 from tile (column, row).
void paint_portrait(const PagePainter& painter, int n, int p, int column, int row);

// The count badge's cache: its digit tiles, decoded once by its painter,
// and whether that was tried (a failure is not retried).
extern uint8_t g_badge_tried;
extern std::vector<uint8_t> g_badge_tiles;

// Free the cached art, badge and count-badge digits (registered for
// process exit).
void release_sheet_art();
void release_amount_badge();
void release_count_badge();

// Tests: forget the art and the badge so the next call builds them again.
void sheet_art_reset_for_test();

// The pages' call into the in-game menu: its character table for literal
// texts. Filled with the real one; tests put their own in place with
// ScopedCalls (runtime/scoped_calls.h).
struct SheetArtCalls {
  int (*menu_text_to_glyphs)(const char* text, int16_t* out, int max);
};
SheetArtCalls& sheet_art_calls();

}  // namespace zan
