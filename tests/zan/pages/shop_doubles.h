// Test doubles and readers for the shop panels' tests of both releases:
// recording doubles of the game-data readers the panels ask, a menu
// backdrop whose every pixel tells its style and its place in the box, and
// finders for what the panels painted. Put in place through the panels'
// calls (shop_panel_calls) for the whole program.
#pragma once
#include <gtest/gtest.h>

#include <compare>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "pages_fixture.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/shop_panels.h"

namespace {

using namespace pages_test;

struct Readers {
  std::vector<int> equip_asked, learn_asked;
  bool can_equip[4] = {true, true, true, true};
  bool can_learn[4] = {true, true, true, true};
  int equip_kind[4] = {0, 0, 0, 0};
  int item_kind = 1;
  int price = 350;
  int category = 3, subcategory = 0;
  std::vector<std::tuple<int, int, int>> backdrops;  // columns, rows, style
};
Readers g;
constexpr uint32_t kUnit = 0x02001000;

bool can_equip_double(uint32_t unit, int slot, int) {
  EXPECT_EQ(unit, kUnit);
  g.equip_asked.push_back(slot);
  return g.can_equip[slot & 3];
}
bool can_learn_double(uint32_t unit, int slot, int) {
  EXPECT_EQ(unit, kUnit);
  g.learn_asked.push_back(slot);
  return g.can_learn[slot & 3];
}
int equip_kind_double(uint32_t, int slot) { return g.equip_kind[slot & 3]; }
uint8_t item_kind_double(int) { return static_cast<uint8_t>(g.item_kind); }
uint16_t price_double(int) { return static_cast<uint16_t>(g.price); }
uint8_t category_double(int) { return static_cast<uint8_t>(g.category); }
uint8_t subcategory_double(int) { return static_cast<uint8_t>(g.subcategory); }
// The cursor entry's name: glyphs 7 and 8.
void item_name_double(int, zan::SheetName* name) {
  name->glyphs[0] = 7, name->glyphs[1] = 8;
  name->glyph_count = 2;
}
void talent_name_double(int, zan::SheetName* name) {
  name->glyphs[0] = 10, name->glyphs[1] = 11;
  name->glyph_count = 2;
}

// A backdrop whose pixel (x, y) is 0xFF, 0x11 + style, x, y; the pixels at
// multiples of 8 in both directions are transparent.
bool backdrop_double(uint32_t* dst, int columns, int rows, int style) {
  g.backdrops.emplace_back(columns, rows, style);
  for (int y = 0; y < rows * 8; ++y)
    for (int x = 0; x < columns * 8; ++x)
      dst[y * columns * 8 + x] = (x % 8 == 0 && y % 8 == 0)
                                     ? 0u
                                     : 0xFF000000u | static_cast<uint32_t>(0x11 + style) << 16 |
                                           static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
  return true;
}

const ScopedCalls<zan::ShopPanelCalls> g_panel_doubles{zan::shop_panel_calls(),
                                                       {.can_equip = can_equip_double,
                                                        .can_learn_in_slot = can_learn_double,
                                                        .unit_equip_kind = equip_kind_double,
                                                        .item_kind = item_kind_double,
                                                        .item_price = price_double,
                                                        .talent_price = price_double,
                                                        .talent_category = category_double,
                                                        .talent_subcategory = subcategory_double,
                                                        .item_name_text = item_name_double,
                                                        .talent_name_text = talent_name_double,
                                                        .menu_art_backdrop = backdrop_double}};


constexpr uint32_t kUntouched = 0xFF445566;

struct Backdrop {
  int x0, y0, x1, y1, style;
  auto operator<=>(const Backdrop&) const = default;
};
// Every backdrop the panel shows, found from its pixels' own places.
std::set<Backdrop> backdrops_on(const Canvas& c, int rows) {
  std::map<std::pair<int, int>, Backdrop> found;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < zan::kPageWidth; ++x) {
      const uint32_t p = c.at(x, y), red = (p >> 16) & 255;
      if ((p >> 24) != 0xFF || (red != 0x11 && red != 0x12)) continue;
      const int lx = (p >> 8) & 255, ly = p & 255;
      Backdrop& b = found.try_emplace({x - lx, y - ly}, Backdrop{x - lx, y - ly, x, y, static_cast<int>(red - 0x11)})
                        .first->second;
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  std::set<Backdrop> out;
  for (const auto& [origin, b] : found) out.insert(b);
  return out;
}
Backdrop of(const zan::ShopBox& box, int style) { return {box.x0, box.y0, box.x1, box.y1, style}; }

int icon_misses(const Canvas& c, int id, int x, int y) {
  int misses = 0;
  for (int k = 0; k < 4; ++k)
    misses +=
        tile_misses(c, x + 8 * (k & 1), y + 8 * (k >> 1), PagesRom::item_icon_tile(id, k), 2, icon_palette(id), 0);
  return misses;
}
bool has_colour(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (c.at(x, y) == colour) return true;
  return false;
}

int digit_misses(const Canvas& c, int x, int y, int d, uint32_t sign) {
  return picture_misses(
      c, x, y, 8, [d](int cc, int r) { return tile_index(86 + d, cc, r); },
      [sign](uint32_t i) {
        const uint32_t col = colour(1, 4, static_cast<int>(i));
        return sign && dark(col) ? sign : col;
      },
      0);
}
// An 8 x 16 speed digit; the decimal point (230..232, 68..70) stands over it.
int speed_digit_misses(const Canvas& c, int x, int d, int palette) {
  const auto index = [x, d](int cc, int r) -> uint32_t {
    if (x + cc >= 230 && x + cc <= 232 && r >= 12 && r <= 14) return 0;
    return r < 8 ? tile_index(66 + 2 * d, cc, r) : tile_index(67 + 2 * d, cc, r - 8);
  };
  return picture_misses(c, x, 56, 16, index, [palette](uint32_t i) { return colour(1, palette, static_cast<int>(i)); },
                        0);
}

}  // namespace
