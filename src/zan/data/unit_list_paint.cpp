// The roster page and the shop page: the army's units two cells a row,
// painted by the rows painter, dimmed where they cannot take the shop
// cursor's item or talent (or all but the profile screen's unit), and on
// the shop page under the item's help text as a grid of portraits with the
// picked unit's panel. An unchanged screen returns the last paint.
#include <algorithm>
#include <cstring>

#include "zan/actions/actions.h"
#include "zan/data/game_data.h"
#include "zan/data/game_state.h"
#include "zan/data/help_text.h"
#include "zan/data/sheet_state.h"
#include "zan/data/shop_buy.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_records.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_host.h"
#include "zan/pages/sheet_page.h"
#include "zan/pages/shop_panels.h"
#include "zan/pages/text_page.h"
#include "zan/release.h"

namespace zan {

namespace {

constexpr uint32_t kEwramOrigin = 0x02000000;
constexpr int kRosterUnits = 32;
constexpr uint32_t kRosterBytes = kRosterUnits * UnitRecord::kSize;  // 3,328
// The canvas passed to paint_unit_list must have room for this many rows of kPageWidth pixels.
constexpr int kMaxRows = 1024;
constexpr int kCellWidth = 124, kCellHeight = 64;
constexpr int kPortrait = 48;
constexpr uint32_t kPickedRing = 0xFFFFF070;

// What the painter keeps between paints: the tracked shop ids with their candidates, the last
// finished paint, and buffers reused to spare allocations. The cache counts as filled only while
// cache_height is above zero.
struct PainterState {
  std::vector<UnitSheet> sheets;
  std::vector<uint32_t> addresses;
  int32_t item = -1, item_candidate = -1;
  int32_t talent = -1, talent_candidate = -1;
  uint32_t cache_key = 0;
  int32_t cache_height = 0;
  int32_t cache_header = 0;
  std::vector<PageCanvas> cache_pixels;
  std::vector<UnitListSlot> cache_slots;
  std::vector<PageCanvas> list_copy;
  std::vector<PageCanvas> page_scratch;
};
PainterState g_painter;

// The 32-bit FNV-1a step over a whole value.
inline void fnv_step(uint32_t& h, uint32_t v) { h = (h ^ v) * 0x01000193u; }

// A new positive id replaces another positive id only when two paints in a
// row see it; anything else takes effect at once.
void track(int32_t seen, int32_t* current, int32_t* candidate) {
  // With 5 current, a first sight of 7 only makes 7 the candidate and 5 stays. A second 7 in a row
  // takes over, while seeing 5 again clears the candidate.
  if (seen > 0 && *current > 0 && *current != seen && *candidate != seen) {
    *candidate = seen;
    return;
  }
  *current = seen;
  *candidate = -1;
}

// Half brightness in 5-bit steps, opaque.
uint32_t dim_pixel(uint32_t p) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t c = ((p >> shift) & 0xFF) >> 3;
    // Subtracting the rounded-down half rounds the result up: 255 becomes 31, then 16, and the
    // next line widens it to 132. An odd step of 1 stays 1 rather than going black.
    c -= c / 2;
    out |= ((c * 8) | (c / 4)) << shift;
  }
  return out;
}

// Both corners are inclusive and nothing is clipped here, so the caller must keep the box inside
// the canvas. Pixels change in place; dimming the same box twice would darken it twice.
void dim_box(PageCanvas* canvas, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      PageCanvas& p = canvas[static_cast<size_t>(y) * kPageWidth + static_cast<size_t>(x)];
      p = dim_pixel(p);
    }
}

}  // namespace

// Paints the page and returns its height in rows, or 0 when the canvas or memory is null, no unit
// decodes or the rows painter fails; the published slots then stay as they were. The mutex is held
// in short blocks only, and no call through the game table is made inside one.
int32_t paint_unit_list(PageCanvas* canvas, const uint8_t* ewram, bool shop) {
  const UnitListCalls& game = unit_list_calls();
  PainterState& st = g_painter;
  if (!canvas || !ewram) return 0;
  const uint32_t profile = shop ? 0 : game.profile_record();

  int32_t item = -1, talent = -1;
  if (!shop) {
    // Off the shop page the tracked ids are forgotten, so the first id seen on the next visit
    // takes effect at once.
    st.item = st.item_candidate = st.talent = st.talent_candidate = -1;
  } else {
    const int32_t t = game.cursor_talent_id();
    const int32_t i = game.cursor_item_id();
    track(t, &st.talent, &st.talent_candidate);
    track(i, &st.item, &st.item_candidate);
    talent = st.talent;
    item = st.item;
  }
  const bool has_target = talent > 0 || item > 0;
  // Items are shifted by 4096 to keep them apart from talents: item 12 gives 4108, talent 12 gives
  // 12. shop_tap builds the key of a pick by the same rule, and the two must agree or the pick is
  // dropped below.
  const int32_t key = talent > 0 ? talent : item > 0 ? item + 4096 : -1;

  ShopSelection sel;
  {
    std::lock_guard<std::mutex> lock(g_unit_list_mutex);
    // A pick belongs to the item or talent it was made for. It is dropped before the copy is
    // taken, so the rest of the paint does not see a stale one.
    if (g_shop_selection.stage > 0 && key != g_shop_selection.key) shop_selection_reset();
    sel = g_shop_selection;
  }

  // The hash covers the roster bytes, the profile unit, the pick, the pressed button, the money
  // and the target. Anything new that changes the picture must be mixed in too, or the cache will
  // keep returning the old paint.
  uint32_t h = 0x811C9DC5u;
  const uint8_t* roster = ewram + (rel::kListArmyRoster - kEwramOrigin);
  for (uint32_t k = 0; k < kRosterBytes; ++k) fnv_step(h, roster[k]);
  for (int k = 0; k < 4; ++k) fnv_step(h, (profile >> (8 * k)) & 0xFF);
  // Slots run from 0 to 3, so stage and slot do not overlap: stage 2 with slot 3 gives 35.
  fnv_step(h, static_cast<uint32_t>(sel.stage * 16 + sel.slot));
  // The added 1 keeps a press on button 0 apart from no press, which is 0.
  fnv_step(h, static_cast<uint32_t>(sel.pressed_inside ? sel.pressed_button + 1 : 0));
  fnv_step(h, sel.unit);
  if (has_target) {
    fnv_step(h, game.party_money());
    fnv_step(h, static_cast<uint32_t>(talent > 0 ? talent + 256 : item + 1));
  } else {
    fnv_step(h, 0);
  }
  // Items of kinds outside 1 to 6 are not checked against the units: no cell is dimmed, and all
  // grid entries are stored as not eligible.
  const bool eligibility = has_target && (talent > 0 || (game.item_kind(item) >= 1 && game.item_kind(item) <= 6));

  if (st.cache_height > 0 && h == st.cache_key) {
    std::memcpy(canvas, st.cache_pixels.data(), st.cache_pixels.size() * sizeof(PageCanvas));
    {
      std::lock_guard<std::mutex> lock(g_unit_list_mutex);
      // Taps are resolved against the shared slots, so these must be put back along with the
      // pixels they belong to.
      g_unit_list_slots = st.cache_slots;
      g_unit_list_is_roster = true;
    }
    g_shop_grid_top.store(st.cache_header, std::memory_order_relaxed);
    return st.cache_height;
  }

  st.sheets.clear();
  st.addresses.clear();
  for (int k = 0; k < kRosterUnits; ++k) {
    const uint32_t address = rel::kListArmyRoster + UnitRecord::kSize * static_cast<uint32_t>(k);
    // A zero in this byte marks an empty roster entry, which is skipped without decoding.
    if (roster[UnitRecord::kSize * static_cast<uint32_t>(k) + UnitRecord::kClassVariant] == 0) continue;
    UnitSheet sheet;
    if (decode_unit_fresh(address, &sheet) && sheet.valid) {
      // Both lists grow together, so index k means the same unit in sheets, addresses and may.
      st.sheets.push_back(sheet);
      st.addresses.push_back(address);
    }
  }
  const int n = static_cast<int>(st.sheets.size());
  if (n == 0) return 0;

  std::vector<bool> may(static_cast<size_t>(n), false);
  if (eligibility) {
    for (int k = 0; k < n; ++k) {
      const uint32_t a = st.addresses[static_cast<size_t>(k)];
      may[static_cast<size_t>(k)] =
          talent > 0 ? game.can_learn(a, talent) && game.unit_has_learn_slot(a) : game.unit_may_use_item(a, item);
    }
  }

  const int32_t height = game.paint_list_rows(st.sheets.data(), n, canvas, kMaxRows);
  if (height <= 0) return 0;

  std::vector<UnitListSlot> boxes;
  // Only cells whose last row was painted get a box. Unit 5 sits in column 1 of row 2, at
  // (124,128), and needs a height of at least 192. The key is -1 because roster taps go by the
  // unit's address.
  for (int k = 0; k < n && (k / 2) * kCellHeight + kCellHeight - 1 < height; ++k)
    boxes.push_back({(k & 1) ? kCellWidth : 0, (k / 2) * kCellHeight, -1, st.addresses[static_cast<size_t>(k)]});

  if (eligibility) {
    // The boxes are the first units in order, so the same k indexes may.
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (may[k]) continue;
      const UnitListSlot& b = boxes[k];
      dim_box(canvas, b.x, b.y, std::min(b.x + kCellWidth - 1, kPageWidth - 1), std::min(b.y + kCellHeight - 1, height - 1));
    }
  }
  if (profile != 0) {
    const UnitListSlot* hit = nullptr;
    for (const UnitListSlot& b : boxes)
      if (b.unit == profile) hit = &b;
    // If the profile unit has no cell on the page, nothing is dimmed.
    if (hit) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < kPageWidth; ++x) {
          if (x >= hit->x && x < hit->x + kCellWidth && y >= hit->y && y < hit->y + kCellHeight) continue;
          PageCanvas& p = canvas[static_cast<size_t>(y) * kPageWidth + static_cast<size_t>(x)];
          p = dim_pixel(p);
        }
    }
  }

  int32_t result = height;
  if (has_target) {
    {
      // Units are listed in painting order, because shop_tap turns a point into an index of this
      // grid, five to a row.
      std::lock_guard<std::mutex> lock(g_unit_list_mutex);
      g_shop_grid.clear();
      for (int k = 0; k < n; ++k)
        g_shop_grid.push_back({st.addresses[static_cast<size_t>(k)], eligibility && may[static_cast<size_t>(k)]});
    }
    // These heights must equal the top used in shop_tap, or taps would land on the wrong portrait.
    const int header = talent > 0 ? 88 : 120;
    const int default_height = header + 96;
    // The portraits are cut out of the rows just painted, and the canvas is cleared before they
    // are placed, so the rows are saved first. The cut portraits keep their dimming.
    st.list_copy.assign(canvas, canvas + static_cast<size_t>(height) * kPageWidth);

    int text_rows = 0;
    UnitSheet help;
    blank_unit_sheet(&help);
    if (talent > 0 ? game.talent_help_text(talent, &help) : game.item_help_text(item, &help)) {
      if (st.page_scratch.empty()) st.page_scratch.assign(static_cast<size_t>(kPageWidth) * kPageHeight, 0);
      // Capped at the header height, so long help text cannot run into the grid.
      text_rows = std::min(paint_text_page(nullptr, 0, help, st.page_scratch.data(), 0), header);
    }
    // The row count is rounded up: 11 units need 3 rows, 144 pixels, which under an item's header
    // of 120 makes 264. Up to 10 units fit in the default two rows.
    const int z = ((n + 4) / 5) * kPortrait;
    result = z <= 96 ? default_height : std::min(header + z, kMaxRows);
    std::fill(canvas, canvas + static_cast<size_t>(result) * kPageWidth, 0xFF000000u);
    if (text_rows > 0)
      std::memcpy(canvas, st.page_scratch.data(), static_cast<size_t>(text_rows) * kPageWidth * sizeof(PageCanvas));

    // A portrait starts 8 pixels into its cell and ends on the cell's row 55, so that row must
    // have been painted. Unit 7 is cut from (132,200) and, for an item, goes to (96,168).
    for (int k = 0; k < n && (k / 2) * kCellHeight + 55 < height; ++k) {
      const int sx = ((k & 1) ? kCellWidth : 0) + 8, sy = (k / 2) * kCellHeight + 8;
      const int dx = (k % 5) * kPortrait, dy = header + (k / 5) * kPortrait;
      for (int r = 0; r < kPortrait && dy + r < result; ++r)
        std::memcpy(canvas + static_cast<size_t>(dy + r) * kPageWidth + dx,
                    st.list_copy.data() + static_cast<size_t>(sy + r) * kPageWidth + sx, kPortrait * sizeof(PageCanvas));
    }

    {
      std::lock_guard<std::mutex> lock(g_unit_list_mutex);
      // Read again because the lock was released after the first copy, and a tap may have changed
      // the pick since.
      sel = g_shop_selection;
    }
    if (sel.stage > 0) {
      UnitSheet picked;
      // If the picked unit no longer decodes, its panel is left out, but the ring below is still
      // drawn when its address is in the grid.
      if (decode_unit_fresh(sel.unit, &picked) && picked.valid) {
        const int pressed = sel.pressed_inside ? sel.pressed_button : -1;
        if (talent > 0) {
          game.paint_spell_shop(picked, sel.unit, talent, sel.stage, sel.slot, game.talent_affordable(talent),
                                game.cursor_entry_from_stock(), pressed, canvas);
        } else {
          UnitSheet preview;
          // The preview is asked for only at stage 2, when a slot has been chosen; otherwise the
          // panel gets a null pointer.
          const bool with_preview =
              sel.stage == 2 && game.equip_preview_sheet(sel.unit, item, sel.slot, &preview) && preview.valid;
          game.paint_equip_shop(picked, sel.unit, item, sel.stage, sel.slot, game.item_affordable(item),
                                game.cursor_entry_from_stock(), pressed, with_preview ? &preview : nullptr, canvas);
        }
      }
      for (int k = 0; k < n; ++k) {
        if (st.addresses[static_cast<size_t>(k)] != sel.unit) continue;
        const int x0 = (k % 5) * kPortrait, y0 = header + (k / 5) * kPortrait;
        for (int r = 0; r < kPortrait && y0 + r < result; ++r)
          for (int c = 0; c < kPortrait; ++c) {
            // The ring is the outer two pixels on each side, drawn over the portrait.
            const bool ring = r < 2 || r >= kPortrait - 2 || c < 2 || c >= kPortrait - 2;
            if (ring) canvas[static_cast<size_t>(y0 + r) * kPageWidth + static_cast<size_t>(x0 + c)] = kPickedRing;
          }
        break;
      }
    }
    g_shop_grid_top.store(header, std::memory_order_relaxed);
    g_shop_grid_count.store(n, std::memory_order_relaxed);
  }

  // Read back from the shared value because the header height is known only when there is a
  // target; without one, the value stored earlier is kept.
  st.cache_header = g_shop_grid_top.load(std::memory_order_relaxed);
  st.cache_pixels.assign(canvas, canvas + static_cast<size_t>(result) * kPageWidth);
  // Copied here because boxes is moved into the shared slots further down and must not be used
  // after that.
  st.cache_slots = boxes;
  st.cache_key = h;
  st.cache_height = result;
  {
    std::lock_guard<std::mutex> lock(g_unit_list_mutex);
    g_unit_list_slots = std::move(boxes);
    g_unit_list_is_roster = true;
  }
  return result;
}

namespace unit_list_detail {
void reset_painter_for_tests() { g_painter = PainterState{}; }
}  // namespace unit_list_detail

// The game functions that the painter and the tap code go through. The table is built on the first
// call and returned by reference, so a replaced entry affects both.
UnitListCalls& unit_list_calls() {
#if defined(ASHGROVE_RELEASE_JP)
  // The release picks which painters fill the three slots; callers use the same table entries
  // either way.
  constexpr auto rows = paint_list_rows_jp;
  constexpr auto equip_shop = paint_equip_shop_jp;
  constexpr auto spell_shop = paint_spell_shop_jp;
#else
  constexpr auto rows = paint_list_rows;
  constexpr auto equip_shop = paint_equip_shop;
  constexpr auto spell_shop = paint_spell_shop;
#endif
  static UnitListCalls calls{.cursor_item_id = zan::cursor_item_id,
                             .cursor_talent_id = zan::cursor_talent_id,
                             .cursor_entry_from_stock = zan::cursor_entry_from_stock,
                             .party_money = zan::party_money,
                             .item_affordable = zan::item_affordable,
                             .talent_affordable = zan::talent_affordable,
                             .item_kind = zan::item_kind,
                             .can_equip = zan::can_equip,
                             .can_learn_in_slot = zan::can_learn_in_slot,
                             .can_learn = zan::can_learn,
                             .unit_has_learn_slot = zan::unit_has_learn_slot,
                             .unit_may_use_item = zan::unit_may_use_item,
                             .profile_record = zan::profile_record,
                             .profile_screen_active = zan::profile_screen_active,
                             .battle_prep = zan::battle_prep,
                             .in_battle = zan::in_battle,
                             .acting_unit_in_action = zan::acting_unit_in_action,
                             .cursor_tile = zan::cursor_tile,
                             .shop_buy_start = zan::shop_buy_start,
                             .request_cursor_to_unit = zan::request_cursor_to_unit,
                             .request_status_unit = zan::request_status_unit,
                             .menu_sound_select = zan::menu_sound_select,
                             .menu_sound_back = zan::menu_sound_back,
                             .item_help_text = zan::item_help_text,
                             .talent_help_text = zan::talent_help_text,
                             .equip_preview_sheet = zan::equip_preview_sheet,
                             .paint_list_rows = rows,
                             .paint_equip_shop = equip_shop,
                             .paint_spell_shop = spell_shop};
  return calls;
}

}  // namespace zan
