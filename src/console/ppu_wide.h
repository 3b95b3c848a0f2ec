// The widened line renderer: one row of the view with margins (and overscan),
// for a console line that may lie above or below the console's 160 lines.
#pragma once
#include <cstdint>

namespace gba {

// Draws the row at out + row x width x 3 (width at most 576); buffer column
// `origin` shows guest column 0. The capture buffers whose line-driver
// globals are set receive the same row: tags and sprite tags at
// row x width, the scene-layer and sprite pictures at row x width x 3, the
// row table entry at row x 3. A forced-blank line writes white pictures and
// leaves the tag maps and the row table untouched.
void render_line_wide(uint8_t* out, uint32_t row, int32_t line, uint16_t dispcnt,
                      const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                      const uint8_t* palette, uint32_t width, uint32_t origin);

}  // namespace gba
