// The unit sheet page, composed whole on every call: the unit's block in
// the upper window, then the equipment and talent page or the emblem page,
// or a second unit's block in the lower window for a comparison, and the
// help box over it. Only the comparison's slide lives between calls.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "zan/data/help_text.h"
#include "zan/data/unit_records.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"
#include "zan/pages/text_page.h"
#include "zan/pages/unit_page.h"
#include "zan/release.h"
#include "zan/wide/confirm_arrow.h"

namespace zan {

bool g_sheet_slide_shown = false;
double g_sheet_slide_start = -1;
double g_sheet_slide_from = 0;
int32_t g_sheet_slide = 0;

namespace {

constexpr int kSlideRows = 24;
constexpr double kSlideSeconds = 0.15;

double monotonic_seconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}
SheetSlideClock g_slide_clock = monotonic_seconds;

// The empty talent slot's mark, twice.
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint16_t kPlaceholder[2] = {0x393, 0x393};
#else
constexpr int16_t kPlaceholder[2] = {76, 76};
#endif

void paint_name(const PagePainter& painter, const SheetName& name, int x, int y) {
#if defined(ASHGROVE_RELEASE_JP)
  paint_sheet_text_jp(painter, name, x, y);
#else
  paint_name_glyphs(painter, name, x, y);
#endif
}

int paint_help(const PagePainter& painter, const UnitSheet& sheet, int palette, PageCanvas* canvas, int limit) {
  return sheet_page_calls().layout_help(painter, sheet, palette, canvas, limit, nullptr, 0, 0);
}

// The lower block's offset for this comparison call, kept in the slide
// state: it eases out over 0.15 s towards 24 rows while the arrow is up and
// back to 0 once it is gone, a change in mid-move starting from where the
// move had got to.
int32_t slide_offset() {
  const bool shown = sheet_page_calls().confirm_arrow_palette() >= 0;
  const double now = g_slide_clock();
  if (shown != g_sheet_slide_shown) {
    g_sheet_slide_shown = shown;
    g_sheet_slide_start = now;
    g_sheet_slide_from = g_sheet_slide;
  }
  const double target = shown ? kSlideRows : 0;
  long offset = std::lround(target);
  if (g_sheet_slide_start >= 0) {
    const double p = std::min((now - g_sheet_slide_start) / kSlideSeconds, 1.0);
    const double e = 1 - (1 - p) * (1 - p);
    offset = std::lround(g_sheet_slide_from + (target - g_sheet_slide_from) * e);
  }
  g_sheet_slide = static_cast<int32_t>(offset);
  return g_sheet_slide;
}

// The emblem page's cell i (0..31): an 8-pixel gap between columns 3 and 4.
int cell_x(int i) {
  const int c = i % 8;
  return c < 4 ? 24 * c + 28 : 24 * c + 36;
}
int cell_y(int i) { return 100 + 20 * (i / 8); }

void paint_emblem_page(const PagePainter& painter, const UnitSheet& sheet, int g) {
  paint_window(painter, 0, 11, 30, 22, g);
  for (int k = 0; k < 5; ++k) paint_tile(painter, 8 + 8 * k, 88, 351 + k, 12);
  for (int i = 0; i < 32; ++i) {
    const int x = cell_x(i), y = cell_y(i);
    paint_tile(painter, x, y, 344, g);
    paint_tile(painter, x + 8, y, 345, g);
    paint_tile(painter, x, y + 8, 346, g);
    paint_tile(painter, x + 8, y + 8, 347, g);
    if ((sheet.status_bits >> i) & 1) {
      const int icon = status_icon_index(static_cast<uint32_t>(i), sheet.status_variant);
      if (icon >= 0) paint_archive_icon(painter, rel::kStatusIconArchive, rel::kStatusIconPalettes, icon, x, y);
    }
  }
}

void paint_talent_row(const PagePainter& painter, const UnitSheet& sheet, int r, int y) {
  const int32_t v = sheet.talent_id[r];
  if (v > 0) {
    paint_kind_icon(painter, 116, y, v, static_cast<uint32_t>(sheet.talent_category[r]),
                    static_cast<uint32_t>(sheet.talent_subcategory[r]));
    paint_name(painter, sheet.talent_name[r], 132, y);
    paint_two_digits(painter, 200, y, sheet.talent_pow[r]);
    paint_two_digits(painter, 224, y, sheet.talent_mp[r]);
  } else if (v < 0) {
    paint_kind_icon(painter, 116, y, v, 0, 0);
#if defined(ASHGROVE_RELEASE_JP)
    paint_glyph_run_jp(painter, kPlaceholder, 2, 132, y);
#else
    paint_glyphs(painter, kPlaceholder, 2, 132, y);
#endif
    for (int x : {200, 208, 224, 232}) {
      paint_tile(painter, x, y, 63, 4);
      paint_tile(painter, x, y + 8, 64, 4);
    }
  }
}

void paint_equipment_page(const PagePainter& painter, const UnitSheet& sheet, int g) {
  paint_window(painter, 0, 11, 13, 22, g);
  paint_window(painter, 14, 11, 30, 22, g);
  for (int k = 0; k < 4; ++k) {
    paint_tile(painter, 8 + 8 * k, 88, 183 + k, 12);
    paint_tile(painter, 120 + 8 * k, 88, 187 + k, 12);
  }
  paint_tile(painter, 200, 88, 292, 12);
  paint_tile(painter, 224, 88, 312, 12);
  paint_tile(painter, 208, 88, 293, 12);
  paint_tile(painter, 232, 88, 313, 12);
  for (int r = 0; r < 4; ++r) {
    const int y = 100 + 20 * r;
    paint_emblem_base(painter, 8, y, g);
    if (sheet.equip_id[r] != 0) {
      paint_item_icon(painter, sheet.equip_base_id[r], 8, y);
      paint_name(painter, sheet.equip_name[r], 28, y);
    }
    paint_talent_row(painter, sheet, r, y);
  }
}

// The help box over the page. With the page taken from the page state and
// a slot of that page selected, the slot is kept undimmed below the box
// when the box ends above it.
void paint_help_box(const PagePainter& painter, const UnitSheet& sheet, int g, PageCanvas* canvas, int page_arg,
                    int page) {
  if (sheet.text_glyph_count < 1) return;
  const int32_t s = sheet_selection();
  const bool slot = page_arg < 0 && s >= 0 && s < (page == 1 ? 32 : 8);
  if (!slot) {
    paint_help(painter, sheet, g, canvas, kPageHeight);
    return;
  }
  int x, y, w;
  if (page == 1) {
    x = cell_x(s), y = cell_y(s), w = 16;
  } else {
    y = 100 + 20 * (s % 4);
    x = s <= 3 ? 8 : 116;
    w = s <= 3 ? 96 : 124;
  }
  std::array<PageCanvas, 124 * 16> kept;
  for (int r = 0; r < 16; ++r) std::copy_n(canvas + (y + r) * kPageWidth + x, w, kept.begin() + r * w);
  const int height = paint_help(painter, sheet, g, canvas, y);
  if (height <= y)
    for (int r = 0; r < 16; ++r) std::copy_n(kept.begin() + r * w, w, canvas + (y + r) * kPageWidth + x);
}

}  // namespace

void set_sheet_slide_clock(SheetSlideClock clock) { g_slide_clock = clock ? clock : monotonic_seconds; }

uint8_t compose_sheet_page(const UnitSheet& sheet, uint32_t* canvas, const UnitSheet* second, int page) {
  if (!canvas || !sheet.valid) return 0;
  const SheetArt* art = sheet_art();
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  if (!art || art->ready != 1 || !image) return 0;
  std::fill(canvas, canvas + kPageWidth * kPageHeight, 0xFF000000u);
  PagePainter painter;
  painter.art = art;
  painter.rom = image;
  painter.rom_size = size;
  painter.pixels = canvas;
  painter.height = kPageHeight;
  const int g = sheet.side + 4;

  if (second && second->valid) {
    const int g2 = second->side + 4;
    paint_window(painter, 0, 0, 30, 10, g);
    paint_window(painter, 0, 11, 30, 22, g2);
    const int32_t offset = slide_offset();
    const bool moved = offset >= 1 || g_sheet_slide_shown;
    paint_unit_page(painter, sheet, g, moved ? 1 : 0, 0, 0);
    painter.origin_y = 92;
    paint_unit_page(painter, *second, g2, moved ? 2 : 0, 92, offset);
    return second->valid;
  }

  paint_window(painter, 0, 0, 30, 10, g);
  paint_unit_page(painter, sheet, g, 0, 0, 0);
  const int shown = page < 0 ? sheet_page() : page;
  if (shown == 1)
    paint_emblem_page(painter, sheet, g);
  else
    paint_equipment_page(painter, sheet, g);
  paint_help_box(painter, sheet, g, canvas, page, shown == 1 ? 1 : 0);
  return sheet.valid;
}

SheetPageCalls& sheet_page_calls() {
#if defined(ASHGROVE_RELEASE_JP)
  static SheetPageCalls calls{.confirm_arrow_palette = zan::confirm_arrow_palette,
                              .layout_help = zan::layout_text_runs_jp};
#else
  static SheetPageCalls calls{.confirm_arrow_palette = zan::confirm_arrow_palette,
                              .layout_help = zan::layout_text_runs};
#endif
  return calls;
}

}  // namespace zan
