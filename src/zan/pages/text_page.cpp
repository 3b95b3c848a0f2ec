// Text pages: the sheet's glyph codes gathered into paragraphs, broken into
// lines of the game's proportional font, and painted in a framed window over
// the dimmed page.
#include "zan/pages/text_page.h"

#include <algorithm>
#include <cstring>

#include "zan/data/unit_records.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_pixels.h"
#include "zan/pages/sheet_art.h"

namespace zan {

#if defined(ASHGROVE_RELEASE_USA)
namespace {

// Both releases follow the same path here: gather the title and the sheet's codes into a fixed
// local buffer, record each line as a range in it, then fit the line pitch and paint. One branch
// has to find its own line breaks by measuring words, while the other takes them from the text.
// Nothing is painted until the line count is known, because the window height, the gaps and the
// pitch all derive from it. The page entry point at the end clears the canvas, builds a painter on
// it and hands both to the release's layout function.
constexpr int kSpace = 137, kSoftSpace = 136, kBreak = 142, kAfterBreak = 138, kEnd = 141;
constexpr int kFullStop = 64, kHyphen = 76;
// The code limit covers title and text together, and the line width is in pixels.
constexpr int kMaxCodes = 543, kMaxParagraphs = 32, kMaxLines = 32, kLineWidth = 224;

// A range of Layout::codes. The paragraph index counts the gaps above the line, so painting needs
// no second pass over the paragraphs.
struct Line {
  int first, count, paragraph;
};

// Paragraph p runs from paragraph_start[p] to the next start, or to count for the last one. There
// must be at least one paragraph before paragraph_empty() is called, and add() checks no bound, so
// the callers keep count below kMaxCodes.
struct Layout {
  int16_t codes[kMaxCodes];
  int count = 0;
  int paragraph_start[kMaxParagraphs];
  int paragraphs = 0;
  Line lines[kMaxLines];
  int line_count = 0;

  bool paragraph_empty() const { return count == paragraph_start[paragraphs - 1]; }
  int last() const { return count > 0 ? codes[count - 1] : -1; }
  void add(int code) { codes[count++] = static_cast<int16_t>(code); }
};

// Normalises spacing while copying: a body paragraph never starts with a space and never holds two
// in a row, which break_lines relies on when it charges one space between words. The title is
// copied as it is, at most 32 codes, and becomes paragraph 0.
void gather(Layout& t, const UnitSheet& sheet, const int16_t* title, int title_count) {
  t.paragraph_start[0] = 0;
  t.paragraphs = 1;
  if (title && title_count > 0) {
    for (int k = 0; k < std::min(title_count, 32); ++k) t.add(title[k]);
    t.paragraph_start[t.paragraphs++] = t.count;
  }
  const int n = std::clamp<int>(sheet.text_glyph_count, 0, kTextAreaCodes);
  for (int k = 0; k < n && t.count < kMaxCodes; ++k) {
    const int code = sheet.text_glyphs[k];
    if (code == kEnd) break;
    if (code == kSpace) {
      if (!t.paragraph_empty() && t.last() != kSpace) t.add(kSpace);
    } else if (code == kSoftSpace) {
      // Unlike a plain space, a soft space also vanishes after a hyphen, so the two halves of a
      // hyphenated word close up again.
      if (!t.paragraph_empty() && t.last() != kSpace && t.last() != kHyphen) t.add(kSpace);
    } else if (code == kBreak) {
      if (!t.paragraph_empty()) {
        // Looks behind trailing spaces for the full stop. The paragraph is not empty and cannot
        // begin with a space, so codes[end - 1] is a real glyph of this paragraph.
        int end = t.count;
        while (end > t.paragraph_start[t.paragraphs - 1] && t.codes[end - 1] == kSpace) --end;
        // A break after a full stop ends the paragraph (32 at most, the
        // title's counting); any other joins words.
        if (t.codes[end - 1] == kFullStop && t.paragraphs - 1 < kMaxParagraphs - 1) {
          // Drops the trailing spaces, so that the next paragraph starts right after the full
          // stop.
          t.count = end;
          t.paragraph_start[t.paragraphs++] = t.count;
        } else if (t.last() != kSpace && t.last() != kHyphen) {
          t.add(kSpace);
        }
      }
      // The code that may follow a break belongs to it and is swallowed here; otherwise it would
      // be added as a glyph.
      if (k + 1 < n && sheet.text_glyphs[k + 1] == kAfterBreak) ++k;
    } else {
      t.add(code);
    }
  }
}

// Greedy filling by pixel width: a word joins the open line if the line, a 4 pixel space and the
// word stay within 224. With 100 pixels used, a word of 120 still fits and one of 121 starts a new
// line. A word wider than 224 gets a line of its own and is not split.
void break_lines(Layout& t, const PagePainter& painter) {
  for (int p = 0; p < t.paragraphs; ++p) {
    const int end = p + 1 < t.paragraphs ? t.paragraph_start[p + 1] : t.count;
    int at = t.paragraph_start[p];
    // Reset for each paragraph, so its first word starts a new line even when the previous line
    // has room.
    bool open = false;
    int width = 0;
    while (at < end) {
      while (at < end && t.codes[at] == kSpace) ++at;
      if (at >= end) break;
      int word_end = at, word = 0;
      while (word_end < end && t.codes[word_end] != kSpace) word += glyph_width(painter, t.codes[word_end++]);
      if (open && width + 4 + word <= kLineWidth) {
        Line& line = t.lines[t.line_count - 1];
        line.count = word_end - line.first;
        width += 4 + word;
      } else {
        // Text beyond the last line slot is dropped, with the lines so far kept.
        if (t.line_count == kMaxLines) return;
        t.lines[t.line_count++] = Line{at, word_end - at, p};
        open = true;
        width = word;
      }
      at = word_end;
    }
  }
}

}  // namespace

int layout_text_runs(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                     int available_height, const int16_t* title, int title_count, int minimum_height) {
  Layout t;
  gather(t, sheet, title, title_count);
  break_lines(t, painter);
  if (t.line_count == 0 || !canvas) return 0;

  // Taken from the last line, not from the paragraph count: a text ending in a full stop and a
  // break leaves an empty last paragraph that must not add a gap.
  const int lines = t.line_count, h = lines - 1, last_paragraph = t.lines[lines - 1].paragraph;
  const int available = (available_height / 8) * 8;
  // The gaps between paragraphs are given up first, and only then is the pitch squeezed. With 184
  // rows, 166 are left for text: 10 lines in two paragraphs need 164 and keep the 4 pixel gap,
  // while 11 lines need at least 176 and lose it.
  const int gap = available - 18 < 16 * lines + 4 * last_paragraph ? 0 : 4;
  int step = 16, text_height = 16 * h + gap * last_paragraph;
  if (available - 18 < text_height + 16 && h > 0) {
    // For 11 lines in 184 rows this gives (184 - 34) / 10 = 15 pixels a line, and a text height of
    // 150.
    step = (available - 34) / h;
    text_height = gap * last_paragraph + h * step;
  }
  // Adds 34 rows around the text and rounds up to whole tiles: 150 gives 191 / 8 = 23 tiles, or
  // 184 rows.
  const int rows = std::max((text_height + 41) / 8, minimum_height / 8);
  const int window = 8 * rows;
  // Without a minimum height, the rows won by rounding are split above and below the text; with
  // one, the text stays at the top. A single line has text height 0 and a window of 40, so it
  // starts at row 13.
  const int y0 = minimum_height < 1 ? (window - text_height - 34) / 2 + 10 : 10;

  // The dimming and the band go straight into the canvas, kept inside it.
  const int dim_rows = std::min(kPageHeight, painter.height);
  // Writes through `canvas`, while the frame and glyphs go through the painter, so both must refer
  // to the same pixels. Each colour channel drops to 9/16 (255 becomes 143) and the alpha byte is
  // kept.
  for (int i = 0; i < dim_rows * kPageWidth; ++i) {
    const uint32_t c = canvas[i];
    const auto dim = [c](int shift) { return ((((c >> shift) & 0xFF) * 9) / 16) << shift; };
    canvas[i] = (c & 0xFF000000u) | dim(16) | dim(8) | dim(0);
  }
  const int band_rows = std::min(window, painter.height);
  for (int i = 0; i < band_rows * kPageWidth; ++i) canvas[i] = 0xFF000000u;
  paint_window(painter, 0, 0, 30, rows - 1, palette);
  for (int k = 0; k < lines; ++k) {
    const Line& line = t.lines[k];
    paint_glyphs(painter, t.codes + line.first, line.count, 12, y0 + k * step + gap * line.paragraph);
  }
  return window;
}
#endif

#if defined(ASHGROVE_RELEASE_JP)
namespace {

constexpr uint32_t kLineBreak = 0xF100;
constexpr int kMaxHelpCodes = 543, kMaxHelpLines = 32, kMaxTitleCodes = 32;

bool colour_code(uint32_t code) { return code >= 0xF200 && code <= 0xF2FF; }

// `gaps` is the number of small gaps above the line, the counterpart of Line::paragraph.
struct HelpLine {
  int first, count, gaps;
};

}  // namespace

uint32_t paint_help_text_jp(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                            int bottom, const int16_t* title, int title_count, int minimum_height) {
  uint16_t codes[kMaxHelpCodes];
  HelpLine lines[kMaxHelpLines];
  int count = 0, line_count = 0, gaps = 0;
  const bool titled = title && title_count > 0;
  if (titled) {
    const int n = std::min(title_count, kMaxTitleCodes);
    for (int k = 0; k < n; ++k) codes[count++] = static_cast<uint16_t>(title[k]);
    lines[line_count++] = HelpLine{0, n, 0};
    // Every body line under a title starts one gap lower.
    gaps = 1;
  }
  const int help_count = std::clamp<int>(sheet.text_glyph_count, 0, kTextAreaCodes);
  if (help_count < 1 && !titled) return 0;

  // Lines come in pairs: a pair whose second line ends in code 3 puts a
  // small gap before the lines after it.
  int line_first = count, breaks = 0;
  for (int k = 0; k < help_count && count < kMaxHelpCodes; ++k) {
    // Unsigned, so that codes from 0xF100 up compare as written and not as negative numbers.
    const uint16_t code = static_cast<uint16_t>(sheet.text_glyphs[k]);
    if (code != kLineBreak) {
      codes[count++] = code;
      continue;
    }
    if (line_count == kMaxHelpLines) continue;
    // A line is recorded even when it is empty, so two breaks in a row leave a blank line and
    // still count towards the pair.
    lines[line_count++] = HelpLine{line_first, count - line_first, gaps};
    if (++breaks == 2) {
      // Searches the pair's second line backwards, past zeros and colour codes, for its last real
      // glyph. The line itself is already stored with the old gap count, so only later lines move
      // down.
      for (int j = count - 1; j >= line_first; --j) {
        if (codes[j] == 0 || colour_code(codes[j])) continue;
        if (codes[j] == 3) ++gaps;
        break;
      }
      breaks = 0;
    }
    line_first = count;
  }
  // A last line without a closing break is kept if it holds codes.
  if (count > line_first && line_count < kMaxHelpLines) lines[line_count++] = HelpLine{line_first, count - line_first, gaps};
  if (line_count == 0 || !canvas) return 0;

  const int last = line_count - 1, m = lines[last].gaps;
  const int b = (bottom / 8) * 8;
  // The same order of sacrifice as in the proportional layout: gaps go first, then the pitch
  // shrinks.
  const int g = 16 * last + 16 + 4 * m <= b - 18 ? 4 : 0;
  const int f = m * g;
  int pitch = 16, text_height = 16 * last + f;
  if (16 * last + f + 16 > b - 18 && last > 0) {
    pitch = (b - 34) / last;
    text_height = last * pitch + f;
  }
  const int box = 8 * std::max((text_height + 41) / 8, minimum_height / 8);

  // The dimming and the band go straight into the canvas, kept inside it.
  const int rows = std::min(kPageHeight, painter.height);
  for (int i = 0; i < rows * kPageWidth; ++i) {
    const uint32_t c = canvas[i];
    const auto dim = [c](int shift) { return ((((c >> shift) & 0xFF) * 9) >> 4) << shift; };
    canvas[i] = (c & 0xFF000000u) | dim(16) | dim(8) | dim(0);
  }
  for (int i = 0; i < std::min(box, rows) * kPageWidth; ++i) canvas[i] = 0xFF000000u;
  paint_window(painter, 0, 0, 30, box / 8 - 1, palette);

  const int y0 = minimum_height >= 1 ? 10 : 10 + (box - text_height - 34) / 2;
  int colour = 4;  // carried from one body line to the next
  for (int i = 0; i < line_count; ++i) {
    const HelpLine& line = lines[i];
    const int y = y0 + i * pitch + g * line.gaps;
    if (titled && i == 0) {
      paint_glyph_run_jp(painter, codes + line.first, line.count, 12, y);
      continue;
    }
    int pen = 12;
    for (int k = line.first; k < line.first + line.count; ++k) {
      const uint16_t code = codes[k];
      if (colour_code(code)) {
        const int n = code & 0xFF;
        // 0xF200 to 0xF203 select colours 4 to 7, and higher ones also give 7. The code takes no
        // room on the line, as the pen does not move.
        colour = n <= 3 ? 4 + n : 7;
        continue;
      }
      paint_glyph_jp(painter, code, pen, y, colour);
      pen += 8;
    }
  }
  return static_cast<uint32_t>(box);
}

int layout_text_runs_jp(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas,
                        int available_height, const int16_t* title, int title_count, int minimum_height) {
  return static_cast<int>(
      paint_help_text_jp(painter, sheet, palette, canvas, available_height, title, title_count, minimum_height));
}
#endif

int paint_text_page(const int16_t* title, int title_count, const UnitSheet& sheet, PageCanvas* canvas,
                    int minimum_height) {
  const SheetArt* art = sheet_art();
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  // These refusals come before the clearing and leave the canvas as it was. A title alone is not
  // enough here: the sheet must have text.
  if (!art->ready || !image || !canvas || sheet.text_glyph_count <= 0) return 0;
  // Dimming zero leaves zero, so the rows below the window stay fully transparent.
  std::memset(canvas, 0, sizeof(PageCanvas) * kPageWidth * kPageHeight);
  PagePainter painter;
  painter.art = art;
  painter.rom = image;
  painter.rom_size = size;
  painter.pixels = canvas;
  painter.height = kPageHeight;
#if defined(ASHGROVE_RELEASE_JP)
  return static_cast<int>(paint_help_text_jp(painter, sheet, 4, canvas, kPageHeight, title, title_count, minimum_height));
#else
  return layout_text_runs(painter, sheet, 4, canvas, kPageHeight, title, title_count, minimum_height);
#endif
}

}  // namespace zan
