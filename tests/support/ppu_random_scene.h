// Random graphics scenes for differential tests of the line renderers: every
// display register, VRAM, OAM and palette RAM filled from a seeded generator
// so that all layer kinds, OBJ kinds (regular, affine, double-size, window,
// semi-transparent), windows and colour effects turn up, with enough zero
// bytes that transparent pixels are common.
#pragma once
#include <cstdint>
#include <random>

#include "console/io_registers.h"
#include "support/ppu_scene.h"

namespace ppu_test {

class RandomScene {
 public:
  explicit RandomScene(uint32_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  uint16_t u16() { return static_cast<uint16_t>(rng_()); }
  bool chance(uint32_t percent) { return below(100) < percent; }

  // Fills `s` for display mode `mode` (0-5).
  void fill(Scene& s, uint32_t mode) {
    for (auto& b : s.pal) b = static_cast<uint8_t>(rng_());
    // Zero bytes in runs: transparent texels, map entry 0, empty tile rows.
    const uint32_t zero_percent = 20 + below(50);
    for (size_t i = 0; i < s.vram.size();) {
      const size_t run = 1 + below(16);
      const bool zero = chance(zero_percent);
      for (size_t k = 0; k < run && i < s.vram.size(); ++k, ++i) s.vram[i] = zero ? 0 : static_cast<uint8_t>(rng_());
    }
    for (auto& b : s.regs) b = 0;
    uint16_t dispcnt = static_cast<uint16_t>((u16() & 0xFF78) | mode);
    if (chance(2)) dispcnt |= 0x80;  // forced blank now and then
    if (chance(40)) dispcnt &= 0x1FFF;  // a good share of lines without windows
    s.reg16(gba::kDispcnt, dispcnt);
    for (uint32_t b = 0; b < 4; ++b) {
      s.reg16(gba::kBg0cnt + 2 * b, u16());
      s.reg16(gba::kBg0hofs + 4 * b, u16());
      s.reg16(gba::kBg0vofs + 4 * b, u16());
    }
    for (uint32_t base : {0x20u, 0x30u}) {
      for (uint32_t k = 0; k < 4; ++k) {
        const bool identity = chance(30);
        const uint16_t v = identity ? ((k == 0 || k == 3) ? 0x100 : 0) : static_cast<uint16_t>(static_cast<int16_t>(below(1024)) - 512);
        s.reg16(base + 2 * k, v);
      }
      s.reg32(base + 8, rng_() & 0x0FFFFFFF);
      s.reg32(base + 12, rng_() & 0x0FFFFFFF);
      if (chance(50)) {
        s.reg32(base + 8, static_cast<uint32_t>(static_cast<int32_t>(below(512 << 8)) - (128 << 8)) & 0x0FFFFFFF);
        s.reg32(base + 12, static_cast<uint32_t>(static_cast<int32_t>(below(512 << 8)) - (128 << 8)) & 0x0FFFFFFF);
      }
    }
    for (uint32_t off = 0x40; off < 0x4C; off += 2) s.reg16(off, u16());
    s.reg16(gba::kBldcnt, u16());
    s.reg16(gba::kBldalpha, static_cast<uint16_t>(below(20) | (below(20) << 8)));
    s.reg16(gba::kBldy, static_cast<uint16_t>(below(20)));
    for (uint32_t n = 0; n < 128; ++n) {
      uint16_t a0 = u16();
      if (chance(30)) a0 &= static_cast<uint16_t>(~0x0C00);  // mostly normal mode
      s.obj(static_cast<int>(n), a0, u16(), u16());
      s.put16(s.oam, n * 8 + 6, static_cast<uint16_t>(static_cast<int16_t>(below(1024)) - 512));
    }
  }

 private:
  std::mt19937 rng_;
};

}  // namespace ppu_test
