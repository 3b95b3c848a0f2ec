#include "desktop/text_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kBackground = 0xFFF5F5F5u;
constexpr uint32_t kHeader = 0xFF1976D2u;
constexpr uint32_t kFooter = 0xFFE0E0E0u;
constexpr uint32_t kFooterRule = 0xFFBDBDBDu;

std::string numbered_lines(int count) {
  std::string body;
  for (int i = 1; i <= count; ++i) body += "line " + std::to_string(i) + "\n";
  return body;
}

struct Picture {
  int width;
  int height;
  std::vector<uint32_t> pixels;
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // The pixels of rows [top, bottom) and columns [left, right).
  std::vector<uint32_t> region(int left, int top, int right, int bottom) const {
    std::vector<uint32_t> out;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) out.push_back(at(x, y));
    return out;
  }
};

TEST(TextPageLayout, MeasuresFollowTheHeight) {
  struct Case {
    int height, margin, body, line, header, footer, per_page;
  };
  const Case cases[] = {
      // Below 800 the scale stays 0.5: 400 and 300 share every measure but
      // the page's length.
      {400, 16, 9, 13, 32, 24, 25},
      {300, 16, 9, 13, 32, 24, 17},
      {800, 32, 18, 25, 64, 48, 26},
      {1600, 64, 36, 50, 128, 96, 26},
      {20, 16, 9, 13, 32, 24, 1},  // never less than one line
  };
  for (const Case& c : cases) {
    const TextPageLayout l = text_page_layout(c.height);
    EXPECT_EQ(l.margin, c.margin) << c.height;
    EXPECT_EQ(l.body_size, c.body) << c.height;
    EXPECT_EQ(l.line_height, c.line) << c.height;
    EXPECT_EQ(l.header_height, c.header) << c.height;
    EXPECT_EQ(l.footer_height, c.footer) << c.height;
    EXPECT_EQ(l.lines_per_page, c.per_page) << c.height;
  }
}

TEST(TextPage, CounterAndBodyShowTheAskedPage) {
  Picture page(600, 800);
  int total = -1, per_page = -1;
  render_text_page("Licences", numbered_lines(120), "Esc: back", page.width, page.height, 45, page.pixels.data(),
                   &total, &per_page);
  EXPECT_EQ(total, 120);
  EXPECT_EQ(per_page, 26);

  // The counter, right-aligned to the margin in the header, painted on its own.
  PageFont& regular = page_regular_font();
  auto header_with = [&](const std::string& counter) {
    Picture expected(page.width, 64, kHeader);
    const int x = page.width - 32 - page_text_width(regular, counter, 18);
    page_draw_text(regular, expected.pixels.data(), expected.width, expected.height, x, (64 - 18) / 2 - 2, counter,
                   18);
    return expected.region(page.width / 2, 0, page.width, 64);
  };
  const std::vector<uint32_t> shown = page.region(page.width / 2, 0, page.width, 64);
  EXPECT_EQ(shown, header_with("46-71 of 120"));
  EXPECT_NE(shown, header_with("46-72 of 120"));

  // The first body line is line 46, in grey 33 at the body's top.
  Picture first(page.width, 25, kBackground);
  page_draw_text_grey(regular, first.pixels.data(), first.width, first.height, 32, 0, "line 46", 18, 33);
  EXPECT_EQ(page.region(0, 80, page.width, 105), first.region(0, 0, page.width, 25));

  // The footer: its rule row, then the footer colour under its text.
  EXPECT_EQ(page.at(page.width - 1, 800 - 48), kFooterRule);
  EXPECT_EQ(page.at(page.width - 1, 800 - 47), kFooter);
  EXPECT_EQ(page.at(page.width - 1, 799), kFooter);
}

TEST(TextPage, FirstLineIsKeptWithinTheBody) {
  const std::string body = numbered_lines(120);
  auto render = [&](int first) {
    Picture page(500, 800);
    render_text_page("T", body, "F", page.width, page.height, first, page.pixels.data(), nullptr, nullptr);
    return page.pixels;
  };
  const std::vector<uint32_t> last_page = render(120 - 26);
  EXPECT_EQ(render(500), last_page);
  EXPECT_EQ(render(119), last_page);
  EXPECT_NE(render(120 - 27), last_page);
  EXPECT_EQ(render(-5), render(0));
}

TEST(TextPage, OnePageHasNoCounter) {
  Picture page(500, 800);
  int total = 0, per_page = 0;
  render_text_page("", "one\ntwo\nthree", "", page.width, page.height, 7, page.pixels.data(), &total, &per_page);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(per_page, 26);
  for (uint32_t p : page.region(0, 0, page.width, 64)) ASSERT_EQ(p, kHeader);
}

TEST(TextPage, TrailingEmptyLinesDoNotCount) {
  struct Case {
    const char* body;
    int total;
  };
  const Case cases[] = {{"one\ntwo\n\n\n", 2}, {"one\n\ntwo", 3}, {"one\r\n\r\n", 1}, {"", 0}, {"\n\n", 0}};
  for (const Case& c : cases) {
    Picture page(400, 400);
    int total = -1;
    render_text_page("T", c.body, "F", page.width, page.height, 0, page.pixels.data(), &total, nullptr);
    EXPECT_EQ(total, c.total) << c.body;
  }
}

TEST(TextPage, NoPictureLeavesZeroAndOne) {
  struct Case {
    int width, height;
    bool picture;
  };
  const Case cases[] = {{100, 100, false}, {0, 100, true}, {100, 0, true}, {-1, 100, true}};
  std::vector<uint32_t> pixels(100 * 100, 7);
  for (const Case& c : cases) {
    int total = 9, per_page = 9;
    render_text_page("T", "a\nb", "F", c.width, c.height, 0, c.picture ? pixels.data() : nullptr, &total, &per_page);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(per_page, 1);
  }
  for (uint32_t p : pixels) ASSERT_EQ(p, 7u);
}

TEST(TextPageLines, IndentsContinueUpToSixteenSpaces) {
  const int size = 18;
  PageFont& regular = page_regular_font();
  struct Case {
    std::string lead;  // what the paragraph starts with
    std::string indent;  // what every wrapped line then starts with
  };
  const Case cases[] = {
      {std::string(4, ' '), std::string(4, ' ')},
      {"\t", std::string(4, ' ')},  // a tab is four spaces
      {std::string(16, ' '), std::string(16, ' ')},
      {std::string(17, ' '), ""},  // too deep: wrapped flush left
      {"", ""},
  };
  for (const Case& c : cases) {
    const int room = page_text_width(regular, c.indent + "aaaa aaaa", size);
    const std::vector<std::string> lines = text_page_lines(c.lead + "aaaa aaaa aaaa aaaa aaaa", room, size);
    EXPECT_EQ(lines, (std::vector<std::string>{c.indent + "aaaa aaaa", c.indent + "aaaa aaaa", c.indent + "aaaa"}))
        << "lead of " << c.lead.size();
  }
}

TEST(TextPageLines, ParagraphsThatFitStayAsTheyAre) {
  const std::vector<std::string> lines = text_page_lines("a  b\r\n\tx\n\n  ", 10000, 18);
  EXPECT_EQ(lines, (std::vector<std::string>{"a  b", "    x", "", "  "}));
  // A word longer than the line keeps a line of its own.
  const int room = page_text_width(page_regular_font(), "ab", 18);
  EXPECT_EQ(text_page_lines("ab abcdefgh ab", room, 18), (std::vector<std::string>{"ab", "abcdefgh", "ab"}));
}

TEST(TextPageFonts, GlyphsBlendTowardsTheirGreyAndAreOpaque) {
  // An opaque-less white picture: covered pixels become opaque greys between
  // the background and grey 33, the stem of an I exactly grey 33.
  Picture picture(60, 80, 0x00FFFFFFu);
  page_draw_text_grey(page_regular_font(), picture.pixels.data(), picture.width, picture.height, 10, 0, "I", 60, 33);
  bool full = false;
  int changed = 0;
  for (uint32_t p : picture.pixels) {
    if (p == 0x00FFFFFFu) continue;
    ++changed;
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    ASSERT_EQ(p >> 24, 0xFFu);
    ASSERT_TRUE(r == g && g == b) << std::hex << p;
    ASSERT_GE(r, 33u);
    full |= p == 0xFF212121u;
  }
  EXPECT_GT(changed, 100);
  EXPECT_TRUE(full);
}

TEST(TextPageFonts, CacheKeepsAtMostNineSizes) {
  PageFont& bold = page_bold_font();
  ASSERT_TRUE(bold.loaded);
  EXPECT_EQ(page_font_bitmap(bold, 3), nullptr);
  const PageFontBitmap* four = page_font_bitmap(bold, 4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(page_font_bitmap(bold, 4), four);
  // Ten new sizes: the cache ends with the last nine, oldest first.
  for (int size = 100; size < 110; ++size) ASSERT_NE(page_font_bitmap(bold, size), nullptr);
  std::vector<int> sizes;
  for (const PageFontBitmap& b : bold.bitmaps) sizes.push_back(b.pixel_size);
  EXPECT_EQ(sizes, (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108, 109}));
}

// Guard words around the picture: nothing may be written outside it.
TEST(TextPageBounds, GlyphsAtTheEdgesAreClipped) {
  constexpr uint32_t kGuard = 0x5A5A5A5Au;
  constexpr int kPad = 4096;
  struct Case {
    int width, height, x, y, size;
  };
  const Case cases[] = {
      {20, 12, -9, -14, 30},  // off the top left
      {20, 12, 12, 2, 30},    // off the right and the bottom
      {1, 1, -3, -20, 40},
      {37, 9, -200, 3, 90},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> buffer(size_t(c.width) * c.height + 2 * kPad, kGuard);
    uint32_t* picture = buffer.data() + kPad;
    std::fill(picture, picture + size_t(c.width) * c.height, 0xFF000000u);
    page_draw_text(page_regular_font(), picture, c.width, c.height, c.x, c.y, "W@gMj", c.size);
    for (int i = 0; i < kPad; ++i) {
      ASSERT_EQ(buffer[i], kGuard);
      ASSERT_EQ(buffer[kPad + size_t(c.width) * c.height + i], kGuard);
    }
  }
  // Some glyph pixels do land inside when the text overlaps the picture.
  std::vector<uint32_t> small(20 * 12, 0xFF000000u);
  page_draw_text(page_regular_font(), small.data(), 20, 12, -9, -14, "W@gMj", 30);
  int changed = 0;
  for (uint32_t p : small) changed += p != 0xFF000000u;
  EXPECT_GT(changed, 0);

  // A whole page in a picture too small for its header and footer.
  for (int height : {1, 5, 30, 57}) {
    std::vector<uint32_t> buffer(size_t(23) * height + 2 * kPad, kGuard);
    int total = 0;
    render_text_page("A long title for a tiny page", numbered_lines(40), "footer text", 23, height, 3,
                     buffer.data() + kPad, &total, nullptr);
    // Narrower than its margins: every word of "line N" gets a line.
    EXPECT_EQ(total, 80);
    for (int i = 0; i < kPad; ++i) {
      ASSERT_EQ(buffer[i], kGuard) << height;
      ASSERT_EQ(buffer[kPad + size_t(23) * height + i], kGuard) << height;
    }
  }
}

}  // namespace
