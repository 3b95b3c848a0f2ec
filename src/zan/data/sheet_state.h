// The unit sheet once a frame: which units it shows (the acting unit with
// its comparison unit), the HP tween applied to them, the navigation texts
// and command hint on its text page, the help text of a tapped slot, the
// one-second hold of a defeated comparison unit, and the composed page.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"
#include "zan/pages/page_painter.h"

namespace zan {

// The unit the sheet shows when nothing overrides it.
bool decode_shown_unit(UnitSheet* sheet);
bool unit_sheet_decode_shown(UnitSheet* sheet);
// The main sheet `main` (a copy of `shown`, or the acting unit's) and the
// comparison sheet; true when `comparison` holds a valid unit.
bool pick_sheet_pair(const UnitSheet& shown, UnitSheet* main, UnitSheet* comparison);
// The tracker's tween on a battle-roster unit's sheet.
void apply_hp_tween(UnitSheet* sheet);
bool hp_tween_busy(uint32_t unit);
// One frame of the sheet at time `t` (seconds, growing) on a 248 x 184
// canvas; true when a page was composed. Not reentrant.
bool unit_sheet_frame(const UnitSheet& shown, PageCanvas* canvas, double t);

// Entry points for a host that shows the sheet.
bool unit_sheet_paint(const UnitSheet& shown, PageCanvas* canvas, double t);
bool unit_sheet_paint_other_page(const UnitSheet& shown, PageCanvas* canvas);
uint32_t unit_sheet_last_target();
int unit_sheet_chance(uint32_t unit);
bool decode_unit_fresh(uint32_t unit, UnitSheet* sheet);

// Back to the start state, ZAN_SHEET_TAP_KEEPS read again.
void unit_sheet_reset_for_tests();

}  // namespace zan
