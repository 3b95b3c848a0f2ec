// Glyphs of the Japanese font written for the menu's tests, over the
// synthetic image's noise: each with its ink in known columns, so that its
// measured advance follows from how it was drawn. Also forgets the width
// cache, which lives for the process.
#pragma once
#include <cstdint>
#include <cstring>

#include "art_image.h"
#include "zan/pages/jp_glyphs.h"

namespace jp_font {

// Codes of 'a' .. 'd' and ink columns: 'a' 1..3 (4), 'b' 0..6 (8), 'c' 2..5
// (5), 'd' no ink (4). Digits and capitals keep the image's noise.
inline constexpr uint16_t kA = 211, kB = 212, kC = 213, kD = 214;

// Code `code`'s glyph cleared, then one pixel of colour `colour` at each
// (column, row).
inline void glyph(art_test::ArtImage& image, uint16_t code, std::initializer_list<std::pair<int, int>> ink,
                  int colour = 7) {
  const uint32_t at = zan::rel::kFontGlyphs + 64u * code;
  for (uint32_t j = 0; j < 64; ++j) image.u8(at + j, 0);
  for (const auto& [column, row] : ink) {
    const uint32_t byte = at + 4u * static_cast<uint32_t>(row) + static_cast<uint32_t>(column) / 2;
    const uint32_t old = image.at(byte);
    image.u8(byte, column & 1 ? (old & 0x0F) | colour << 4 : (old & 0xF0) | colour);
  }
}

inline void letters(art_test::ArtImage& image) {
  glyph(image, kA, {{1, 4}, {3, 11}});
  glyph(image, kB, {{0, 0}, {6, 15}, {3, 8}});
  glyph(image, kC, {{2, 3}, {5, 12}});
  glyph(image, kD, {});
}

inline void forget_widths() {
  zan::JpGlyphMetrics& m = zan::jp_glyph_metrics;
  std::memset(m.measured, 0, sizeof m.measured);
  std::memset(m.left, 0, sizeof m.left);
  std::memset(m.width, 8, sizeof m.width);
}

}  // namespace jp_font
