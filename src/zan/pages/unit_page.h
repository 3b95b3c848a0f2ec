// The unit page header: who a unit is and how strong it is, painted from its
// decoded sheet with the game's own art into the header band (rows 8..79
// from the painter's origin). The sheet page compositor paints the window
// behind it and calls it once per unit shown.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"
#include "zan/pages/page_painter.h"

namespace zan {

// `label_palette` colours the element emblem's base and the speed label.
// Layout 0 is the full header; 1 leaves out the movement block; 2 leaves it
// out too and paints the class name and the HP and MP block `slide` rows
// lower, with `base_y` as the origin row (the painter's origin y is
// `base_y` on return). Layouts 0 and 1 never move the origin.
void paint_unit_page(PagePainter& painter, const UnitSheet& sheet, int label_palette, int layout, int base_y,
                     int slide);

// The 8 x 8 speed point the header puts between the tens and the ones of
// the speed (4 bits a pixel, rows of four bytes, low nibble left).
extern const uint8_t kSpeedPointTile[32];


}  // namespace zan
