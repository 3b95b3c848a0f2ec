// The unit sheet page: its compositor, its page and selection state with the
// tap rule, and the two finishing touches of a comparison page (the game's
// open window and the chance badge). Canvases are 248 x 184 pages owned by
// the caller.
#pragma once
#include <atomic>
#include <cstdint>

#include "zan/data/unit_sheet.h"

namespace zan {

struct PagePainter;

// Paints the whole page of `sheet`; with a valid `second` the comparison of
// the two units. page < 0 takes `sheet_page`. Non-zero when painted.
uint8_t compose_sheet_page(const UnitSheet& sheet, uint32_t* canvas, const UnitSheet* second, int page);

// The comparison's slide: whether the game's confirm arrow was up at the
// last comparison, when that last changed and the offset then (seconds of
// the slide clock, -1 before the first change), and the lower block's
// offset now (0..24 rows).
extern bool g_sheet_slide_shown;
extern double g_sheet_slide_start;
extern double g_sheet_slide_from;
extern int32_t g_sheet_slide;
// The slide's clock in seconds; null restores the monotonic clock.
using SheetSlideClock = double (*)();
void set_sheet_slide_clock(SheetSlideClock clock);

// The page shown (1 the emblem page, any other value page 0) and the
// selected slot (-1 none): page 0 has equipment rows 0..3 and talent rows
// 4..7, the emblem page cells 0..31. Written only by atomic exchange.
extern std::atomic<int32_t> g_sheet_page;
extern std::atomic<int32_t> g_sheet_selection;
int32_t sheet_page();
// Flips the page and clears the selection; the selection it cleared.
int32_t sheet_flip_page();
int32_t sheet_selection();
// Clears the selection; the slot it held.
int32_t sheet_take_selection();
// A tap at page pixels (x, y); whether the selection changed.
bool sheet_hit_test(float x, float y);

// Copies the game's open window onto a comparison page (`seconds` animates
// its confirm arrow).
void capture_bg_window(uint32_t* canvas, double seconds);
// A percentage between the two unit blocks; nothing for n < 0.
void paint_count_badge(uint32_t* canvas, int n);

// The sheet page's calls to its neighbours: whether the game's confirm arrow
// is up (its palette, -1 when not) and the help box (the release's
// layout_text_runs form). Filled with the real ones; tests put their own in
// place with ScopedCalls (runtime/scoped_calls.h).
struct SheetPageCalls {
  int (*confirm_arrow_palette)();
  int (*layout_help)(const PagePainter& painter, const UnitSheet& sheet, int palette, uint32_t* canvas,
                     int available_height, const int16_t* title, int title_count, int minimum_height);
};
SheetPageCalls& sheet_page_calls();

// The army list's rows: unit k of `sheets` as a 124 x 64 cell (two a row)
// with its portrait, over rows cleared to opaque black; the height painted
// (at least 184, at most max_rows cut to a multiple of 64), 0 when nothing
// was painted.
#if defined(ASHGROVE_RELEASE_JP)
int32_t paint_list_rows_jp(const UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t max_rows);
// The Japanese release's shop panels, with the arguments of the USA
// release's (shop_panels.h).
void paint_equip_shop_jp(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                         bool from_stock, int pressed, const UnitSheet* preview, uint32_t* dest);
void paint_spell_shop_jp(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                         bool from_stock, int pressed, uint32_t* dest);
#else
int32_t paint_list_rows(const UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t max_rows);
#endif

}  // namespace zan
