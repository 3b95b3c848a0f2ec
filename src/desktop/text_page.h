// A full page of text painted in software into a 32-bit ARGB picture
// (0xAARRGGBB, row by row): a blue header with a title and a page counter,
// word-wrapped body lines from a given line on, and a grey footer. The
// licences page paints it whenever the page or the window size changes.
// Text comes from the compiled-in fonts, rasterised once per pixel size into
// coverage bitmaps kept in memory. Only the bytes 32 to 127 are drawn.
#pragma once
#include <stb/stb_truetype.h>

#include <cstdint>
#include <string>
#include <vector>

struct PageFontBitmap {
  int32_t pixel_size = 0;
  int32_t side = 0;  // the bitmap is side x side
  int32_t baseline = 0;
  std::vector<unsigned char> coverage;
  stbtt_bakedchar glyphs[96] = {};
};

struct PageFont {
  const unsigned char* data = nullptr;  // compiled-in, not owned
  stbtt_fontinfo info = {};
  bool loaded = false;
  std::vector<PageFontBitmap> bitmaps;  // oldest first, at most nine sizes
};

// The two fonts of the page, set up on first use (thread-safe) and kept
// until the process ends: the regular face (body, counter, footer) and the
// bold face (title). Their caches are not locked: one caller at a time.
PageFont& page_regular_font();
PageFont& page_bold_font();

// The font's bitmap of that pixel size, baked on first use; null when the
// font is not loaded or the size is below 4. Adding a tenth size drops the
// oldest. The pointer is good until the next call for another size.
const PageFontBitmap* page_font_bitmap(PageFont& font, int32_t pixel_size);
// Sum of the drawn characters' advances, rounded; 0 without a bitmap.
int32_t page_text_width(PageFont& font, const std::string& text, int32_t pixel_size);
// Blends the text in white into the picture, the top of the line at y;
// pixels outside the picture are left out.
void page_draw_text(PageFont& font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                    const std::string& text, int32_t pixel_size);
// The same in a grey level of 0 (black) to 255 (white).
void page_draw_text_grey(PageFont& font, uint32_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                         const std::string& text, int32_t pixel_size, uint8_t grey);

// The page's measures for a picture height.
struct TextPageLayout {
  float scale;               // max(0.5, height / 800)
  int32_t margin;            // left and right, and the counter's right edge
  int32_t body_size;         // pixel size of body, counter and footer
  int32_t title_size;
  int32_t header_height;
  int32_t footer_height;
  int32_t line_height;
  int32_t body_top;
  int32_t lines_per_page;    // at least 1
};
TextPageLayout text_page_layout(int32_t height);

// The body cut into the page's lines: one per paragraph ("\n"), a too-wide
// paragraph word-wrapped to `wrap_width` (measured in the regular face at
// `pixel_size`) with its indent of up to 16 leading spaces repeated on every
// line; a tab counts as four spaces; empty lines at the end are dropped.
std::vector<std::string> text_page_lines(const std::string& body, int32_t wrap_width, int32_t pixel_size);

// Fills the picture (width x height, owned by the caller) with the page that
// shows the body from `first_line` on (kept within the body's last page).
// When given, *total_lines receives the body's line count and
// *lines_per_page the lines one page holds; they are 0 and 1 when nothing
// could be painted (no picture, or a size of 0).
void render_text_page(const std::string& title, const std::string& body, const std::string& footer, int32_t width,
                      int32_t height, int32_t first_line, uint32_t* pixels, int32_t* total_lines,
                      int32_t* lines_per_page);
