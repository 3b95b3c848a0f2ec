// The widescreen background callbacks the frame driver installs into the
// graphics unit's hook block every frame with I/O. Answers: 1 take the
// column or line written out, 0 draw as the console would, -1 draw nothing
// (the margin-entry callback: 1 entry given, 2 VRAM's entry, 0 nothing).
#pragma once
#include <cstdint>

namespace zan {

int32_t ws_line_x(uint32_t layer, int32_t view_x, int32_t line, int32_t* column);
int32_t bgx_row(uint32_t layer, int32_t line, int32_t first_view_x, uint32_t count, int8_t* values,
                int32_t* columns);
int32_t ws_line_y(uint32_t layer, int32_t view_x, int32_t line, int32_t* source_line);
int32_t ws_margin_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry);
int32_t ws_layer_scroll_x(uint32_t layer);
int32_t ws_ext_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry);
int32_t ws_override_entry(uint32_t layer, int32_t column, int32_t line, uint16_t vram_entry, uint16_t* entry);

}  // namespace zan
