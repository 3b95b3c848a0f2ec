// "PPU0" save-state payload: the display timing and the console's 240 x 160
// part of the last composed picture. VRAM, OAM, palette and the registers
// belong to the bus and I/O sections.
#include <cstring>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_inputs.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace gba {

void Ppu::save_state(std::vector<uint8_t>& out) const {
  StateSaver v{out};
  visit_state(*this, v);
  const size_t stride = static_cast<size_t>(view_width()) * 3;
  const uint8_t* first = out_rgb + margin_top * stride + margin_left * 3;
  for (uint32_t r = 0; r < 160; ++r) put_block(out, first + r * stride, 720);
}

void Ppu::load_state(ByteReader& in) {
  ppu_clear_inputs();
  StateLoader v{in};
  visit_state(*this, v);
  forget_frame_writes();

  if (has_margins()) {
    // The saved picture has no margins: show it in the centre of the live
    // frame and keep the margins black until the game layer fills them.
    std::vector<uint8_t> picture(kPpuStatePictureBytes);
    in.block(picture.data(), picture.size());
    out_valid = 0;
    const size_t stride = static_cast<size_t>(frame_width()) * 3;
    uint8_t* first = frame_rgb + (margin_top + overscan[2]) * stride + (margin_left + overscan[0]) * 3;
    for (uint32_t r = 0; r < 160; ++r) std::memcpy(first + r * stride, picture.data() + r * 720, 720);
    g_ppu_blank_left = 0;
    g_ppu_blank_right = 0;
    g_ppu_pillarbox = g_ppu_margins_live == 0 ? 1 : 0;
  } else {
    in.block(out_rgb, kPpuStatePictureBytes);
    std::memcpy(frame_rgb, out_rgb, kPpuStatePictureBytes);
  }

  skip_frame = 0;
  bg2x_latch = bg2y_latch = bg3x_latch = bg3y_latch = 0;
  bg2x_latched = bg2y_latched = bg2x_dirty = bg2y_dirty = 0;
  bg3x_latched = bg3y_latched = bg3x_dirty = bg3y_dirty = 0;
}

bool Ppu::check_state(const uint8_t* data, size_t size, std::string* error) const {
  StateChecker v(data, size, "PPU0");
  visit_state(*this, v);
  v.block(nullptr, kPpuStatePictureBytes);
  return v.finish(error);
}

}  // namespace gba
