// The Japanese build's text path: the cartridge's 8 x 16 font of 16-bit
// glyph codes, the advance rule with its measured widths, the cache of
// measured metrics that the page painter and the menu share, and the glyph
// run and text slot painters.
#pragma once
#include <cstdint>

#include "zan/data/game_text.h"
#include "zan/pages/page_painter.h"

namespace zan {

// The measured codes' left offsets and widths, filled on first measurement
// and never cleared (every code below 1024). Any thread may measure the same
// code at once: each stores the same values, through relaxed atomic bytes,
// the flag last with release.
struct JpGlyphMetrics {
  uint8_t measured[1024];
  uint8_t left[1024];
  uint8_t width[1024];
};
extern JpGlyphMetrics jp_glyph_metrics;

// Codes 5..7, 175..236 and 895..921 are drawn proportionally.
inline constexpr bool jp_glyph_is_measured(uint32_t code) {
  return (code >= 5 && code <= 7) || (code >= 175 && code <= 236) || (code >= 895 && code <= 921);
}
// Whether the image holds the whole 64-byte picture of `code`.
bool jp_glyph_usable(const uint8_t* image, uint32_t image_size, uint32_t code);
// A measured code's metrics, measuring it now when the cache lacks it;
// false (cache untouched) when the code is not measured or its picture is
// not in the image.
bool jp_glyph_measure(const uint8_t* image, uint32_t image_size, uint32_t code, int* left, int* width);
// The pen advance of one code: 0xEFFF 4, a measured code its width (4 when
// it cannot be measured), any other code 8.
int jp_glyph_advance(const uint8_t* image, uint32_t image_size, uint32_t code);

// The picture of one code 1..0xDFFF with its left column at x, rows
// y .. y + 15, in palette `palette` of bank 1 (or the two tint greys);
// nothing when the image does not hold it.
void paint_glyph_jp(const PagePainter& painter, uint32_t code, int x, int y, int palette);
// `count` codes from pen x at rows y .. y + 15 in palette 4 of bank 1 (or
// the two tint greys).
void paint_glyph_run_jp(const PagePainter& painter, const uint16_t* codes, int count, int x, int y);
// The summed advance of `count` codes (0 for a count below 1).
uint32_t glyph_run_width_jp(const uint8_t* image, uint32_t image_size, const uint16_t* codes, int count);
// One text slot from pen x; its width. A slot with a name graphic draws
// nothing and measures 0: this release has none.
uint32_t paint_sheet_text_jp(const PagePainter& painter, const SheetName& text, int x, int y);

}  // namespace zan
