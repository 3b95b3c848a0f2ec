/*
 * Lays out and paints a scrolling page of text, with a header, wrapped body and footer, into a
 * 32-bit pixel buffer owned by the caller. render_text_page takes its sizes from text_page_layout,
 * wraps the body with text_page_lines, then draws the visible lines and paints the two bars over
 * them. Measuring and drawing both go through page_font_bitmap, which bakes a glyph sheet per
 * pixel size with stb_truetype and caches it in the font. The two fonts are process-wide objects
 * whose caches have no lock, so use them from one thread.
 */
#include "desktop/text_page.h"

#include <algorithm>
#include <cstdio>

#include "desktop/compiled_fonts.h"

namespace {

constexpr int kFirstChar = 32;
// Covers the bytes 32 to 127; glyph arrays are indexed by the byte minus kFirstChar.
constexpr int kCharCount = 96;
constexpr int kFirstSide = 256;
constexpr int kLastSide = 4096;
constexpr size_t kMaxCachedSizes = 9;

constexpr uint32_t kBackground = 0xFFF5F5F5u;
constexpr uint32_t kHeader = 0xFF1976D2u;
constexpr uint32_t kFooter = 0xFFE0E0E0u;
constexpr uint32_t kFooterRule = 0xFFBDBDBDu;
constexpr uint8_t kBodyGrey = 33;
constexpr uint8_t kFooterGrey = 97;
constexpr uint8_t kWhite = 255;

// Adds a half and truncates, which rounds to nearest for values from zero up: 12.5 becomes 13.
int32_t page_round(float v) { return static_cast<int32_t>(v + 0.5f); }

// Bytes outside the range are skipped both when measuring and when drawing, so the two agree. A
// UTF-8 character beyond ASCII therefore takes no room and leaves no mark.
bool drawn(unsigned char c) { return c >= kFirstChar && c < kFirstChar + kCharCount; }

// stb_truetype keeps pointing into data, so the bytes must outlive the font. When loading fails,
// text measures 0 wide and nothing is drawn.
void load(PageFont& font, const unsigned char* data) {
  font.data = data;
  font.loaded = stbtt_InitFont(&font.info, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
}

// Fills rows from up to but not including to. Only an empty range is caught here; callers clamp
// both ends to the buffer.
void fill_rows(uint32_t* pixels, int32_t width, int32_t from, int32_t to, uint32_t colour) {
  if (from >= to) return;
  std::fill(pixels + static_cast<size_t>(from) * width, pixels + static_cast<size_t>(to) * width, colour);
}

}  // namespace

PageFont& page_regular_font() {
  static PageFont font = [] {
    PageFont f;
    load(f, g_font_roboto_regular);
    return f;
  }();
  return font;
}

PageFont& page_bold_font() {
  static PageFont font = [] {
    PageFont f;
    load(f, g_font_roboto_bold);
    return f;
  }();
  return font;
}

// Returns the cached sheet for this size or bakes a new one; null when the font did not load or
// the size is below 4. The pointer leads into font.bitmaps, so it holds only until a call with
// another size adds or drops an entry. Fetch it again instead of storing it.
const PageFontBitmap* page_font_bitmap(PageFont& font, int32_t pixel_size) {
  if (!font.loaded || pixel_size < 4) return nullptr;
  for (const PageFontBitmap& b : font.bitmaps)
    if (b.pixel_size == pixel_size) return &b;

  PageFontBitmap bitmap;
  bitmap.pixel_size = pixel_size;
  // stb_truetype returns a positive value only when all the glyphs fit, so the square sheet
  // doubles from 256 until they do. At 4096 the result is kept whatever it is.
  for (int side = kFirstSide;; side *= 2) {
    bitmap.side = side;
    bitmap.coverage.assign(static_cast<size_t>(side) * side, 0);
    const int result = stbtt_BakeFontBitmap(font.data, 0, static_cast<float>(pixel_size), bitmap.coverage.data(),
                                            side, side, kFirstChar, kCharCount, bitmap.glyphs);
    if (result > 0 || side == kLastSide) break;
  }
  int ascent = 0, descent = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &line_gap);
  // Distance from the top of the line to the baseline: the ascent's share of the pixel size. The
  // descent is normally negative, so with ascent 1900, descent -500 and size 24 it is 24 / 2400 *
  // 1900 = 19. The zero check avoids a division by zero.
  bitmap.baseline = ascent - descent != 0 ? static_cast<int32_t>(static_cast<float>(pixel_size) /
                                                                     static_cast<float>(ascent - descent) *
                                                                     static_cast<float>(ascent) +
                                                                 0.5f)
                                          : 0;
  // Drops the sheet baked longest ago, even if it was used recently. This comes before push_back,
  // so a font holds at most nine.
  if (font.bitmaps.size() >= kMaxCachedSizes) font.bitmaps.erase(font.bitmaps.begin());
  font.bitmaps.push_back(std::move(bitmap));
  return &font.bitmaps.back();
}

int32_t page_text_width(PageFont& font, const std::string& text, int32_t pixel_size) {
  const PageFontBitmap* bitmap = page_font_bitmap(font, pixel_size);
  if (!bitmap) return 0;
  // Advances are summed as fractions and rounded once at the end, so rounding errors do not add up
  // over a long text.
  float width = 0.0f;
  for (unsigned char c : text)
    if (drawn(c)) width += bitmap->glyphs[c - kFirstChar].xadvance;
  return page_round(width);
}

void page_draw_text_grey(PageFont& font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                         const std::string& text, int32_t pixel_size, uint8_t grey) {
  const PageFontBitmap* bitmap = page_font_bitmap(font, pixel_size);
  if (!bitmap || !pixels) return;
  const uint32_t g = grey;
  float pen = static_cast<float>(x);
  for (unsigned char c : text) {
    if (!drawn(c)) continue;
    const stbtt_bakedchar& glyph = bitmap->glyphs[c - kFirstChar];
    // Each glyph is rounded to a whole pixel on its own while the pen keeps its fraction, so
    // spacing does not drift along the line.
    const int32_t left = static_cast<int32_t>(pen + glyph.xoff + 0.5f);
    const int32_t top = y + bitmap->baseline + static_cast<int32_t>(glyph.yoff);
    for (int32_t row = glyph.y0; row < glyph.y1; ++row) {
      const int32_t py = top + (row - glyph.y0);
      if (py < 0 || py >= height) continue;
      const unsigned char* source = bitmap->coverage.data() + static_cast<size_t>(row) * bitmap->side;
      uint32_t* target = pixels + static_cast<size_t>(py) * width;
      for (int32_t column = glyph.x0; column < glyph.x1; ++column) {
        const uint32_t cover = source[column];
        const int32_t px = left + (column - glyph.x0);
        // Clipping is done per pixel, so text may start outside the buffer or run past its edges.
        if (cover == 0 || px < 0 || px >= width) continue;
        const uint32_t old = target[px];
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
          const uint32_t channel = (old >> shift) & 0xFFu;
          // Mixes the grey with the old channel by coverage, and the 127 rounds to nearest. Grey
          // 33 over 245 at coverage 128 gives (4224 + 127 + 31115) / 255 = 139; coverage 255 gives
          // the grey exactly. Alpha is always set to opaque.
          out |= ((cover * g + 127 + channel * (255 - cover)) / 255) << shift;
        }
        target[px] = out;
      }
    }
    pen += glyph.xadvance;
  }
}

void page_draw_text(PageFont& font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                    const std::string& text, int32_t pixel_size) {
  page_draw_text_grey(font, pixels, width, height, x, y, text, pixel_size, kWhite);
}

TextPageLayout text_page_layout(int32_t height) {
  TextPageLayout l;
  // Sizes are designed for a height of 800 and shrink to half at most, so small windows keep
  // readable text.
  l.scale = std::max(0.5f, static_cast<float>(height) / 800.0f);
  l.margin = page_round(32 * l.scale);
  l.body_size = page_round(18 * l.scale);
  l.title_size = page_round(26 * l.scale);
  l.header_height = page_round(64 * l.scale);
  l.footer_height = page_round(48 * l.scale);
  l.line_height = page_round(25 * l.scale);
  l.body_top = page_round(16 * l.scale) + l.header_height;
  // At height 800 this is (800 - 48 - 8 - 80) / 25 = 26 lines. The outer max keeps one line per
  // page even when header and footer fill the window.
  l.lines_per_page =
      std::max(1, (height - l.footer_height - page_round(8 * l.scale) - l.body_top) / std::max(1, l.line_height));
  return l;
}

// Wraps greedily by measured width. A paragraph that fits is kept as it is, inner spaces included;
// one that is wrapped has its runs of spaces reduced to one. A word wider than wrap_width is not
// split and gets a line of its own.
std::vector<std::string> text_page_lines(const std::string& body, int32_t wrap_width, int32_t pixel_size) {
  PageFont& font = page_regular_font();
  auto fits = [&](const std::string& text) { return page_text_width(font, text, pixel_size) <= wrap_width; };

  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = body.find('\n', start);
    const std::string raw = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string paragraph;
    for (char c : raw) {
      if (c == '\t')
        paragraph += "    ";
      else
        paragraph += c;
    }
    // Removes the carriage return left by a CR LF line end, since the split is at the line feed
    // only.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();

    if (paragraph.empty() || fits(paragraph)) {
      lines.push_back(paragraph);
    } else {
      size_t spaces = paragraph.find_first_not_of(' ');
      // A paragraph indented deeper than 16 spaces (or made only of spaces)
      // is wrapped flush left: its indent would eat the line.
      const std::string indent =
          spaces != std::string::npos && spaces <= 16 ? paragraph.substr(0, spaces) : std::string();
      std::string line = indent;
      std::string word;
      auto end_word = [&] {
        if (word.empty()) return;
        // A line no longer than its indent has no word yet, so the word goes on without a space
        // and without a width check; this is what lets an overlong word through.
        if (line.size() == indent.size()) {
          line += word;
        } else if (fits(line + " " + word)) {
          line += " " + word;
        } else {
          lines.push_back(line);
          // Continuation lines repeat the indent. If "  aa bb" fits but "  aa bb cc" does not, the
          // result is "  aa bb" and "  cc".
          line = indent + word;
        }
        word.clear();
      };
      for (size_t i = indent.size(); i < paragraph.size(); ++i) {
        if (paragraph[i] == ' ')
          end_word();
        else
          word += paragraph[i];
      }
      // The last word has no space after it, so it is closed here.
      end_word();
      // A paragraph made only of spaces and too wide to fit leaves no word, and so adds no line.
      if (line.size() > indent.size()) lines.push_back(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void render_text_page(const std::string& title, const std::string& body, const std::string& footer, int32_t width,
                      int32_t height, int32_t first_line, uint32_t* pixels, int32_t* total_lines,
                      int32_t* lines_per_page) {
  // Set before the early return, so a caller with an unusable size or buffer still gets defined
  // values and a page length it can divide by.
  if (total_lines) *total_lines = 0;
  if (lines_per_page) *lines_per_page = 1;
  if (width <= 0 || height <= 0 || !pixels) return;

  const TextPageLayout l = text_page_layout(height);
  PageFont& regular = page_regular_font();
  PageFont& bold = page_bold_font();
  fill_rows(pixels, width, 0, height, kBackground);

  const std::vector<std::string> lines = text_page_lines(body, width - 2 * l.margin, l.body_size);
  const int32_t total = static_cast<int32_t>(lines.size());
  const int32_t per_page = l.lines_per_page;
  int32_t first = std::max(0, first_line);
  first = total - per_page >= 1 ? std::min(first, total - per_page) : 0;
  const int32_t last = std::min(first + per_page, total);
  for (int32_t k = 0; first + k < last; ++k)
    page_draw_text_grey(regular, pixels, width, height, l.margin, l.body_top + k * l.line_height, lines[first + k],
                        l.body_size, kBodyGrey);

  // Header and footer are painted after the body so they cover its edges.
  fill_rows(pixels, width, 0, std::min(l.header_height, height), kHeader);
  const int32_t lift = page_round(2 * l.scale);
  page_draw_text(bold, pixels, width, height, l.margin, (l.header_height - l.title_size) / 2 - lift, title,
                 l.title_size);
  // The counter is drawn only when there is something to scroll to. It is measured first so that
  // it ends at the right margin.
  if (total > per_page) {
    char counter[48];
    std::snprintf(counter, sizeof counter, "%d-%d of %d", first + 1, last, total);
    const int32_t x = width - l.margin - page_text_width(regular, counter, l.body_size);
    page_draw_text(regular, pixels, width, height, x, (l.header_height - l.body_size) / 2 - lift, counter,
                   l.body_size);
  }
  // On a window shorter than the footer this stops at 0, so the fill does not start before the
  // buffer.
  const int32_t footer_top = std::max(0, height - l.footer_height);
  fill_rows(pixels, width, footer_top, height, kFooter);
  // The scale is at least 0.5, which rounds to 1, so the rule is at least one pixel high.
  fill_rows(pixels, width, footer_top, std::min(height, footer_top + page_round(l.scale)), kFooterRule);
  page_draw_text_grey(regular, pixels, width, height, l.margin,
                      (l.footer_height - l.body_size) / 2 + height - l.footer_height - lift, footer, l.body_size,
                      kFooterGrey);

  if (total_lines) *total_lines = total;
  if (lines_per_page) *lines_per_page = per_page;
}
