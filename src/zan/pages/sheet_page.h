// The unit sheet page: its compositor, its page and selection state with the
// tap rule, and the two finishing touches of a comparison page (the game's
// open window and the chance badge). Canvases are 248 x 184 pages owned by
// the caller.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"

namespace zan {

// Paints the whole page of `sheet`; with a valid `second` the comparison of
// the two units. page < 0 takes `sheet_page`. Non-zero when painted.
uint8_t compose_sheet_page(const UnitSheet& sheet, uint32_t* canvas, const UnitSheet* second, int page);

// The page shown (0, or 1 for the emblem page) and the selected slot (-1
// none); written by atomic exchange.
int32_t sheet_page();
// Flips the page and clears the selection; the selection it cleared.
int32_t sheet_flip_page();
int32_t sheet_selection();
// Clears the selection; the slot it held.
int32_t sheet_take_selection();
// A tap at page pixels (x, y); whether the selection changed.
bool sheet_hit_test(float x, float y);

// Copies the game's open window onto a comparison page (`seconds` animates
// its confirm arrow).
void capture_bg_window(uint32_t* canvas, double seconds);
// A percentage between the two unit blocks; nothing for n < 0.
void paint_count_badge(uint32_t* canvas, int n);

}  // namespace zan
