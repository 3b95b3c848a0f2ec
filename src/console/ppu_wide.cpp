// Widened line renderer, first form: the console's own 240 pixels at the
// origin column and the backdrop (white while forced blank) everywhere else.
// Continuing the BG maps and OBJs into the margins, the game layer's hooks
// and the scene captures of the wide view replace this later.
#include "console/ppu_wide.h"

#include "console/ppu.h"
#include "console/ppu_render.h"

namespace gba {

void render_line_wide(uint8_t* out, uint32_t row, int32_t line, uint16_t dispcnt,
                      const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                      const uint8_t* palette, uint32_t width, uint32_t origin) {
  uint8_t* dst = out + static_cast<size_t>(row) * width * 3;
  uint8_t* tags = g_ppu_cap_tag_map ? g_ppu_cap_tag_map + static_cast<size_t>(row) * width : nullptr;
  const bool blank = (dispcnt & 0x80) != 0;
  const uint16_t backdrop = static_cast<uint16_t>(palette[0] | (palette[1] << 8));
  const uint8_t r = blank ? 0xFF : expand5(backdrop & 31);
  const uint8_t g = blank ? 0xFF : expand5((backdrop >> 5) & 31);
  const uint8_t b = blank ? 0xFF : expand5((backdrop >> 10) & 31);
  for (uint32_t x = 0; x < width; ++x) {
    dst[3 * x] = r;
    dst[3 * x + 1] = g;
    dst[3 * x + 2] = b;
    if (tags) tags[x] = 0x55;
  }
  if (line < 0 || line >= 160 || origin + 240 > width) return;
  render_row_240(dst + origin * 3, tags ? tags + origin : nullptr, static_cast<uint32_t>(line),
                 dispcnt, regs, vram, oam, palette);
}

}  // namespace gba
