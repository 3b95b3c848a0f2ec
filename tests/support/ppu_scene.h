// A graphics-unit test scene: the memory images a guest program would set up
// (I/O registers, VRAM, OAM, palette RAM) beside a heap-allocated `gba::Ppu`,
// with small writers for them and readers of the composed picture.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/ppu.h"

namespace ppu_test {

using Rgb = std::array<uint8_t, 3>;

// RGB24 of a BGR555 colour as the console shows it.
inline Rgb rgb(uint16_t c) {
  auto e = [](uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  return {e(c & 31), e((c >> 5) & 31), e((c >> 10) & 31)};
}
inline constexpr uint16_t bgr(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

struct Scene {
  std::vector<uint8_t> regs = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
  std::vector<uint8_t> oam = std::vector<uint8_t>(0x400);
  std::vector<uint8_t> pal = std::vector<uint8_t>(0x400);
  std::unique_ptr<gba::Ppu> ppu = std::make_unique<gba::Ppu>();

  Scene() {
    ppu->reset();
    // As a guest does first: every OBJ disabled.
    for (int n = 0; n < 128; ++n) obj(n, 0x0200, 0, 0);
  }

  static void put16(std::vector<uint8_t>& m, uint32_t off, uint16_t v) {
    m[off] = static_cast<uint8_t>(v);
    m[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  void reg16(uint32_t off, uint16_t v) { put16(regs, off, v); }
  void reg32(uint32_t off, uint32_t v) {
    put16(regs, off, static_cast<uint16_t>(v));
    put16(regs, off + 2, static_cast<uint16_t>(v >> 16));
  }
  uint16_t dispcnt() const { return static_cast<uint16_t>(regs[0] | (regs[1] << 8)); }
  void bg_colour(uint32_t index, uint16_t c) { put16(pal, index * 2, c); }
  void obj_colour(uint32_t index, uint16_t c) { put16(pal, 0x200 + index * 2, c); }
  void vram16(uint32_t off, uint16_t v) { put16(vram, off, v); }
  void obj(int n, uint16_t a0, uint16_t a1, uint16_t a2) {
    put16(oam, n * 8, a0);
    put16(oam, n * 8 + 2, a1);
    put16(oam, n * 8 + 4, a2);
  }
  void obj_affine(int group, int16_t pa, int16_t pb, int16_t pc, int16_t pd) {
    put16(oam, (4 * group + 0) * 8 + 6, static_cast<uint16_t>(pa));
    put16(oam, (4 * group + 1) * 8 + 6, static_cast<uint16_t>(pb));
    put16(oam, (4 * group + 2) * 8 + 6, static_cast<uint16_t>(pc));
    put16(oam, (4 * group + 3) * 8 + 6, static_cast<uint16_t>(pd));
  }
  // 16-colour tile `tile` at char base `base` filled with one colour index.
  void solid_tile4(uint32_t base, uint32_t tile, uint8_t index) {
    for (uint32_t i = 0; i < 32; ++i) vram[base + tile * 32 + i] = static_cast<uint8_t>(index | (index << 4));
  }
  void solid_tile8(uint32_t base, uint32_t tile, uint8_t index) {
    for (uint32_t i = 0; i < 64; ++i) vram[base + tile * 64 + i] = index;
  }

  // Draws lines 0..159 as the hardware catch-up does and composes the frame.
  void run_frame() {
    for (uint32_t l = 0; l < 160; ++l) gba::render_scanline(*ppu, l, dispcnt(), regs.data(), vram.data(), oam.data(), pal.data());
    ppu->compose_frame();
  }
  // A pixel of the composed picture (view coordinates).
  Rgb px(uint32_t x, uint32_t y) const {
    const uint8_t* p = ppu->out_rgb + (static_cast<size_t>(y) * ppu->view_width() + x) * 3;
    return {p[0], p[1], p[2]};
  }
  // A pixel of the live frame (buffer coordinates).
  Rgb live(uint32_t x, uint32_t y) const {
    const uint8_t* p = ppu->frame_rgb + (static_cast<size_t>(y) * ppu->frame_width() + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

}  // namespace ppu_test
