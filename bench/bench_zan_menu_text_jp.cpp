// The Japanese program's menu text: a row's width and its drawing once the
// width cache holds its glyphs, against the same with the cache forgotten
// before every measurement (each glyph's 64 bytes scanned again), as the
// first paint of a page meets them. A page paints some twenty such texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zan/menu/art.h"
#include "zan/menu/menu_text.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/release.h"

namespace {

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

constexpr const char* kRow = "Faster enemy turns (skip the waits)";

// An image holding the font, each glyph inked over columns 1..6.
struct Font {
  std::vector<uint8_t> image;
  zan::Art art;
  Font() : image(zan::rel::kFontGlyphs - 0x08000000u + 64u * 1024u, 0) {
    for (uint32_t code = 0; code < 1024; ++code) {
      uint8_t* g = image.data() + (zan::rel::kFontGlyphs - 0x08000000u) + 64u * code;
      for (int row = 2; row < 14; ++row) g[4 * row] = 0x10, g[4 * row + 3] = 0x07;
    }
    art.rom = image.data();
    art.rom_size = static_cast<uint32_t>(image.size());
    for (int i = 0; i < 256; ++i) art.palettes[i] = 0xFF000000u | static_cast<uint32_t>(i);
  }
};

void forget() {
  std::memset(zan::jp_glyph_metrics.measured, 0, sizeof zan::jp_glyph_metrics.measured);
}

void BM_JpRowWidthCached(benchmark::State& state) {
  Font font;
  const zan::GameText text = zan::game_text_from_ascii(kRow);
  for (auto _ : state) benchmark::DoNotOptimize(zan::game_text_width(font.art, text));
}

void BM_JpRowWidthScanned(benchmark::State& state) {
  Font font;
  const zan::GameText text = zan::game_text_from_ascii(kRow);
  for (auto _ : state) {
    forget();
    benchmark::DoNotOptimize(zan::game_text_width(font.art, text));
  }
}

void BM_JpRowDrawCached(benchmark::State& state) {
  Font font;
  const zan::GameText text = zan::game_text_from_ascii(kRow);
  std::vector<uint32_t> panel(248 * 184);
  zan::ArtPainter painter;
  painter.art = &font.art;
  painter.pixels = panel.data();
  painter.width = 248;
  painter.height = 184;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::draw_text(painter, text, 24, 40));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_JpRowWidthCached);
BENCHMARK(BM_JpRowWidthScanned);
BENCHMARK(BM_JpRowDrawCached);

}  // namespace
