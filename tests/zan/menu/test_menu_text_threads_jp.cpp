// The Japanese width cache shared by threads that measure and draw menu
// text for the first time at once: every thread sees the widths the
// glyphs' ink gives, and the cache ends up holding them.
#include <thread>

#include "text_path_fixture.h"
#include "zan/menu/menu_art.h"

namespace {

using text_path::TextPath;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

TEST_F(TextPath, ThreadsMeasureAndDrawTheSameWidths) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int round = 0; round < 20; ++round) {
    text_path::forget_widths();
    std::vector<int> widths(8 * letters.size(), -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::vector<uint32_t> picture(64 * 16);
        std::vector<uint32_t> card;
        int w = 0, h = 0;
        for (size_t i = 0; i < letters.size(); ++i) {
          // Each thread starts elsewhere in the alphabet and alternates
          // measuring, drawing and building a card.
          const size_t k = (i + 7 * static_cast<size_t>(t)) % letters.size();
          const std::string one(1, letters[k]);
          int& out = widths[static_cast<size_t>(t) * letters.size() + k];
          if ((i + static_cast<size_t>(t)) % 3 == 0) {
            out = zan::menu_art_text_width(one.c_str());
          } else if ((i + static_cast<size_t>(t)) % 3 == 1) {
            out = zan::menu_art_text(picture.data(), 64, 16, one.c_str(), 0, 0);
          } else {
            zan::menu_art_notice_card(card, one.c_str(), "", "", nullptr, w, h);
            out = zan::menu_art_text_width(one.c_str());
          }
        }
      });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t)
      for (size_t k = 0; k < letters.size(); ++k)
        ASSERT_EQ(widths[static_cast<size_t>(t) * letters.size() + k], text_path::letters_width(std::string(1, letters[k])))
            << letters[k] << " thread " << t;
    const zan::JpGlyphMetrics& m = zan::jp_glyph_metrics;
    for (uint32_t code = 185; code <= 236; ++code) {
      ASSERT_EQ(m.measured[code], 1) << code;
      EXPECT_EQ(m.left[code], text_path::jp_left(code)) << code;
      EXPECT_EQ(m.width[code], text_path::jp_advance(code)) << code;
    }
  }
}

}  // namespace
