// The widened line renderer: one row of the view with margins (and overscan),
// for a console line that may lie above or below the console's 160 lines.
#pragma once
#include <cstdint>

namespace gba {

// Draws the row at out + row x width x 3; buffer column `origin` shows guest
// column 0. Tag bytes go to g_ppu_cap_tag_map + row x width when it is set.
void render_line_wide(uint8_t* out, uint32_t row, int32_t line, uint16_t dispcnt,
                      const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                      const uint8_t* palette, uint32_t width, uint32_t origin);

}  // namespace gba
