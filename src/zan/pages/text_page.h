// Help texts and messages as a window of text: the page behind dimmed, a
// black band with the window frame at the top, and the text broken into
// lines of the game's proportional font under an optional title line.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"
#include "zan/pages/page_painter.h"

namespace zan {

#if defined(ASHGROVE_RELEASE_USA)
// Lays out and paints the sheet's text (and the title, when given) on the
// painter's canvas within `available_height` rows, the frame in `palette` of
// bank 1; the window's height (a multiple of 8, at least `minimum_height`
// cut to 8), or 0 when there is no line.
int layout_text_runs(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                     int available_height, const int16_t* title, int title_count, int minimum_height);
#endif
#if defined(ASHGROVE_RELEASE_JP)
// The same box for the Japanese release's 16-bit glyph codes, whose help
// texts carry their own line breaks (0xF100) and colour codes (0xF2nn):
// the lines are fitted above `bottom` (squeezed when they do not fit) and
// painted in the cartridge's font; the box height, or 0 with the canvas
// untouched when there is neither title nor line.
uint32_t paint_help_text_jp(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                            int bottom, const int16_t* title, int title_count, int minimum_height);
// The same box under the name the sheet page's compositor calls.
int layout_text_runs_jp(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                        int available_height, const int16_t* title, int title_count, int minimum_height);
#endif

// The sheet's text as a page of its own on the 248 x 184 `canvas`, cleared
// first; the window height, or 0 when nothing was painted (no art, no
// cartridge image, no canvas or no text).
int paint_text_page(const int16_t* title, int title_count, const UnitSheet& sheet, PageCanvas* canvas,
                    int minimum_height);

}  // namespace zan
