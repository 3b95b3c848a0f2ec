// A help text painted as a page of its own: the window of text with an
// optional title line, on a cleared 248 x 184 canvas.
#pragma once
#include <cstdint>

namespace zan {

struct UnitSheet;

// The sheet's text under the title codes (may be null) on `canvas`,
// cleared first; the window height, or 0 (canvas untouched) when nothing
// was painted.
int paint_text_page(const int16_t* title, int title_count, const UnitSheet* sheet, uint32_t* canvas,
                    int minimum_height);

}  // namespace zan
